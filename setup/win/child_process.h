// A short run of another program by the tool itself (the test start of a hook program, `claude
// --version`): made suspended and put in a job before it runs, so that it and everything it
// starts end when the run is over; no window; one standard handle is a pipe to this process,
// the others are NUL.
#ifndef LUMENBROOK_SETUP_CHILD_PROCESS_H
#define LUMENBROOK_SETUP_CHILD_PROCESS_H

#include <windows.h>

#include <optional>
#include <string>

namespace lumenbrook_setup {

// Why `program` could not be started, from CreateProcessW's error: the Windows message, whose
// "%1" (left by FormatMessage) names the program.
[[nodiscard]] std::string start_error(unsigned long code, const std::string &program);

class child_process {
  public:
    enum class piped { input, output }; // which of the child's handles is the pipe

    child_process() = default;
    ~child_process(); // ends the job (the process where there is none) and closes every handle
    child_process(const child_process &) = delete;
    child_process &operator=(const child_process &) = delete;

    // Starts `application` with `command_line`. `environment`: a Unicode environment block, or
    // nullptr for this process's own. "" when it runs; otherwise what failed, as Windows says it.
    [[nodiscard]] std::string start(const std::wstring &application, std::wstring command_line,
                                    piped which, wchar_t *environment);

    // Our end of the pipe: written to (input) or read from (output); nullptr once closed.
    [[nodiscard]] HANDLE pipe() const { return pipe_; }
    void close_pipe();

    [[nodiscard]] bool ended_within(DWORD ms) const;
    [[nodiscard]] std::optional<unsigned long> exit_code() const; // once it has ended

  private:
    HANDLE process_ = nullptr;
    HANDLE job_ = nullptr;
    HANDLE pipe_ = nullptr;
};

} // namespace lumenbrook_setup

#endif

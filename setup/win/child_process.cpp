/*
 * Start a program with one redirected stream, then poll for its end through the handles kept in
 * the object. start comes first and once per object, since it stores its handles over whatever the
 * members hold. The caller then uses the pipe, and the destructor ends what still runs.
 */
#include "child_process.h"

#include "file_steps.h"

namespace lumenbrook_setup {

std::string start_error(unsigned long code, const std::string &program) {
    std::string message = win32_error(code);
    // Error 193 reads "%1 is not a valid Win32 application" in English, so for a.exe the result is
    // "a.exe is not a valid Win32 application (193)".
    if (const size_t at = message.find("%1"); at != std::string::npos)
        message.replace(at, 2, program);
    return message;
}

std::string child_process::start(const std::wstring &application, std::wstring command_line,
                                 piped which, wchar_t *environment) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE read_end = nullptr, write_end = nullptr;
    if (!CreatePipe(&read_end, &write_end, &inherit, 0))
        return std::string("no pipe for ") + (which == piped::input ? "stdin" : "stdout") + ": " +
               win32_error(GetLastError());
    // The child's end is inherited, ours is not.
    HANDLE theirs = which == piped::input ? read_end : write_end;
    pipe_ = which == piped::input ? write_end : read_end;
    // If the child inherited our end too, one reading stdin would hold its own write end open and
    // never see the end of input after close_pipe.
    SetHandleInformation(pipe_, HANDLE_FLAG_INHERIT, 0);
    HANDLE nul =
        CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    &inherit, OPEN_EXISTING, 0, nullptr);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = which == piped::input ? theirs : nul;
    si.hStdOutput = which == piped::output ? theirs : nul;
    si.hStdError = nul;
    PROCESS_INFORMATION pi{};
    const DWORD flags =
        CREATE_SUSPENDED | CREATE_NO_WINDOW | (environment ? CREATE_UNICODE_ENVIRONMENT : 0);
    const BOOL made = CreateProcessW(application.c_str(), command_line.data(), nullptr, nullptr,
                                     TRUE, flags, environment, nullptr, &si, &pi);
    // Saved at once, because the CloseHandle calls below may change the last error.
    const DWORD made_error = GetLastError();
    // While we held a copy of the child's end, a read from its stdout would not see the pipe break
    // when the child exits.
    CloseHandle(theirs);
    if (nul != INVALID_HANDLE_VALUE) CloseHandle(nul);
    if (!made) {
        close_pipe();
        return start_error(made_error, narrow(application));
    }
    process_ = pi.hProcess;
    job_ = CreateJobObjectW(nullptr, nullptr);
    if (job_) {
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        SetInformationJobObject(job_, JobObjectExtendedLimitInformation, &limits, sizeof limits);
        AssignProcessToJobObject(job_, process_);
    }
    ResumeThread(pi.hThread);
    CloseHandle(pi.hThread);
    return "";
}

void child_process::close_pipe() {
    if (pipe_) CloseHandle(pipe_);
    pipe_ = nullptr;
}

bool child_process::ended_within(DWORD ms) const {
    return process_ && WaitForSingleObject(process_, ms) == WAIT_OBJECT_0;
}

std::optional<unsigned long> child_process::exit_code() const {
    DWORD code = 0;
    // GetExitCodeProcess gives 259 for a running process, so the wait is what tells that from a
    // real exit code.
    if (!ended_within(0) || !GetExitCodeProcess(process_, &code)) return std::nullopt;
    return code;
}

child_process::~child_process() {
    close_pipe();
    if (job_) {
        TerminateJobObject(job_, 1);
        CloseHandle(job_);
    } else if (process_ && !ended_within(0)) {
        TerminateProcess(process_, 1);
    }
    if (process_) CloseHandle(process_);
}

} // namespace lumenbrook_setup

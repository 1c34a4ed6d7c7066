// Black-box harness for the hook programs under Wine: a real child process with real anonymous
// pipes, a real listener on 127.0.0.1, real temporary directories, and SHA-256 from BCrypt (not
// the program's own code) for the expected session hash.
#ifndef LUMENBROOK_TESTS_HOOK_HARNESS_H
#define LUMENBROOK_TESTS_HOOK_HARNESS_H

#include <winsock2.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace hook_test {

using bytes = std::string;
using ms = std::chrono::milliseconds;

// The program under test (lumenbrook_hook.exe or lumenbrook_hookw.exe), beside the test exe.
const std::wstring &hook_exe();
void set_hook_exe_name(const std::wstring &name);

std::wstring widen(const std::string &utf8);
std::string narrow(const std::wstring &wide);

// How the test feeds the child's stdin.
enum class stdin_end {
    close,      // close the pipe after writing
    close_late, // close it `close_after` after writing
    hold_open,  // never close it while the child lives
};

constexpr size_t one_mib = 1 << 20;

struct run_plan {
    std::vector<std::wstring> args;                          // after the program name
    std::map<std::wstring, std::optional<std::wstring>> env; // nullopt: unset
    bytes input;                                             // written to stdin
    bool pad_to_one_mib = true;                              // blanks after the input
    stdin_end end = stdin_end::close;
    ms close_after{0};
    std::wstring stdin_file;     // not empty: stdin is this file (holding `input`), not a pipe
    bool no_std_handles = false; // the child gets no standard handles at all
};

struct run_result {
    bool started = false;
    bool timed_out = false; // the run outlived the generous bound and was killed
    DWORD exit_code = 0xdead;
    bytes out;                // everything the child wrote to stdout
    bytes err;                // ... and to stderr
    size_t stdin_written = 0; // bytes the writer got into the pipe
    DWORD stdin_error = 0;    // the writer's WriteFile error, 0 when all went in
    bool writer_finished = false;
    ms elapsed{0};            // spawn to exit, as seen by the test
    int64_t clock_before = 0; // _time64 before the spawn and after the exit
    int64_t clock_after = 0;
};

// Runs the program once; never gives up before `bound` (a generous limit, not a measurement).
run_result run_hook(const run_plan &plan, ms bound = ms(30000));

// A few runs at the same moment (they start as close together as the test can make them).
std::vector<run_result> run_hooks_together(const std::vector<run_plan> &plans,
                                           ms bound = ms(60000));

// The three rules every run keeps: status 0, nothing on stdout or stderr, stdin consumed.
void expect_quiet_exit(const run_result &r, size_t stdin_size);

// What a listener does with each connection.
enum class server_mode {
    answer_and_close,   // read the request, answer, close at once
    never_answer,       // read, then wait for the client to go
    answer_never_close, // answer, then keep the connection open
    trickle,            // answer one byte at a time without end
    never_accept,       // listen, but leave connections in the backlog while the run lives
    refuse,             // bound but not listening: connections are refused
};

struct connection {
    bytes request; // what the client sent
    bool client_closed = false;
};

class listener {
  public:
    explicit listener(server_mode mode = server_mode::answer_and_close);
    // Tries to listen on a given port (false when it is taken).
    listener(server_mode mode, uint16_t port);
    ~listener();
    listener(const listener &) = delete;
    listener &operator=(const listener &) = delete;

    bool ok() const { return sock_ != INVALID_SOCKET; }
    uint16_t port() const { return port_; }
    std::wstring url() const; // http://127.0.0.1:<port>/event
    // Stops serving; counts and reads whatever is still waiting in the backlog.
    std::vector<connection> finish();

  private:
    void serve();
    void handle(SOCKET c, size_t index);
    void accept_pending(bool last);

    server_mode mode_;
    SOCKET sock_ = INVALID_SOCKET;
    uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::mutex mutex_;
    std::vector<connection> conns_;
    std::vector<std::thread> handlers_;
    bool finished_ = false;
};

// A fresh directory under the temporary folder, removed with everything in it at the end.
class temp_dir {
  public:
    temp_dir();
    ~temp_dir();
    temp_dir(const temp_dir &) = delete;
    temp_dir &operator=(const temp_dir &) = delete;
    const std::wstring &path() const { return path_; }
    std::wstring operator/(const std::wstring &name) const { return path_ + L"\\" + name; }

  private:
    std::wstring path_;
};

bool make_dir(const std::wstring &path);
bool write_file(const std::wstring &path, const bytes &content);
std::optional<bytes> read_whole_file(const std::wstring &path);
bool exists(const std::wstring &path);
// A symbolic link to a directory (a directory that is a reparse point). Where Wine cannot make
// one with CreateSymbolicLinkW, a Linux symbolic link made by /bin/ln reads the same way.
bool make_dir_link(const std::wstring &link, const std::wstring &target);
std::vector<std::wstring> list_dir(const std::wstring &path); // names, without . and ..

// The first 8 bytes of SHA-256(salt || id) in hex, computed with BCrypt.
std::string expected_hash(const bytes &salt, const std::string &id);

struct posted_event {
    std::string kind, source, session_hash;
    int64_t ts = 0;
};

// Checks that `request` is exactly the request the program forms for one event to `port`, and
// gives the event it carries.
std::optional<posted_event> parse_request(const bytes &request, uint16_t port, std::string *why);

// The one event a run posted: exactly one connection, carrying exactly the program's request for
// `port`, with "ts" inside the test's clock window around the run. Reports what is wrong.
std::optional<posted_event> single_event(const std::vector<connection> &conns, uint16_t port,
                                         const run_result &run);

// A Claude Code style hook input (pretty-printed, CRLF-free) with the given id.
bytes claude_input(const std::string &session_id, const std::string &event = "Stop");
// A Codex style hook input: one line, no trailing newline.
bytes codex_input(const std::string &session_id, const std::string &event = "Stop");

// The environment of an ordinary run: data home in `home`, events to `url`.
std::map<std::wstring, std::optional<std::wstring>> env_for(const std::wstring &home,
                                                            const std::wstring &url);

} // namespace hook_test

#endif

// What a run must show: the three rules every run keeps, the exact request of one event, and
// the session hash computed with BCrypt (not the program's own code); and the ordinary case of
// one run against its own listener.
#ifndef LUMENBROOK_TESTS_HOOK_EXPECTATIONS_H
#define LUMENBROOK_TESTS_HOOK_EXPECTATIONS_H

#include "child_run.h"
#include "listener.h"

namespace hook_test {

// The three rules every run keeps: status 0, nothing on stdout or stderr, stdin consumed.
void expect_quiet_exit(const run_result &r, size_t stdin_size);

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

// The plan of an ordinary run: `args`, `input` on stdin as it is (no padding), data home `home`.
run_plan plan_for(std::vector<std::wstring> args, bytes input, const std::wstring &home);

// How many bytes the plan feeds the child's stdin.
size_t stdin_size(const run_plan &plan);

// One run against its own listener.
struct served_run {
    run_result run;
    std::vector<connection> conns; // what reached the listener
    uint16_t port = 0;             // the listener's port
    // The one event the run posted (see single_event).
    std::optional<posted_event> event() const { return single_event(conns, port, run); }
};

// An event URL a case makes of the listener's port.
using url_form = std::wstring (*)(uint16_t port);

// An event URL that is not of the accepted form (a query after the path): delivery is off.
std::wstring delivery_off(uint16_t port);

// Runs `plan` once against a fresh listener in `mode`, with LUMENBROOK_EVENT_URL the listener's
// URL (or the form `url` makes of its port), and checks the quiet exit.
served_run run_served(run_plan plan, server_mode mode = server_mode::answer_and_close,
                      url_form url = nullptr, ms bound = ms(30000));

} // namespace hook_test

#endif

// The test start of a registered program, as pure rules: how its agent starts it, what it gets
// on stdin, and the verdict over what was seen. status_command.cpp's Win32 runner (start_bench.cpp)
// does the start itself: the program's events go to a private listener of the tool's own, never to
// the app, and its data home is a temporary folder.
#ifndef LUMENBROOK_SETUP_START_CHECK_H
#define LUMENBROOK_SETUP_START_CHECK_H

#include "registration.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumenbrook_setup {

// How the agent starts a handler: Claude Code's exec form ("args" present) starts the program
// itself with the arguments; every shell form goes through a shell, and cmd /c stands in for
// it (the program path of every command this tool writes is plain for every shell).
struct start_plan {
    bool through_shell = false;
    std::string program;           // exec form: the program; the shell form: its first word
    std::vector<std::string> args; // exec form: the arguments
    std::string command;           // shell form: the whole command text
};

[[nodiscard]] std::optional<start_plan> plan_start(const json &handler);

// An argument quoted so that CommandLineToArgvW (and the C runtime) read it back unchanged.
[[nodiscard]] std::string quoted_argument(std::string_view arg);

// The command line for a plan: the exec form's program and arguments, each quoted; the shell
// form as `"<cmd.exe>" /c <command>`.
[[nodiscard]] std::string command_line(const start_plan &plan, std::string_view cmd_exe);

// The hook input given on stdin: what the agent would send for `event`, with `session_id`.
[[nodiscard]] std::string test_hook_input(std::string_view event, std::string_view session_id);

// What one test start showed.
struct start_seen {
    bool created = false;              // the process (the program, or cmd) was made
    std::string create_error;          // when not: "<Windows message> (<code>)"
    std::string request;               // what arrived at the private listener ("" if nothing)
    std::optional<unsigned long> exit; // the exit status, when it ended within the wait
    std::string direct_error;          // shell form without an event: why the program itself
                                       // would not start ("" when it would)
    std::string session_hash;          // what the event must carry ("" when not known)
};

struct start_verdict {
    bool starts = false;
    std::string error; // when it does not start: what was seen
};

// It starts when the event for `kind` from `source` (with the session hash, when known)
// arrived; otherwise the error says why not.
[[nodiscard]] start_verdict judge_start(const start_seen &seen, std::string_view kind,
                                        std::string_view source, unsigned wait_s);

} // namespace lumenbrook_setup

#endif

// The command line: every row of both event tables, and the forms that name no event.
#include "harness.h"

#include <gtest/gtest.h>

namespace hook_test {
namespace {

// Runs the hook once for each row of a table of command lines and checks either the event it posts
// or that it does nothing visible. A row holds the arguments with the expected kind and source,
// and its name becomes the test's name. The test builds a matching input, runs the program against
// a listener, then branches on whether the row expects an event. For a posted event it also
// recomputes the session hash from the salt that the run left on disk.
struct mapping_case {
    const char *name;
    std::vector<std::wstring> args;
    const char *kind; // nullptr: the run must end without any connection or file
    const char *source;
};

// GoogleTest finds this overload by the argument's type and prints the row's name in messages
// instead of its raw bytes.
void PrintTo(const mapping_case &c, std::ostream *os) {
    *os << c.name;
}

// Names must be unique and hold only letters, digits or underscores, since they become test names.
// Kind and source are set together or both null, because the test looks at kind alone to choose
// its branch.
std::vector<mapping_case> mapping_cases() {
    return {
        // Claude Code form.
        {"SessionStart", {L"SessionStart"}, "session_start", "claude_code"},
        {"UserPromptSubmit", {L"UserPromptSubmit"}, "turn_start", "claude_code"},
        {"PostToolUse", {L"PostToolUse"}, "still_busy", "claude_code"},
        {"Stop", {L"Stop"}, "turn_end", "claude_code"},
        {"StopFailure", {L"StopFailure"}, "turn_end", "claude_code"},
        {"PostToolUseFailure", {L"PostToolUseFailure"}, "tool_fail", "claude_code"},
        {"Notification", {L"Notification"}, "needs_input", "claude_code"},
        {"SessionEnd", {L"SessionEnd"}, "session_end", "claude_code"},
        // Codex form.
        {"CodexSessionStart", {L"codex", L"SessionStart"}, "session_start", "codex"},
        {"CodexUserPromptSubmit", {L"codex", L"UserPromptSubmit"}, "turn_start", "codex"},
        {"CodexStop", {L"codex", L"Stop"}, "turn_end", "codex"},
        {"CodexInterrupt", {L"codex", L"Interrupt"}, "turn_end", "codex"},
        {"CodexPermissionRequest", {L"codex", L"PermissionRequest"}, "needs_input", "codex"},
        {"CodexSessionEnd", {L"codex", L"SessionEnd"}, "session_end", "codex"},
        // Extra arguments change nothing.
        {"ExtraArgs", {L"Notification", L"--verbose", L"x y"}, "needs_input", "claude_code"},
        {"CodexExtraArgs", {L"codex", L"Interrupt", L"more"}, "turn_end", "codex"},
        {"CodexAfterEvent", {L"Stop", L"codex"}, "turn_end", "claude_code"},
        // No event named.
        {"NoArgument", {}, nullptr, nullptr},
        {"CodexAlone", {L"codex"}, nullptr, nullptr},
        {"EmptyArgument", {L""}, nullptr, nullptr},
        {"LowerCase", {L"stop"}, nullptr, nullptr},
        {"UpperCase", {L"USERPROMPTSUBMIT"}, nullptr, nullptr},
        {"TrailingBlank", {L"Stop "}, nullptr, nullptr},
        {"CodexCapitalised", {L"Codex", L"Stop"}, nullptr, nullptr},
        {"CodexLowerCaseEvent", {L"codex", L"sessionstart"}, nullptr, nullptr},
        {"CodexOnlyInterrupt", {L"Interrupt"}, nullptr, nullptr},
        {"CodexOnlyPermissionRequest", {L"PermissionRequest"}, nullptr, nullptr},
        {"ClaudeOnlyPostToolUse", {L"codex", L"PostToolUse"}, nullptr, nullptr},
        {"ClaudeOnlyPostToolUseFailure", {L"codex", L"PostToolUseFailure"}, nullptr, nullptr},
        {"ClaudeOnlyStopFailure", {L"codex", L"StopFailure"}, nullptr, nullptr},
        {"ClaudeOnlyNotification", {L"codex", L"Notification"}, nullptr, nullptr},
        {"FullWidthLetter", {L"\xff33top"}, nullptr, nullptr}, // U+FF33 is no "S"
        {"NonAscii", {L"St\x00f6p"}, nullptr, nullptr},
        {"VeryLongArgument", {std::wstring(5000, L'S')}, nullptr, nullptr},
    };
}

class Mapping : public ::testing::TestWithParam<mapping_case> {};

TEST_P(Mapping, KindAndSourceOrNothing) {
    const mapping_case &c = GetParam();
    temp_dir dir;
    // Only an exact, lower-case first argument selects the Codex input. The row with Stop followed
    // by codex therefore gets the Claude input, matching its expected source.
    const bool codex = !c.args.empty() && c.args[0] == L"codex";
    run_plan plan =
        plan_for(c.args, codex ? codex_input("4c1e-9d5a.0f3c") : claude_input("4c1e-9d5a.0f3c"),
                 dir / L"home");
    // A run that posts must do so within its deadline, so it gets an ordinary input; the others
    // get a 1 MiB input, which they must read to its end all the same.
    plan.pad_to_one_mib = c.kind == nullptr;
    const served_run r = run_served(plan);
    if (c.kind == nullptr) {
        // An ignored command line must leave no trace on either side: no connection at the
        // listener and no home directory, which is a path inside this test's own temporary
        // directory.
        EXPECT_EQ(r.conns.size(), 0u);
        EXPECT_FALSE(exists(dir / L"home")) << "the data home was touched";
        return;
    }
    const std::optional<posted_event> event = r.event();
    // The assertion ends the test here when no event came back, as the lines below dereference it.
    // The salt check further down does the same before the hash is computed.
    ASSERT_TRUE(event);
    EXPECT_EQ(event->kind, c.kind);
    EXPECT_EQ(event->source, c.source);
    const std::optional<bytes> salt = read_whole_file(dir / L"home\\salt");
    ASSERT_TRUE(salt);
    // The salt comes from this run's own home, so the expected hash can't be a fixed constant. The
    // session id must stay the same text as the one given to the input above.
    EXPECT_EQ(event->session_hash, expected_hash(*salt, "4c1e-9d5a.0f3c"));
}

// The generator turns a row such as CodexStop into Table/Mapping.KindAndSourceOrNothing/CodexStop,
// so one row can be picked with a test filter. ValuesIn copies the rows, so the temporary vector
// may go away afterwards.
INSTANTIATE_TEST_SUITE_P(Table, Mapping, ::testing::ValuesIn(mapping_cases()),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
} // namespace hook_test

// The test start's pure parts: how each handler is started, the quoting of its command line,
// the hook input, and the verdict over what was seen.
#include <gtest/gtest.h>

#include "start_check.h"

namespace {

using namespace lumenbrook_setup;

TEST(Plan, ExecFormStartsTheProgramWithItsArguments) {
    const auto p = plan_start(json::parse(
        R"({"type":"command","command":"C:/LB/lumenbrook_hookw.exe","args":["Stop"]})"));
    ASSERT_TRUE(p);
    EXPECT_FALSE(p->through_shell);
    EXPECT_EQ(p->program, "C:/LB/lumenbrook_hookw.exe");
    EXPECT_EQ(p->args, std::vector<std::string>{"Stop"});
    EXPECT_EQ(command_line(*p, "C:\\windows\\system32\\cmd.exe"),
              "C:/LB/lumenbrook_hookw.exe Stop");
}

TEST(Plan, ShellFormGoesThroughCmd) {
    const auto p = plan_start(json::parse(
        R"({"type":"command","command":"C:\\LB\\lumenbrook_hook.exe codex Stop","timeout":5})"));
    ASSERT_TRUE(p);
    EXPECT_TRUE(p->through_shell);
    EXPECT_EQ(p->program, "C:\\LB\\lumenbrook_hook.exe");
    EXPECT_EQ(command_line(*p, "C:\\windows\\system32\\cmd.exe"),
              "C:\\windows\\system32\\cmd.exe /c C:\\LB\\lumenbrook_hook.exe codex Stop");
}

TEST(Plan, NoneForHandlersWithoutACommand) {
    for (const char *h :
         {R"({"type":"command"})", R"({"command":5})", R"([])", R"({"command":"x","args":[1]})"})
        EXPECT_FALSE(plan_start(json::parse(h))) << h;
}

TEST(Quoting, ReadsBackAsOneArgument) {
    const std::pair<const char *, const char *> rows[] = {
        {"Stop", "Stop"},
        {"C:\\LB\\x.exe", "C:\\LB\\x.exe"},
        {"C:\\Program Files\\LB\\x.exe", "\"C:\\Program Files\\LB\\x.exe\""},
        {"", "\"\""},
        {"a\tb", "\"a\tb\""},
        {"a\nb", "\"a\nb\""},
        {"a\vb", "\"a\vb\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"C:\\dir with blank\\", "\"C:\\dir with blank\\\\\""},
        {"a\\\\\"b", "\"a\\\\\\\\\\\"b\""},
        {"a\\b c", "\"a\\b c\""},
    };
    for (const auto &[arg, want] : rows)
        EXPECT_EQ(quoted_argument(arg), want) << arg;
}

TEST(Input, IsTheAgentsHookJson) {
    const json doc = json::parse(test_hook_input("Stop", "lumenbrook-status-1"));
    EXPECT_EQ(doc["session_id"], "lumenbrook-status-1");
    EXPECT_EQ(doc["hook_event_name"], "Stop");
}

struct verdict_case {
    const char *name;
    start_seen seen;
    bool starts;
    const char *error_part;
};

const char event[] =
    "POST /event HTTP/1.1\r\nContent-Length: 70\r\n\r\n"
    R"({"kind":"turn_end","source":"codex","session_hash":"0123456789abcdef","ts":1})";

std::vector<verdict_case> verdict_cases() {
    start_seen refused;
    refused.create_error = "%1 is not a valid Win32 application. (193)";
    start_seen arrived;
    arrived.created = true;
    arrived.request = event;
    arrived.exit = 0;
    start_seen same_hash = arrived;
    same_hash.session_hash = "0123456789abcdef";
    start_seen other_hash = arrived;
    other_hash.session_hash = "fedcba9876543210";
    start_seen silent;
    silent.created = true;
    silent.exit = 1;
    start_seen hung;
    hung.created = true;
    start_seen shell_refused = silent;
    shell_refused.direct_error = "This program is blocked by group policy. (1260)";
    start_seen other_source = arrived;
    other_source.request = R"({"kind":"turn_end","source":"claude_code"})";
    start_seen other_kind = arrived;
    other_kind.request = R"({"kind":"session_end","source":"codex"})";
    return {
        {"not_created", refused, false, "(193)"},
        {"event_arrived", arrived, true, ""},
        {"event_with_its_session", same_hash, true, ""},
        {"event_of_another_session", other_hash, false, "another event"},
        {"no_event", silent, false, "no event within 10 s (exit status 1)"},
        {"still_running", hung, false, "still running"},
        {"program_refused_behind_cmd", shell_refused, false, "(1260)"},
        {"another_event", other_kind, false, "another event than turn_end"},
        {"the_event_from_another_agent", other_source, false,
         "another event than turn_end from codex"},
    };
}

class Verdict : public testing::TestWithParam<verdict_case> {};

TEST_P(Verdict, StartsOnlyWhenItsEventArrived) {
    const verdict_case &c = GetParam();
    const start_verdict v = judge_start(c.seen, "turn_end", "codex", 10);
    EXPECT_EQ(v.starts, c.starts);
    EXPECT_NE(v.error.find(c.error_part), std::string::npos) << v.error;
    if (c.starts) {
        EXPECT_EQ(v.error, "");
    }
}

INSTANTIATE_TEST_SUITE_P(Table, Verdict, testing::ValuesIn(verdict_cases()),
                         [](const auto &i) { return std::string(i.param.name); });

} // namespace

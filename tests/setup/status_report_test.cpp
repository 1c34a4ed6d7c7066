// The status report: where our handlers sit, which findings keep a hook from running, and the
// two forms (the JSON one has the agreed shape that the app and other tests read).
#include <gtest/gtest.h>

#include "status_report.h"

namespace {

using namespace lumenbrook_setup;

TEST(Handlers, AreFoundWithTheirPositions) {
    const json doc = json::parse(R"({"hooks":{
        "Stop":[{"hooks":[{"type":"command","command":"notify-send done"}]},
                {"hooks":[]},
                {"hooks":[{"type":"command","command":"x"},
                          {"type":"command","command":"C:\\LB\\lumenbrook_hook.exe codex Stop"}]}],
        "SessionStart":[{"hooks":[{"type":"command","command":"C:/LB/lumenbrook_hookw.exe",
                                   "args":["SessionStart"]}]}]}})");
    const std::vector<found_handler> found = handlers_in(doc);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].event, "Stop");
    EXPECT_EQ(found[0].group, 2u);
    EXPECT_EQ(found[0].index, 1u);
    EXPECT_EQ(found[0].program, "C:\\LB\\lumenbrook_hook.exe");
    EXPECT_EQ(found[1].event, "SessionStart");
    EXPECT_EQ(found[1].group, 0u);
    EXPECT_EQ(found[1].program, "C:/LB/lumenbrook_hookw.exe");
    for (const char *odd : {"[]", R"({"hooks":[]})", R"({"hooks":{"Stop":{}}})",
                            R"({"hooks":{"Stop":[5,{"hooks":{}}]}})"})
        EXPECT_TRUE(handlers_in(json::parse(odd)).empty()) << odd;
}

event_status good(const char *event) {
    event_status e;
    e.event = event;
    e.registered = true;
    e.registrations = 1;
    e.command_program = "C:\\LB\\lumenbrook_hook.exe";
    e.program = e.command_program;
    e.program_present = true;
    e.starts = true;
    return e;
}

struct problem_case {
    const char *name;
    agent who;
    event_status e;
    const char *part; // "" = no problem
};

std::vector<problem_case> problem_cases() {
    event_status none;
    none.event = "Stop";
    event_status twice = good("Stop");
    twice.registrations = 2;
    event_status missing = good("Stop");
    missing.program_present = false;
    missing.starts.reset();
    event_status missing_untrusted = missing;
    missing_untrusted.trust = codex_trust::untrusted;
    event_status missing_refused = missing;
    missing_refused.starts = false;
    missing_refused.start_error = "Access is denied. (5)";
    event_status refused = good("Stop");
    refused.starts = false;
    refused.start_error = "Access is denied. (5)";
    event_status untried = good("Stop");
    untried.starts.reset();
    event_status trusted = good("Stop"), untrusted = good("Stop"), changed = good("Stop");
    trusted.trust = codex_trust::trusted;
    untrusted.trust = codex_trust::untrusted;
    changed.trust = codex_trust::changed;
    event_status disabled = trusted;
    disabled.switched_off_here = true;
    return {
        {"all_good", agent::claude_code, good("Stop"), ""},
        {"not_registered", agent::claude_code, none, "not registered"},
        {"registered_twice", agent::claude_code, twice, "2 times"},
        {"program_missing", agent::claude_code, missing, "is not there"},
        // a missing program is the one fault to mend first: nothing else is said about it
        {"program_missing_and_untrusted", agent::codex, missing_untrusted, "is not there"},
        {"program_missing_and_not_starting", agent::claude_code, missing_refused, "is not there"},
        {"does_not_start", agent::claude_code, refused, "Access is denied. (5)"},
        {"not_tried_is_no_fault", agent::claude_code, untried, ""},
        {"codex_trusted", agent::codex, trusted, ""},
        {"codex_untrusted", agent::codex, untrusted, "has not trusted"},
        {"codex_changed", agent::codex, changed, "trust it again"},
        {"codex_switched_off", agent::codex, disabled, "enabled = false"},
    };
}

class Problems : public testing::TestWithParam<problem_case> {};

TEST_P(Problems, NameWhatKeepsTheHookFromRunning) {
    const problem_case &c = GetParam();
    const std::vector<std::string> lines = event_problems(c.who, c.e);
    if (std::string(c.part).empty()) {
        EXPECT_TRUE(lines.empty()) << testing::PrintToString(lines);
        return;
    }
    ASSERT_EQ(lines.size(), 1u) << testing::PrintToString(lines);
    EXPECT_NE(lines[0].find(c.part), std::string::npos) << lines[0];
    EXPECT_EQ(lines[0].rfind(c.e.event, 0), 0u) << lines[0];
}

INSTANTIATE_TEST_SUITE_P(Table, Problems, testing::ValuesIn(problem_cases()),
                         [](const auto &i) { return std::string(i.param.name); });

agent_status sample(agent who) {
    agent_status a;
    a.who = who;
    a.settings_file = "C:\\Users\\ada\\.codex\\hooks.json";
    a.cannot_see = {"a project's settings"};
    a.events = {good("SessionStart"), good("Stop")};
    a.events[1].starts = false;
    a.events[1].start_error = "Access is denied. (5)";
    if (who == agent::codex) {
        a.events[0].trust = codex_trust::trusted;
        a.events[0].trust_key = "C:\\Users\\ada\\.codex\\hooks.json:session_start:0:0";
        a.events[0].trust_hash = "sha256:ab";
    }
    add_event_problems(a);
    return a;
}

TEST(Report, WillRunOnlyWithoutProblems) {
    agent_status a = sample(agent::claude_code);
    EXPECT_FALSE(will_run(a));
    a.problems.clear();
    EXPECT_TRUE(will_run(a));
    EXPECT_FALSE(will_run(std::vector<agent_status>{a, sample(agent::codex)}));
    EXPECT_TRUE(will_run(std::vector<agent_status>{a}));
    EXPECT_TRUE(will_run(std::vector<agent_status>{}));
}

TEST(Report, JsonHasTheAgreedShape) {
    const json doc = json::parse(
        status_json({sample(agent::codex)}, {"Programs' folder C:\\LB: ok"}, "Event port: x"));
    EXPECT_EQ(doc["will_run"], false);
    EXPECT_EQ(doc["programs_folders"], json::array({"Programs' folder C:\\LB: ok"}));
    EXPECT_EQ(doc["event_port"], "Event port: x");
    ASSERT_EQ(doc["agents"].size(), 1u);
    const json &a = doc["agents"][0];
    EXPECT_EQ(a["agent"], "codex");
    EXPECT_EQ(a["settings_file"], "C:\\Users\\ada\\.codex\\hooks.json");
    EXPECT_EQ(a["will_run"], false);
    ASSERT_EQ(a["problems"].size(), 1u);
    EXPECT_EQ(a["cannot_see"], json::array({"a project's settings"}));
    ASSERT_EQ(a["events"].size(), 2u);
    const json &e = a["events"][0];
    for (const char *k : {"event", "registered", "program", "program_present", "starts",
                          "start_error", "trust", "trust_key", "trust_hash"})
        EXPECT_TRUE(e.contains(k)) << k;
    EXPECT_EQ(e["event"], "SessionStart");
    EXPECT_EQ(e["registered"], true);
    EXPECT_EQ(e["program"], "C:\\LB\\lumenbrook_hook.exe");
    EXPECT_EQ(e["starts"], true);
    EXPECT_TRUE(e["start_error"].is_null());
    EXPECT_EQ(e["trust"], "trusted");
    EXPECT_EQ(e["trust_key"], "C:\\Users\\ada\\.codex\\hooks.json:session_start:0:0");
    EXPECT_EQ(e["trust_hash"], "sha256:ab");
    EXPECT_EQ(a["events"][1]["starts"], false);
    EXPECT_EQ(a["events"][1]["start_error"], "Access is denied. (5)");
    EXPECT_TRUE(a["events"][1]["trust"].is_null());
}

TEST(Report, JsonOfAnUnregisteredEventHoldsNulls) {
    agent_status a;
    a.who = agent::claude_code;
    a.events.emplace_back();
    a.events[0].event = "Stop";
    add_event_problems(a);
    const json e = json::parse(status_json({a}, {}, ""))["agents"][0]["events"][0];
    EXPECT_EQ(e["registered"], false);
    EXPECT_EQ(e["program_present"], false);
    for (const char *k : {"program", "starts", "start_error", "trust", "trust_key", "trust_hash"})
        EXPECT_TRUE(e[k].is_null()) << k;
}

TEST(Report, TextSaysPerAgentWhetherItsHooksRun) {
    const std::string text = status_text({sample(agent::claude_code)});
    EXPECT_NE(text.find("Claude Code: C:\\Users"), std::string::npos);
    EXPECT_NE(text.find("  Stop               C:\\LB\\lumenbrook_hook.exe  does not start"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("  problem: Stop: the program does not start here: Access is denied."),
              std::string::npos);
    EXPECT_NE(text.find("  cannot check: a project's settings"), std::string::npos);
    EXPECT_NE(text.find("will NOT run"), std::string::npos);
}

// The program column starts at the 22nd character, and a long event name keeps one blank
// before it.
TEST(Report, TextLinesKeepTheProgramApartFromTheEvent) {
    const std::pair<const char *, const char *> rows[] = {
        {"Stop", "  Stop               C:\\LB\\lumenbrook_hook.exe  starts\n"},
        {"EighteenCharsEvent", "  EighteenCharsEvent C:\\LB\\lumenbrook_hook.exe  starts\n"},
        {"NineteenCharsEvents", "  NineteenCharsEvents C:\\LB\\lumenbrook_hook.exe  starts\n"},
        {"TwentyCharacterEvent", "  TwentyCharacterEvent C:\\LB\\lumenbrook_hook.exe  starts\n"},
    };
    for (const auto &[event, line] : rows) {
        agent_status a;
        a.events = {good(event)};
        const std::string text = status_text({a});
        EXPECT_NE(text.find(line), std::string::npos) << text;
    }
}

TEST(Paths, CommandProgramsAsWindowsPaths) {
    const std::pair<const char *, const char *> rows[] = {
        {"C:/Users/ada/LB/lumenbrook_hookw.exe", "C:\\Users\\ada\\LB\\lumenbrook_hookw.exe"},
        {"C:\\LB\\lumenbrook_hook.exe", "C:\\LB\\lumenbrook_hook.exe"},
        {"/mnt/d/LB/lumenbrook_hook.exe", "D:\\LB\\lumenbrook_hook.exe"},
        {"/mnt/\xC3\xA9/x", "\\mnt\\\xC3\xA9\\x"}, // not a drive letter: left as it is
        {"/mnt/", "\\mnt\\"},
        {"/mnt/c/", "\\mnt\\c\\"}, // a drive with no path is no program
        {"/mnt/c/x", "C:\\x"},
    };
    for (const auto &[in, want] : rows)
        EXPECT_EQ(windows_path_of(in), want) << in;
}

} // namespace

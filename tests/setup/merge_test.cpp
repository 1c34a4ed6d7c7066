// Putting Lumenbrook's handlers into a settings document and taking them out: the user's own
// keys, events, groups and handlers stay as they were, in their order and at their positions.
#include <gtest/gtest.h>

#include "hooks_merge.h"

#include <map>
#include <tuple>

namespace {

using namespace lumenbrook_setup;

const target codex{agent::codex, command_form::shell, "C:\\LB\\lumenbrook_hook.exe"};
const target claude{agent::claude_code, command_form::exec, "C:/LB/lumenbrook_hookw.exe"};

// Our Codex groups, in the order install appends them, as JSON text.
std::string ours(const char *event, int timeout = 5) {
    return std::string(
               R"({"hooks":[{"type":"command","command":"C:\\LB\\lumenbrook_hook.exe codex )") +
           event + R"(","timeout":)" + std::to_string(timeout) + "}]}";
}

using position = std::tuple<std::string, std::size_t, std::size_t>; // event, group, handler

struct install_case {
    const char *name;
    std::string start; // the document before
    std::string want;  // the whole document after install (Codex, C:\LB)
    std::vector<std::string> replaced;
    std::string after_uninstall = "";           // "" = the start again
    std::map<position, std::size_t> moved = {}; // the user's handlers install moves: new index
};

// Where each handler of the user's is: its position, and the handler as text.
std::map<position, std::string> user_positions(const json &doc) {
    std::map<position, std::string> out;
    const auto hooks = doc.find("hooks");
    if (hooks == doc.end() || !hooks->is_object()) return out;
    for (const auto &[event, groups] : hooks->items()) {
        if (!groups.is_array()) continue;
        for (std::size_t g = 0; g < groups.size(); ++g) {
            const auto handlers = groups[g].find("hooks");
            if (!groups[g].is_object() || handlers == groups[g].end() || !handlers->is_array())
                continue;
            for (std::size_t h = 0; h < handlers->size(); ++h)
                if (!is_lumenbrook_handler((*handlers)[h]))
                    out[{event, g, h}] = (*handlers)[h].dump();
        }
    }
    return out;
}

// The positions after a change that moved `moved` (position -> new handler index).
std::map<position, std::string> after_moves(const std::map<position, std::string> &before,
                                            const std::map<position, std::size_t> &moved) {
    std::map<position, std::string> out;
    for (const auto &[at, text] : before) {
        const auto m = moved.find(at);
        out[m == moved.end() ? at : position{std::get<0>(at), std::get<1>(at), m->second}] = text;
    }
    return out;
}

std::map<position, std::size_t> moves_of(const change_report &r) {
    std::map<position, std::size_t> out;
    for (const moved_handler &m : r.moved)
        out[{m.event, m.group, m.from}] = m.to;
    return out;
}

std::vector<install_case> install_cases() {
    const std::string S = ours("SessionStart"), U = ours("UserPromptSubmit"), T = ours("Stop"),
                      I = ours("Interrupt", 3), P = ours("PermissionRequest"),
                      E = ours("SessionEnd", 3);
    const std::string rest = R"("UserPromptSubmit":[)" + U + R"(],"Stop":[)" + T +
                             R"(],"Interrupt":[)" + I + R"(],"PermissionRequest":[)" + P +
                             R"(],"SessionEnd":[)" + E + "]";
    const std::string fresh = R"({"hooks":{"SessionStart":[)" + S + "]," + rest + "}}";
    const std::string user_stop = R"({"hooks":[{"type":"command","command":"notify-send done"}]})";
    const std::string user_two =
        R"({"matcher":"startup","hooks":[{"type":"command","command":"b"}]})";
    const std::string held = R"({"hooks":[]})";
    const std::string quoted_old =
        R"({"hooks":[{"type":"command","command":"\"C:\\Program Files\\Lumenbrook\\lumenbrook_hook.exe\" codex SessionStart","timeout":10}]})";
    const auto session_start = [&](const std::string &groups) {
        return R"({"hooks":{"SessionStart":[)" + groups + "]}}";
    };
    const auto installed = [&](const std::string &groups) {
        return R"({"hooks":{"SessionStart":[)" + groups + "]," + rest + "}}";
    };
    return {
        {"empty_object", "{}", fresh, {}},
        {"other_keys_first",
         R"({"model":"o3","zz":[1,2],"hooks":{}})",
         R"({"model":"o3","zz":[1,2],"hooks":{"SessionStart":[)" + S + "]," + rest + "}}",
         {},
         // an empty "hooks" cannot be told from one that only Lumenbrook filled
         R"({"model":"o3","zz":[1,2]})"},
        {"hooks_last_key_kept_in_place",
         R"({"hooks":{},"after":true})",
         R"({"hooks":{"SessionStart":[)" + S + "]," + rest + R"(},"after":true})",
         {},
         R"({"after":true})"},
        {"other_handler_on_the_same_event",
         R"({"hooks":{"SessionStart":[)" + user_stop + "]}}",
         R"({"hooks":{"SessionStart":[)" + user_stop + "," + S + "]," + rest + "}}",
         {}},
        {"older_quoted_entry_replaced_in_place",
         R"({"hooks":{"Mine":[)" + user_stop + R"(],"SessionStart":[)" + user_stop + "," +
             quoted_old + "," + user_stop + "]}}",
         R"({"hooks":{"Mine":[)" + user_stop + R"(],"SessionStart":[)" + user_stop + "," + S + "," +
             user_stop + "]," + rest + "}}",
         {"SessionStart"},
         // an empty group keeps the place, so the user's later group keeps its index
         R"({"hooks":{"Mine":[)" + user_stop + R"(],"SessionStart":[)" + user_stop + "," + held +
             "," + user_stop + "]}}"},
        {"ours_inside_a_shared_group_moves_out",
         R"({"hooks":{"SessionStart":[{"matcher":"startup","hooks":[{"type":"command","command":"a"},{"type":"command","command":"C:/Old/lumenbrook_hookw.exe codex SessionStart"}]}]}})",
         R"({"hooks":{"SessionStart":[{"matcher":"startup","hooks":[{"type":"command","command":"a"}]},)" +
             S + "]," + rest + "}}",
         {"SessionStart"},
         R"({"hooks":{"SessionStart":[{"matcher":"startup","hooks":[{"type":"command","command":"a"}]}]}})"},
        {"duplicates_become_one",
         R"({"hooks":{"SessionStart":[)" + quoted_old + "," + quoted_old + "," + S + "]}}",
         fresh,
         {"SessionStart"},
         "{}"},
        {"ours_on_an_event_no_longer_used_goes",
         R"({"hooks":{"PreToolUse":[)" + quoted_old + R"(],"PostToolUse":[)" + user_stop + "," +
             quoted_old + "]}}",
         R"({"hooks":{"PostToolUse":[)" + user_stop + R"(],"SessionStart":[)" + S + "]," + rest +
             "}}",
         {},
         R"({"hooks":{"PostToolUse":[)" + user_stop + "]}}"},
        {"user_groups_after_ours_keep_their_places",
         session_start(S + "," + user_stop + "," + user_two),
         installed(S + "," + user_stop + "," + user_two),
         {},
         session_start(held + "," + user_stop + "," + user_two)},
        {"two_groups_only_ours_the_first_takes_the_new",
         session_start(user_stop + "," + quoted_old + "," + user_two + "," + quoted_old),
         installed(user_stop + "," + S + "," + user_two),
         {"SessionStart"},
         session_start(user_stop + "," + held + "," + user_two)},
        {"two_groups_only_ours_side_by_side",
         session_start(quoted_old + "," + quoted_old),
         fresh,
         {"SessionStart"},
         "{}"},
        {"a_second_group_of_ours_before_a_users_is_held",
         session_start(quoted_old + "," + user_stop + "," + quoted_old + "," + user_two),
         installed(S + "," + user_stop + "," + held + "," + user_two),
         {"SessionStart"},
         session_start(held + "," + user_stop + "," + held + "," + user_two)},
        {"an_empty_group_takes_ours",
         session_start(held + "," + user_stop),
         installed(S + "," + user_stop),
         {}},
        {"users_later_handlers_in_a_shared_group_move",
         session_start(
             R"({"hooks":[{"type":"command","command":"a"},{"type":"command","command":"C:\\Old\\lumenbrook_hook.exe codex SessionStart"},{"type":"command","command":"b"},{"type":"command","command":"c"}]})"),
         installed(
             R"({"hooks":[{"type":"command","command":"a"},{"type":"command","command":"b"},{"type":"command","command":"c"}]},)" +
             S),
         {"SessionStart"},
         session_start(
             R"({"hooks":[{"type":"command","command":"a"},{"type":"command","command":"b"},{"type":"command","command":"c"}]})"),
         {{{"SessionStart", 0, 2}, 1}, {{"SessionStart", 0, 3}, 2}}},
        {"ours_on_a_dropped_event_before_a_users_group_is_held",
         R"({"hooks":{"PreToolUse":[)" + quoted_old + "," + user_stop + "]}}",
         R"({"hooks":{"PreToolUse":[)" + held + "," + user_stop + R"(],"SessionStart":[)" + S +
             "]," + rest + "}}",
         {},
         R"({"hooks":{"PreToolUse":[)" + held + "," + user_stop + "]}}"},
        {"group_without_hooks_left_alone",
         R"({"hooks":{"Stop":[{"matcher":"x"}]}})",
         R"({"hooks":{"Stop":[{"matcher":"x"},)" + T + R"(],"SessionStart":[)" + S +
             R"(],"UserPromptSubmit":[)" + U + R"(],"Interrupt":[)" + I +
             R"(],"PermissionRequest":[)" + P + R"(],"SessionEnd":[)" + E + "]}}",
         {}},
    };
}

TEST(Install, TableOfStartingDocuments) {
    for (const install_case &c : install_cases()) {
        json doc = json::parse(c.start);
        const change_report r = install_into(doc, codex);
        EXPECT_EQ(r.error, "") << c.name;
        EXPECT_EQ(doc.dump(), json::parse(c.want).dump()) << c.name;
        EXPECT_EQ(r.replaced, c.replaced) << c.name;
        EXPECT_EQ(moves_of(r), c.moved) << c.name;
    }
}

// Whatever the starting document, every handler of the user's keeps its event, group and index
// through install and uninstall, except those reported as moved (and those only in their group).
TEST(Positions, OfTheUsersHandlersNeverChangeUnreported) {
    for (const install_case &c : install_cases()) {
        for (const target &t : {codex, claude}) {
            json doc = json::parse(c.start);
            const std::map<position, std::string> before = user_positions(doc);
            const change_report in = install_into(doc, t);
            EXPECT_EQ(user_positions(doc), after_moves(before, moves_of(in))) << c.name;
            const std::map<position, std::string> installed = user_positions(doc);
            const change_report out = uninstall_from(doc);
            EXPECT_TRUE(out.moved.empty()) << c.name;
            EXPECT_EQ(user_positions(doc), installed) << c.name;
        }
    }
}

TEST(Positions, UninstallReportsTheHeldPlacesAndTheMovedHandlers) {
    json doc = json::parse(R"({"hooks":{
        "Stop":[{"hooks":[{"type":"command","command":"C:\\LB\\lumenbrook_hook.exe codex Stop"}]},
                {"hooks":[{"type":"command","command":"mine"}]}],
        "SessionEnd":[{"hooks":[{"type":"command","command":"mine"}]},
                      {"hooks":[{"type":"command","command":"C:\\LB\\lumenbrook_hook.exe codex SessionEnd"}]}],
        "SessionStart":[{"hooks":[{"type":"command","command":"lumenbrook_hook.exe codex SessionStart"},
                                  {"type":"command","command":"x"},{"type":"command","command":"y"}]}]}})");
    const change_report r = uninstall_from(doc);
    EXPECT_EQ(r.removed, (std::vector<std::string>{"Stop", "SessionEnd", "SessionStart"}));
    EXPECT_EQ(r.held, std::vector<std::string>{"Stop"});
    EXPECT_EQ(moves_of(r), (std::map<position, std::size_t>{{{"SessionStart", 0, 1}, 0},
                                                            {{"SessionStart", 0, 2}, 1}}));
    EXPECT_EQ(doc, json::parse(R"({"hooks":{
        "Stop":[{"hooks":[]},{"hooks":[{"type":"command","command":"mine"}]}],
        "SessionEnd":[{"hooks":[{"type":"command","command":"mine"}]}],
        "SessionStart":[{"hooks":[{"type":"command","command":"x"},{"type":"command","command":"y"}]}]}})"));
}

TEST(Install, TwiceChangesNothingTheSecondTime) {
    for (const install_case &c : install_cases()) {
        for (const target &t : {codex, claude}) {
            json doc = json::parse(c.start);
            (void)install_into(doc, t);
            const json once = doc;
            const change_report r = install_into(doc, t);
            EXPECT_EQ(doc.dump(), once.dump()) << c.name;
            EXPECT_TRUE(r.added.empty() && r.replaced.empty() && r.removed.empty()) << c.name;
            EXPECT_EQ(r.same.size(), events_of(t.who).size()) << c.name;
        }
    }
}

TEST(Install, AnotherFolderReplacesTheHandlers) {
    json doc = json::object();
    (void)install_into(doc, claude);
    const target moved{agent::claude_code, command_form::exec, "D:/Other/lumenbrook_hookw.exe"};
    const change_report r = install_into(doc, moved);
    EXPECT_EQ(r.replaced.size(), events_of(agent::claude_code).size());
    EXPECT_EQ(doc.dump().find("C:/LB"), std::string::npos);
    for (const registered_event &e : registered_in(doc))
        EXPECT_EQ(e.programs, std::vector<std::string>{"D:/Other/lumenbrook_hookw.exe"});
}

TEST(Uninstall, AfterInstallGivesBackTheOriginal) {
    for (const install_case &c : install_cases()) {
        const std::string want = c.after_uninstall.empty() ? c.start : c.after_uninstall;
        for (const target &t : {codex, claude}) {
            json doc = json::parse(c.start);
            (void)install_into(doc, t);
            const change_report r = uninstall_from(doc);
            EXPECT_EQ(r.error, "");
            EXPECT_EQ(doc.dump(), json::parse(want).dump()) << c.name;
        }
    }
}

TEST(Uninstall, TakesOnlyOurHandlers) {
    json doc = json::parse(R"({"a":1,"hooks":{
        "Stop":[{"hooks":[{"type":"command","command":"mine"},
                          {"type":"command","command":"'C:/x/LUMENBROOK_HOOK.EXE' Stop"}]}],
        "PreToolUse":[{"matcher":"Bash","hooks":[{"type":"command","command":"C:\\y\\lumenbrook_hookw Stop"}]}],
        "Notification":[{"hooks":[{"type":"command","command":"lumenbrook_hook_helper.exe"}]}]}})");
    const change_report r = uninstall_from(doc);
    EXPECT_EQ(r.removed, (std::vector<std::string>{"Stop", "PreToolUse"}));
    EXPECT_EQ(doc, json::parse(R"({"a":1,"hooks":{
        "Stop":[{"hooks":[{"type":"command","command":"mine"}]}],
        "Notification":[{"hooks":[{"type":"command","command":"lumenbrook_hook_helper.exe"}]}]}})"));
}

TEST(Uninstall, HooksObjectGoesOnlyWhenWeEmptiedIt) {
    json doc = json::parse(R"({"hooks":{}})");
    EXPECT_TRUE(uninstall_from(doc).removed.empty());
    EXPECT_EQ(doc, json::parse(R"({"hooks":{}})"));
    json other =
        json::parse(R"({"hooks":{"Stop":[{"hooks":[{"type":"command","command":"x"}]}]}})");
    const json before = other;
    (void)uninstall_from(other);
    EXPECT_EQ(other, before);
}

TEST(OnlyLumenbrook, TellsOurOwnFilesFromTheUsers) {
    json ours = json::object();
    (void)install_into(ours, codex);
    EXPECT_TRUE(only_lumenbrook(ours));
    const char *users[] = {
        "{}",
        R"({"hooks":{}})",
        R"({"model":"x"})",
        R"({"hooks":{"Stop":[{"hooks":[{"type":"command","command":"mine"}]}]}})",
        "[]",
    };
    for (const char *text : users)
        EXPECT_FALSE(only_lumenbrook(json::parse(text))) << text;
    json mixed = ours;
    mixed["model"] = "x";
    EXPECT_FALSE(only_lumenbrook(mixed));
}

struct recognition_case {
    const char *handler;
    bool ours;
    const char *program;
};

TEST(Recognition, OurProgramInAnyFolderAndForm) {
    const recognition_case cases[] = {
        {R"({"type":"command","command":"C:/LB/lumenbrook_hookw.exe","args":["Stop"]})", true,
         "C:/LB/lumenbrook_hookw.exe"},
        {R"({"type":"command","command":"C:\\Program Files\\LB\\lumenbrook_hook.exe","args":["Stop"]})",
         true, "C:\\Program Files\\LB\\lumenbrook_hook.exe"},
        {R"({"type":"command","command":"\"C:\\Program Files\\Lumenbrook\\lumenbrook_hook.exe\" codex Stop"})",
         true, "C:\\Program Files\\Lumenbrook\\lumenbrook_hook.exe"},
        {R"({"type":"command","command":"/mnt/c/LB/lumenbrook_hook.exe Stop"})", true,
         "/mnt/c/LB/lumenbrook_hook.exe"},
        {R"({"type":"command","command":"& 'C:\\LB\\Lumenbrook_Hook.exe' codex Stop"})", true,
         "C:\\LB\\Lumenbrook_Hook.exe"},
        {R"({"type":"command","command":"cmd /c C:\\LB\\lumenbrook_hook.exe codex Stop"})", true,
         "C:\\LB\\lumenbrook_hook.exe"},
        {R"({"type":"command","command":"sh x","commandWindows":"C:\\LB\\lumenbrook_hook.exe codex Stop"})",
         true, "C:\\LB\\lumenbrook_hook.exe"},
        {R"({"type":"command","command":"lumenbrook_hook Stop"})", true, "lumenbrook_hook"},
        {R"({"type":"command","command":"C:\\LB\\lumenbrook_hook.exe\tcodex\tStop"})", true,
         "C:\\LB\\lumenbrook_hook.exe"},
        {R"({"type":"command","command":"C:\\LB\\lumenbrook_hook.exe"})", true,
         "C:\\LB\\lumenbrook_hook.exe"},
        {R"({"type":"command","command":"\"C:/My Tools/lumenbrook_hookw.exe\""})", true,
         "C:/My Tools/lumenbrook_hookw.exe"},
        {R"({"type":"command","command":"C:/LB/lumenbrook_hook.exe.bak Stop"})", false, ""},
        {R"({"type":"command","command":"C:/LB/my_lumenbrook_hook.exe Stop"})", false, ""},
        {R"({"type":"command","command":"echo lumenbrook"})", false, ""},
        {R"({"type":"command","command":42})", false, ""},
        {R"({"type":"command"})", false, ""},
        {R"("lumenbrook_hook.exe")", false, ""},
        {R"(null)", false, ""},
    };
    for (const recognition_case &c : cases) {
        const json h = json::parse(c.handler);
        EXPECT_EQ(is_lumenbrook_handler(h), c.ours) << c.handler;
        EXPECT_EQ(program_of(h), c.program) << c.handler;
    }
}

TEST(Shapes, ThatAreNotEditedGiveAnErrorAndNoChange) {
    const char *cases[] = {
        R"([])",
        R"("text")",
        R"({"hooks":[]})",
        R"({"hooks":"none"})",
        R"({"hooks":{"Stop":{"hooks":[]}}})",
        R"({"hooks":{"Stop":[1]}})",
        R"({"hooks":{"Stop":[{"hooks":{"type":"command"}}]}})",
    };
    for (const char *text : cases) {
        json doc = json::parse(text);
        const json before = doc;
        EXPECT_NE(install_into(doc, codex).error, "") << text;
        EXPECT_EQ(doc, before) << text;
    }
    for (const char *text : {cases[0], cases[2]}) {
        json doc = json::parse(text);
        EXPECT_NE(uninstall_from(doc).error, "") << text;
    }
}

TEST(Shapes, OddEventsElsewhereStayAsTheyAre) {
    json doc = json::parse(R"({"hooks":{"Custom":{"weird":true},"Other":[5]}})");
    EXPECT_EQ(install_into(doc, codex).error, "");
    EXPECT_EQ(doc["hooks"]["Custom"], json::parse(R"({"weird":true})"));
    EXPECT_EQ(doc["hooks"]["Other"], json::parse("[5]"));
    EXPECT_EQ(uninstall_from(doc).error, "");
    EXPECT_EQ(doc, json::parse(R"({"hooks":{"Custom":{"weird":true},"Other":[5]}})"));
}

} // namespace

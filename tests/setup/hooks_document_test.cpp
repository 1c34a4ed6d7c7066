// The one walk of a hooks document: status (handlers_in), uninstall (registered_in and
// uninstall_from) agree on every document, malformed entries included, and what they skip keeps
// its bytes.
#include <gtest/gtest.h>

#include "hooks_document.h"
#include "hooks_merge.h"
#include "settings_text.h"
#include "status_report.h"

#include <cctype>
#include <set>

namespace {

using namespace lumenbrook_setup;

// Our Codex handler for Stop, as JSON text.
#define OURS R"({"type":"command","command":"C:\\LB\\lumenbrook_hook.exe codex Stop"})"
#define OURS_GROUP R"({"hooks":[)" OURS "]}"

struct walk_case {
    const char *name;
    const char *doc;
    std::set<std::pair<std::size_t, std::size_t>> places; // (group, handler) of ours on Stop
    const char *after_uninstall;                          // the whole document
};

// clang-format off
const walk_case walk_cases[] = {
    // malformed groups before ours: skipped, ours still found and taken out
    {"number group", R"({"hooks":{"Stop":[5,)" OURS_GROUP "]}}", {{1, 0}}, R"({"hooks":{"Stop":[5]}})"},
    {"string group", R"({"hooks":{"Stop":["x",)" OURS_GROUP "]}}", {{1, 0}}, R"({"hooks":{"Stop":["x"]}})"},
    {"null group", R"({"hooks":{"Stop":[null,)" OURS_GROUP "]}}", {{1, 0}}, R"({"hooks":{"Stop":[null]}})"},
    {"group without hooks", R"({"hooks":{"Stop":[{"matcher":"*"},)" OURS_GROUP "]}}", {{1, 0}},
     R"({"hooks":{"Stop":[{"matcher":"*"}]}})"},
    {"hooks a number", R"({"hooks":{"Stop":[{"hooks":5},)" OURS_GROUP "]}}", {{1, 0}},
     R"({"hooks":{"Stop":[{"hooks":5}]}})"},
    // a malformed group after ours: ours becomes the empty group that keeps its place
    {"number after ours", R"({"hooks":{"Stop":[)" OURS_GROUP ",5]}}", {{0, 0}},
     R"({"hooks":{"Stop":[{"hooks":[]},5]}})"},
    // malformed handlers beside ours: they stay, in their order
    {"number handler", R"({"hooks":{"Stop":[{"hooks":[5,)" OURS "]}]}}", {{0, 1}},
     R"({"hooks":{"Stop":[{"hooks":[5]}]}})"},
    {"null and string handlers", R"({"hooks":{"Stop":[{"hooks":[null,)" OURS R"(,"x"]}]}})",
     {{0, 1}}, R"({"hooks":{"Stop":[{"hooks":[null,"x"]}]}})"},
    // a group holding our handler in another shape than a list: skipped by every walk
    {"hooks an object", R"({"hooks":{"Stop":[{"hooks":{"a":)" OURS "}}]}}", {},
     R"({"hooks":{"Stop":[{"hooks":{"a":)" OURS "}}]}}"},
    // malformed events: skipped, the other events still walked
    {"number event", R"({"hooks":{"Other":5,"Stop":[)" OURS_GROUP "]}}", {{0, 0}},
     R"({"hooks":{"Other":5}})"},
    {"null event", R"({"hooks":{"Other":null,"Stop":[)" OURS_GROUP "]}}", {{0, 0}},
     R"({"hooks":{"Other":null}})"},
    {"string event", R"({"hooks":{"Other":"x","Stop":[)" OURS_GROUP "]}}", {{0, 0}},
     R"({"hooks":{"Other":"x"}})"},
    {"object event", R"({"hooks":{"Stop":)" OURS_GROUP "}}", {}, R"({"hooks":{"Stop":)" OURS_GROUP "}}"},
    {"number for the event", R"({"hooks":{"Stop":5}})", {}, R"({"hooks":{"Stop":5}})"},
};
// clang-format on

class Walk : public testing::TestWithParam<walk_case> {};

TEST_P(Walk, StatusAndUninstallAgree) {
    const walk_case &c = GetParam();
    const json doc = json::parse(c.doc);

    std::set<std::pair<std::size_t, std::size_t>> seen;
    for (const found_handler &h : handlers_in(doc)) {
        EXPECT_EQ(h.event, "Stop");
        EXPECT_EQ(h.program, "C:\\LB\\lumenbrook_hook.exe");
        seen.insert({h.group, h.index});
    }
    EXPECT_EQ(seen, c.places) << "status";

    const std::vector<registered_event> registered = registered_in(doc);
    EXPECT_EQ(registered.size(), c.places.empty() ? 0u : 1u) << "uninstall's list";
    for (const registered_event &r : registered)
        EXPECT_EQ(r.programs.size(), c.places.size()) << r.event;

    json rest = doc;
    const change_report r = uninstall_from(rest);
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.removed,
              c.places.empty() ? std::vector<std::string>{} : std::vector<std::string>{"Stop"});
    EXPECT_EQ(rest, json::parse(c.after_uninstall)) << rest.dump();
    EXPECT_TRUE(handlers_in(rest).empty()) << "status after uninstall";
    // the entries walks skip keep their bytes as written back
    EXPECT_EQ(render_settings(rest), render_settings(json::parse(c.after_uninstall)));
}

INSTANTIATE_TEST_SUITE_P(Documents, Walk, testing::ValuesIn(walk_cases),
                         [](const testing::TestParamInfo<walk_case> &i) {
                             std::string n;
                             for (const char *p = i.param.name; *p; ++p)
                                 n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return n;
                         });

} // namespace

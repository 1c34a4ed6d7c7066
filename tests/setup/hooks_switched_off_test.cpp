// The settings that keep the agents from running the user's hooks: a table per agent of the
// files that were read and the lines status must give (empty: the hooks run).
#include <gtest/gtest.h>

#include "hooks_switched_off.h"

namespace {

using namespace lumenbrook_setup;

settings_source src(const char *where, const char *doc) {
    return {where, json::parse(doc)};
}

struct claude_case {
    const char *name;
    std::vector<settings_source> user;
    claude_policy policy;
    std::vector<std::string> want_sources; // the `where` each line names, in order
};

std::vector<claude_case> claude_cases() {
    const settings_source off = src("U", R"({"disableAllHooks":true})");
    const settings_source on = src("L", R"({"disableAllHooks":false})");
    const settings_source local_off = src("L", R"({"disableAllHooks":true})");
    const settings_source m_off = src("M", R"({"disableAllHooks":true})");
    const settings_source m_on = src("D", R"({"disableAllHooks":false})");
    const settings_source managed_only = src("M", R"({"allowManagedHooksOnly":true})");
    const settings_source none = src("X", R"({"model":"opus"})");
    return {
        {"nothing", {src("U", "{}")}, {}, {}},
        {"user_settings", {off}, {}, {"U"}},
        {"local_settings", {src("U", "{}"), local_off}, {}, {"L"}},
        {"local_overrides_user", {off, on}, {}, {}},
        {"not_a_boolean", {src("U", R"({"disableAllHooks":"yes"})")}, {}, {}},
        {"managed_only_in_user_settings_does_nothing",
         {src("U", R"({"allowManagedHooksOnly":true})")},
         {},
         {}},
        {"managed_file", {}, {std::nullopt, {m_off}, std::nullopt}, {"M"}},
        {"managed_only_policy", {}, {std::nullopt, {managed_only}, std::nullopt}, {"M"}},
        {"managed_only_false_policy",
         {},
         {std::nullopt, {src("M", R"({"allowManagedHooksOnly":false})")}, std::nullopt},
         {}},
        {"drop_in_overrides_base", {}, {std::nullopt, {m_off, m_on}, std::nullopt}, {}},
        {"drop_in_switches_off",
         {},
         {std::nullopt, {none, src("D", R"({"disableAllHooks":true})")}, std::nullopt},
         {"D"}},
        {"hklm_wins_over_files", {}, {src("HKLM", "{}"), {m_off}, std::nullopt}, {}},
        {"hklm",
         {},
         {src("HKLM", R"({"allowManagedHooksOnly":true})"), {}, std::nullopt},
         {"HKLM"}},
        {"hkcu_only_without_others",
         {},
         {std::nullopt, {none}, src("HKCU", R"({"disableAllHooks":true})")},
         {}},
        {"hkcu", {}, {std::nullopt, {}, src("HKCU", R"({"disableAllHooks":true})")}, {"HKCU"}},
        {"policy_and_user", {off}, {std::nullopt, {managed_only}, std::nullopt}, {"M", "U"}},
    };
}

class Claude : public testing::TestWithParam<claude_case> {};

TEST_P(Claude, SwitchedOffWhereTheSettingsSaySo) {
    const claude_case &c = GetParam();
    const std::vector<std::string> lines = claude_hooks_switched_off(c.user, c.policy);
    ASSERT_EQ(lines.size(), c.want_sources.size()) << testing::PrintToString(lines);
    for (std::size_t i = 0; i < lines.size(); ++i)
        EXPECT_NE(lines[i].find(" " + c.want_sources[i] + " "), std::string::npos) << lines[i];
}

INSTANTIATE_TEST_SUITE_P(Table, Claude, testing::ValuesIn(claude_cases()),
                         [](const auto &i) { return std::string(i.param.name); });

struct codex_case {
    const char *name, *user, *system, *requirements;
    std::vector<std::string> want_sources;
};

const codex_case codex_cases[] = {
    {"nothing", "", "", "", {}},
    {"user_feature_off", "[features]\nhooks = false\n", "", "", {"user"}},
    {"user_alias_off", "[features]\ncodex_hooks = false\n", "", "", {"user"}},
    {"system_feature_off", "", "[features]\nhooks = false\n", "", {"system"}},
    {"user_overrides_system", "[features]\nhooks = true\n", "[features]\nhooks = false\n", "", {}},
    {"required_off", "[features]\nhooks = true\n", "", "[features]\nhooks = false\n", {"required"}},
    {"required_off_and_user_off_names_only_the_requirements",
     "[features]\nhooks = false\n",
     "",
     "[features]\nhooks = false\n",
     {"required"}},
    {"required_on_beats_user_off",
     "[features]\nhooks = false\n",
     "",
     "[features]\nhooks = true\n",
     {}},
    {"managed_only", "", "", "allow_managed_hooks_only = true\n", {"required"}},
    {"managed_only_false", "", "", "allow_managed_hooks_only = false\n", {}},
    {"managed_only_in_user_config_does_nothing", "allow_managed_hooks_only = true\n", "", "", {}},
    {"off_and_managed_only",
     "",
     "",
     "allow_managed_hooks_only = true\n[features]\nhooks = false\n",
     {"required", "required"}},
};

class Codex : public testing::TestWithParam<codex_case> {};

TEST_P(Codex, SwitchedOffWhereTheFilesSaySo) {
    const codex_case &c = GetParam();
    const std::vector<std::string> lines = codex_hooks_switched_off(
        {"user", read_codex_toml(c.user)}, {"system", read_codex_toml(c.system)},
        {"required", read_codex_toml(c.requirements)});
    ASSERT_EQ(lines.size(), c.want_sources.size()) << testing::PrintToString(lines);
    for (std::size_t i = 0; i < lines.size(); ++i)
        EXPECT_NE(lines[i].find(" " + c.want_sources[i] + " "), std::string::npos) << lines[i];
}

INSTANTIATE_TEST_SUITE_P(Table, Codex, testing::ValuesIn(codex_cases),
                         [](const auto &i) { return std::string(i.param.name); });

TEST(CodexFile, IgnoredWithAByteOrderMarkOrAnotherTopLevelKey) {
    const struct {
        const char *doc;
        bool bom;
        std::size_t lines;
    } rows[] = {
        {R"({"hooks":{}})", false, 0},
        {R"({"description":"x","hooks":{}})", false, 0},
        {"{}", false, 0},
        {R"({"hooks":{}})", true, 1},
        {R"({"model":"o3","hooks":{}})", false, 1},
        {R"({"$schema":"x","model":"o3","hooks":{}})", true, 3},
    };
    for (const auto &r : rows)
        EXPECT_EQ(codex_hooks_json_ignored(json::parse(r.doc), r.bom).size(), r.lines) << r.doc;
    EXPECT_NE(codex_hooks_json_ignored(json::parse(R"({"model":1})"), false)[0].find("\"model\""),
              std::string::npos);
}

TEST(Policy, FirstSourceThatExistsIsThePolicy) {
    claude_policy p;
    EXPECT_TRUE(effective_policy(p).empty());
    p.hkcu = src("HKCU", "{}");
    ASSERT_EQ(effective_policy(p).size(), 1u);
    EXPECT_EQ(effective_policy(p)[0].where, "HKCU");
    p.files = {src("A", "{}"), src("B", "{}")};
    ASSERT_EQ(effective_policy(p).size(), 2u);
    EXPECT_EQ(effective_policy(p)[1].where, "B");
    p.hklm = src("HKLM", "{}");
    ASSERT_EQ(effective_policy(p).size(), 1u);
    EXPECT_EQ(effective_policy(p)[0].where, "HKLM");
}

} // namespace

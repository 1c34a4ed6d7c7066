// What status decides about an agent from its settings document before anything is started:
// which events are registered, how often, with which program, and Codex's trust of each.
#include <gtest/gtest.h>

#include "agent_check.h"
#include "codex_trust.h"

#include <optional>
#include <stdexcept>

namespace {

using namespace lumenbrook_setup;

// Builds settings documents in memory, runs registrations_in over them and compares what it
// reports for Stop with a table. check_cases starts from what document_for writes and damages or
// extends copies of it. For rows that need a Codex state, the test runs registrations_in twice:
// the first pass supplies the trust key and hash that go into the config, the second is the one
// checked.
const std::string hooks_json = "C:\\Users\\ada\\.codex\\hooks.json";
const target codex{agent::codex, command_form::shell, "C:\\LB\\lumenbrook_hook.exe"};
// Written with forward slashes, while the ClaudeHasNoTrust row expects the program back with
// backslashes.
const target claude{agent::claude_code, command_form::exec, "C:/LB/lumenbrook_hookw.exe"};

// The reference points into r, so r must outlive it.
const event_status &stop_of(const registrations &r) {
    for (const event_status &e : r.events)
        if (e.event == "Stop") return e;
    throw std::logic_error("no Stop");
}

// Gives the group Lumenbrook itself would register, or a JSON null when the agent has no such
// event, so a misspelt event name puts null into the document instead of failing here.
json ours_on(const target &t, const char *event) {
    for (const event_entry &e : events_of(t.who))
        if (e.event == event) return group_for(t, e);
    return nullptr;
}

// What the config holds for Stop's first handler; none leaves the config empty.
enum class config_kind { none, trusted, other_hash, switched_off };

struct check_case {
    const char *name;
    agent who;
    json doc;
    config_kind config;
    // A count and not a flag: a second registration of the same event must show up as 2.
    int stop_registrations;
    const char *stop_program;              // "" when Stop is not registered
    std::optional<codex_trust> stop_trust; // Codex only
    std::size_t stop_group;                // the group of the first handler, in its trust key
    bool switched_off;
    std::size_t notes;
};

std::vector<check_case> check_cases() {
    json twice = document_for(codex);
    // The copy goes behind the first group, so the count becomes 2 while the trust key still names
    // group 0.
    twice["hooks"]["Stop"].push_back(ours_on(codex, "Stop"));
    json behind = document_for(codex);
    // A bare number takes index 0 and pushes the real group to 1. The malformed entry must still
    // be counted, or the key would name the wrong position.
    behind["hooks"]["Stop"].insert(behind["hooks"]["Stop"].begin(), 5);
    json elsewhere = document_for(codex);
    // Stop stays registered as usual; the extra group under PreToolUse should add one note and
    // nothing else.
    elsewhere["hooks"]["PreToolUse"] = json::array({ours_on(codex, "Stop")});
    json wsl = document_for(codex);
    // The program is expected back as the Windows path: /mnt/c/LB becomes C:\LB.
    wsl["hooks"]["Stop"][0]["hooks"][0]["command"] = "/mnt/c/LB/lumenbrook_hook.exe codex Stop";
    json none = json::object();
    // Stop is there and has a group, but the group holds no handler, so it counts as not
    // registered.
    none["hooks"] =
        json::object({{"Stop", json::array({json::object({{"hooks", json::array()}})})}});
    return {
        {"NothingRegistered", agent::codex, none, config_kind::none, 0, "", std::nullopt, 0, false,
         0},
        {"CodexUntrusted", agent::codex, document_for(codex), config_kind::none, 1,
         "C:\\LB\\lumenbrook_hook.exe", codex_trust::untrusted, 0, false, 0},
        {"CodexTrusted", agent::codex, document_for(codex), config_kind::trusted, 1,
         "C:\\LB\\lumenbrook_hook.exe", codex_trust::trusted, 0, false, 0},
        {"CodexChangedSinceTrusted", agent::codex, document_for(codex), config_kind::other_hash, 1,
         "C:\\LB\\lumenbrook_hook.exe", codex_trust::changed, 0, false, 0},
        {"CodexSwitchedOffInHooks", agent::codex, document_for(codex), config_kind::switched_off, 1,
         "C:\\LB\\lumenbrook_hook.exe", codex_trust::trusted, 0, true, 0},
        {"RegisteredTwice", agent::codex, twice, config_kind::none, 2,
         "C:\\LB\\lumenbrook_hook.exe", codex_trust::untrusted, 0, false, 0},
        {"BehindAMalformedGroup", agent::codex, behind, config_kind::none, 1,
         "C:\\LB\\lumenbrook_hook.exe", codex_trust::untrusted, 1, false, 0},
        {"OnAnEventLumenbrookDoesNotUse", agent::codex, elsewhere, config_kind::none, 1,
         "C:\\LB\\lumenbrook_hook.exe", codex_trust::untrusted, 0, false, 1},
        {"InsideWsl", agent::codex, wsl, config_kind::none, 1, "C:\\LB\\lumenbrook_hook.exe",
         codex_trust::untrusted, 0, false, 0},
        {"ClaudeHasNoTrust", agent::claude_code, document_for(claude), config_kind::none, 1,
         "C:\\LB\\lumenbrook_hookw.exe", std::nullopt, 0, false, 0},
    };
}

class Check : public ::testing::TestWithParam<check_case> {};

TEST_P(Check, RegistrationsOfTheDocument) {
    const check_case &c = GetParam();
    codex_toml config;
    if (c.config != config_kind::none) {
        // what Codex records for Stop's first handler, as Codex computes it
        const registrations plain = registrations_in(c.who, hooks_json, c.doc, config);
        const event_status &stop = stop_of(plain);
        // Filed under the key as toml_safe leaves it, the form in which a key read from
        // config.toml is kept.
        codex_hook_state &state = config.hook_states[toml_safe(*stop.trust_key)];
        // The hash comes from the first pass, so a match here shows only that the two are
        // compared; whether the hash itself is right is tested in codex_trust_test.cpp. Both
        // optionals are dereferenced unchecked, so a row with a config other than none needs a
        // Codex document with Stop registered.
        state.trusted_hash = c.config == config_kind::other_hash ? "sha256:00" : *stop.trust_hash;
        // The matching hash stays in place, so trust must still read trusted while the handler is
        // switched off.
        if (c.config == config_kind::switched_off) state.enabled = false;
    }
    const registrations r = registrations_in(c.who, hooks_json, c.doc, config);
    // Fatal checks, since the loop below indexes all three lists with the same i.
    ASSERT_EQ(r.events.size(), events_of(c.who).size());
    ASSERT_EQ(r.handlers.size(), r.events.size());
    for (std::size_t i = 0; i < r.events.size(); ++i) {
        EXPECT_EQ(r.events[i].event, events_of(c.who)[i].event);
        EXPECT_EQ(r.handlers[i].is_null(), !r.events[i].registered) << r.events[i].event;
    }
    const event_status &stop = stop_of(r);
    EXPECT_EQ(stop.registered, c.stop_registrations > 0);
    EXPECT_EQ(stop.registrations, c.stop_registrations);
    EXPECT_EQ(stop.program.value_or(""), c.stop_program);
    EXPECT_FALSE(stop.program_present); // the Win32 side looks for it
    EXPECT_EQ(stop.trust, c.stop_trust);
    // Only a registered Codex handler has a trust key; Claude Code's rows and the unregistered one
    // must leave it empty.
    if (c.who == agent::codex && stop.registered) {
        EXPECT_EQ(stop.trust_key, trust_key(hooks_json, "Stop", c.stop_group, 0));
    } else {
        EXPECT_FALSE(stop.trust_key);
    }
    EXPECT_EQ(stop.switched_off_here, c.switched_off);
    EXPECT_EQ(r.notes.size(), c.notes);
}

// The names become part of the test names, so googletest needs them unique and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, Check, ::testing::ValuesIn(check_cases()),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(CannotSee, SaysWhatStatusCannotCheck) {
    for (agent a : {agent::claude_code, agent::codex})
        EXPECT_FALSE(cannot_see(a).empty()) << agent_name(a);
    EXPECT_NE(cannot_see(agent::codex)[0].find(".codex\\config.toml"), std::string::npos);
}

} // namespace

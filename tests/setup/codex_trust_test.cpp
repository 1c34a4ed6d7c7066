// Codex's TOML as status reads it, and Codex's trust of a handler computed as Codex computes
// it: the expected hashes were made independently (Python's json.dumps with sorted keys and no
// blanks, then hashlib.sha256), the format checked against what Codex writes.
#include <gtest/gtest.h>

#include "codex_toml.h"
#include "codex_trust.h"

namespace {

using namespace lumenbrook_setup;

// Covers the path from a hook handler to its trust state. snake_case_event feeds the position key
// that trust_key builds, trust_hash digests the handler, read_codex_toml collects the recorded
// hashes and switches from the config text, and trust_of compares the two sides. Because key and
// hash must equal what Codex wrote byte for byte, the tests compare exact strings. The last tests
// cover faulty TOML, characters the parser cannot take, and the search for older entries.
TEST(SnakeCase, IsCodexsEventName) {
    const std::pair<const char *, const char *> rows[] = {
        {"SessionStart", "session_start"},
        {"UserPromptSubmit", "user_prompt_submit"},
        {"Stop", "stop"},
        {"Interrupt", "interrupt"},
        {"PermissionRequest", "permission_request"},
        {"SessionEnd", "session_end"},
        {"PreToolUse", "pre_tool_use"},
    };
    for (const auto &[event, snake] : rows)
        EXPECT_EQ(snake_case_event(event), snake) << event;
}

// Group and handler are zero-based positions, written in decimal without padding, and the path
// goes in as given: neither its slashes nor its letter case change. Moving a handler to another
// group therefore changes its key.
TEST(TrustKey, IsPathEventGroupHandler) {
    EXPECT_EQ(trust_key("C:\\Users\\ada\\.codex\\hooks.json", "SessionStart", 0, 0),
              "C:\\Users\\ada\\.codex\\hooks.json:session_start:0:0");
    EXPECT_EQ(trust_key("/home/ada/.codex/hooks.json", "PermissionRequest", 3, 12),
              "/home/ada/.codex/hooks.json:permission_request:3:12");
}

// group and handler are JSON text, parsed in the test, so that spellings such as 5E0 or -0.0 reach
// trust_hash as they would from a file.
struct hash_case {
    const char *name, *event, *group, *handler, *want;
};

// Rows that share a hash are the point: key order and the spelling of a number must not change it,
// so the first three rows agree, and so do the three with a zero timeout. The last row uses
// ordinary literals because its \xC3\xA9 has to become real UTF-8 bytes; in a raw string the
// backslashes would stay as text.
const hash_case hash_cases[] = {
    {"ours", "SessionStart", R"({"hooks":[]})",
     R"({"type":"command","command":"C:\\LB\\lumenbrook_hook.exe codex SessionStart","timeout":5})",
     "sha256:3992b518a9d8668b771bc51da2615c3119552368aee12fedbb9454532603e702"},
    {"keys_in_any_order", "SessionStart", R"({"hooks":[]})",
     R"({"timeout":5,"command":"C:\\LB\\lumenbrook_hook.exe codex SessionStart","type":"command"})",
     "sha256:3992b518a9d8668b771bc51da2615c3119552368aee12fedbb9454532603e702"},
    {"timeout_written_with_E", "SessionStart", R"({"hooks":[]})",
     R"({"type":"command","command":"C:\\LB\\lumenbrook_hook.exe codex SessionStart","timeout":5E0})",
     "sha256:3992b518a9d8668b771bc51da2615c3119552368aee12fedbb9454532603e702"},
    // Codex reads a whole timeout back as an integer, a zero of either sign too: still trusted
    {"timeout_zero", "Stop", R"({"hooks":[]})",
     R"({"type":"command","command":"echo Stop","timeout":0})",
     "sha256:f96cebe0dd478813468395904b47bf95f370880105ea833a53f1cc3483877b88"},
    {"timeout_zero_written_0_0", "Stop", R"({"hooks":[]})",
     R"({"type":"command","command":"echo Stop","timeout":0.0})",
     "sha256:f96cebe0dd478813468395904b47bf95f370880105ea833a53f1cc3483877b88"},
    {"timeout_zero_written_minus_0_0", "Stop", R"({"hooks":[]})",
     R"({"type":"command","command":"echo Stop","timeout":-0.0})",
     "sha256:f96cebe0dd478813468395904b47bf95f370880105ea833a53f1cc3483877b88"},
    {"no_timeout_is_600", "Stop", R"({"hooks":[]})", R"({"type":"command","command":"echo Stop"})",
     "sha256:7773e56566e95134864bef4b6cd2d68e86a6321cbd95c91839a8bf57958fd74a"},
    {"matcher_and_async", "PreToolUse", R"({"matcher":"Bash","hooks":[]})",
     R"({"type":"command","command":"x","timeout":7,"async":true})",
     "sha256:67e09bf6258c181c40b2eba4cdb04a1b000bee355ce603f0b3af47d5bfa3477a"},
    {"status_message", "Stop", R"({"hooks":[]})",
     R"({"type":"command","command":"echo Stop","timeout":5,"statusMessage":"Saving"})",
     "sha256:bf74916a5890ce255eee493ed5dbbd3796ec1160456e465b9987b134bde4a3aa"},
    {"non_ascii_command", "SessionEnd", R"({"hooks":[]})",
     "{\"type\":\"command\",\"command\":\"C:\\\\Users\\\\Jos\xC3\xA9\\\\lumenbrook_hook.exe codex "
     "SessionEnd\",\"timeout\":3}",
     "sha256:9eadb870feac78293436b824b652657d7ff084d32adad2ee0bfe9b992ea8a081"},
};

class Hash : public testing::TestWithParam<hash_case> {};

TEST_P(Hash, IsWhatCodexStores) {
    const hash_case &c = GetParam();
    EXPECT_EQ(trust_hash(c.event, json::parse(c.group), json::parse(c.handler)), c.want);
}

// Each row's name ends the test's name, so it must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Table, Hash, testing::ValuesIn(hash_cases),
                         [](const auto &i) { return std::string(i.param.name); });

// Shares the name Hash with the fixture above without a clash, since the table's tests run as
// Table/Hash. Test names must still differ between the two, as both forms generate a class called
// Hash_<name>_Test. Each check changes one input against base.
TEST(Hash, ChangesWithCommandTimeoutEventAndMatcher) {
    const json group = json::parse(R"({"hooks":[]})");
    const json h = json::parse(R"({"type":"command","command":"a","timeout":5})");
    const std::string base = trust_hash("Stop", group, h);
    json other = h;
    other["command"] = "b";
    EXPECT_NE(trust_hash("Stop", group, other), base);
    // Back to the original handler, so that the next difference comes from the timeout alone and
    // not from the command too.
    other = h;
    other["timeout"] = 6;
    EXPECT_NE(trust_hash("Stop", group, other), base);
    EXPECT_NE(trust_hash("SessionEnd", group, h), base);
    // Even the matcher "*" counts: it is not treated like a missing one.
    EXPECT_NE(trust_hash("Stop", json::parse(R"({"matcher":"*","hooks":[]})"), h), base);
}

// toml is the whole config text; the handler asked about is the same for each row, given by key
// and hash below.
struct trust_case {
    const char *name, *toml;
    codex_trust want;
};

// Group 1, handler 0: not the first position, so an entry for stop:0:0 can be told apart from it.
constexpr char key[] = "C:\\Users\\ada\\.codex\\hooks.json:stop:1:0";
constexpr char hash[] = "sha256:7773e56566e95134864bef4b6cd2d68e86a6321cbd95c91839a8bf57958fd74a";

// The first two rows give the same key in both TOML string styles: a basic string needs each
// backslash doubled, a literal one takes it as it is. A matching hash under another position does
// not count, and an entry without a hash is untrusted, not changed, since there is nothing to
// differ from.
const trust_case trust_cases[] = {
    {"trusted",
     "[hooks.state.\"C:\\\\Users\\\\ada\\\\.codex\\\\hooks.json:stop:1:0\"]\n"
     "trusted_hash = \"sha256:7773e56566e95134864bef4b6cd2d68e86a6321cbd95c91839a8bf57958fd74a\"\n",
     codex_trust::trusted},
    {"trusted_literal_key",
     "[hooks.state.'C:\\Users\\ada\\.codex\\hooks.json:stop:1:0']\n"
     "trusted_hash = 'sha256:7773e56566e95134864bef4b6cd2d68e86a6321cbd95c91839a8bf57958fd74a'\n",
     codex_trust::trusted},
    {"changed",
     "[hooks.state.'C:\\Users\\ada\\.codex\\hooks.json:stop:1:0']\ntrusted_hash = 'sha256:00'\n",
     codex_trust::changed},
    {"other_position_only",
     "[hooks.state.'C:\\Users\\ada\\.codex\\hooks.json:stop:0:0']\n"
     "trusted_hash = 'sha256:7773e56566e95134864bef4b6cd2d68e86a6321cbd95c91839a8bf57958fd74a'\n",
     codex_trust::untrusted},
    {"entry_without_hash",
     "[hooks.state.'C:\\Users\\ada\\.codex\\hooks.json:stop:1:0']\n"
     "enabled = true\n",
     codex_trust::untrusted},
    {"no_state", "model = \"o3\"\n", codex_trust::untrusted},
    {"no_file", "", codex_trust::untrusted},
};

class Trust : public testing::TestWithParam<trust_case> {};

TEST_P(Trust, IsReadFromConfigToml) {
    const codex_toml t = read_codex_toml(GetParam().toml);
    ASSERT_TRUE(t.ok) << t.error;
    // Compared by name so that a failure prints words instead of enum values.
    EXPECT_EQ(trust_name(trust_of(t, key, hash)), trust_name(GetParam().want));
}

INSTANTIATE_TEST_SUITE_P(Table, Trust, testing::ValuesIn(trust_cases),
                         [](const auto &i) { return std::string(i.param.name); });

// An empty optional means the config does not say, which is kept apart from an explicit false.
struct toml_case {
    const char *name, *text;
    std::optional<bool> hooks_feature, managed_only;
};

// codex_hooks works as an alias, but loses to hooks when both are set. A value of the wrong type
// counts as not said and is no fault, as the test requires ok for each row.
// allow_managed_hooks_only is read at the top level only: under [hooks] it is ignored. A leading
// byte order mark must not hide the first table.
const toml_case toml_cases[] = {
    {"nothing", "", std::nullopt, std::nullopt},
    {"feature_off", "[features]\nhooks = false\n", false, std::nullopt},
    {"feature_on", "[features]\nhooks = true\n", true, std::nullopt},
    {"dotted_key", "features.hooks = false\n", false, std::nullopt},
    {"old_alias", "[features]\ncodex_hooks = false\n", false, std::nullopt},
    {"canonical_wins", "[features]\nhooks = true\ncodex_hooks = false\n", true, std::nullopt},
    {"not_a_boolean", "[features]\nhooks = \"no\"\n", std::nullopt, std::nullopt},
    {"managed_only", "allow_managed_hooks_only = true\n[features]\nhooks = true\n", true, true},
    {"managed_only_in_a_table", "[hooks]\nallow_managed_hooks_only = true\n", std::nullopt,
     std::nullopt},
    {"byte_order_mark", "\xEF\xBB\xBF[features]\nhooks = false\n", false, std::nullopt},
};

class Toml : public testing::TestWithParam<toml_case> {};

TEST_P(Toml, GivesTheSwitches) {
    const codex_toml t = read_codex_toml(GetParam().text);
    ASSERT_TRUE(t.ok) << t.error;
    EXPECT_EQ(t.hooks_feature, GetParam().hooks_feature);
    EXPECT_EQ(t.allow_managed_hooks_only, GetParam().managed_only);
}

INSTANTIATE_TEST_SUITE_P(Table, Toml, testing::ValuesIn(toml_cases),
                         [](const auto &i) { return std::string(i.param.name); });

// The second header has no lines under it, yet its entry is kept with an empty hash, so size is 2.
// trust_of then sees an entry that was never trusted.
TEST(Toml, StatesKeepEnabledAndHash) {
    const codex_toml t = read_codex_toml("[hooks.state.\"/h/hooks.json:stop:0:0\"]\n"
                                         "trusted_hash = \"sha256:ab\"\nenabled = false\n"
                                         "[hooks.state.\"/h/hooks.json:stop:0:1\"]\n");
    ASSERT_TRUE(t.ok);
    ASSERT_EQ(t.hook_states.size(), 2u);
    EXPECT_EQ(t.hook_states.at("/h/hooks.json:stop:0:0").trusted_hash, "sha256:ab");
    EXPECT_EQ(t.hook_states.at("/h/hooks.json:stop:0:0").enabled, false);
    EXPECT_FALSE(t.hook_states.at("/h/hooks.json:stop:0:1").trusted_hash);
}

TEST(Toml, AFaultIsReportedWithItsPlace) {
    const codex_toml t = read_codex_toml("model = \"o3\"\n[features\nhooks = false\n");
    EXPECT_FALSE(t.ok);
    EXPECT_EQ(t.error.rfind("2:", 0), 0u) << t.error;
    EXPECT_FALSE(t.hooks_feature);
}

// toml++ 3.3 has undefined behaviour on some code points outside strings (found by fuzzing):
// they are read as U+FFFD, so such a text is a fault with its place, and a key with them (a
// user name such as José) still finds its entry.
TEST(Toml, CodePointsTomlppCannotTakeAreReadAsReplacementCharacters) {
    // Most rows sit on the edge of a range: U+0499 is replaced while its neighbour U+049A stays,
    // and U+3000 stays while U+3001 is replaced. The literals are cut after some escapes because
    // \x takes as many hex digits as follow, so "\xA9b" would be read as one number.
    const std::pair<const char *, const char *> rows[] = {
        {"a\xC3\xA9"
         "b",
         "a\xEF\xBF\xBD"
         "b"},                                                    // U+00E9
        {"\xC2\xA0", "\xC2\xA0"},                                 // U+00A0: whitespace it knows
        {"\xD2\x99\xD2\x9A", "\xEF\xBF\xBD\xD2\x9A"},             // U+0499 | U+049A
        {"\xE3\x80\x80\xE3\x80\x81", "\xE3\x80\x80\xEF\xBF\xBD"}, // U+3000 | U+3001
        {"\xEF\xB6\xBF\xEF\xBB\xBF", "\xEF\xBF\xBD\xEF\xBB\xBF"}, // U+FDBF | U+FEFF
        {"\xEF\xAC\xA5\xF0\x9F\x98\x80", "\xEF\xAC\xA5\xF0\x9F\x98\x80"}, // U+FB25, U+1F600
        {"\xC3", "\xC3"},                                                 // cut short: left alone
        {"x = \"\xE3\x80"
         "A\"",
         "x = \"\xE3\x80"
         "A\""}, // a 3-byte lead with one continuation byte: left for the parser to refuse
    };
    for (const auto &[in, want] : rows)
        EXPECT_EQ(toml_safe(in), want) << in;
    // Each text must end as a reported fault. In the first three a replaced character stands
    // outside a string, where TOML allows none; in the last a broken UTF-8 sequence sits inside a
    // string.
    for (const char *bad :
         {"\xEF\xB6\xBF[features]\nhooks = false\n", "[hooks\xD2\x8Cstate]\n", "x\xC3\xA9 = 1\n",
          "x = \"\xE3\x80"
          "A\"\n"}) {
        const codex_toml fault = read_codex_toml(bad);
        EXPECT_FALSE(fault.ok) << bad;
        // The colon shows that a place was given; the line itself is not pinned down.
        EXPECT_NE(fault.error.find(':'), std::string::npos) << fault.error;
    }
    // Hides the file-level key on purpose of this test alone. The raw é in the config is read as
    // U+FFFD, so trust_of has to find the entry although it is asked with the real é.
    const std::string key = "C:\\Users\\Jos\xC3\xA9\\.codex\\hooks.json:stop:0:0";
    const codex_toml t =
        read_codex_toml("[hooks.state.'" + key + "']\ntrusted_hash = 'sha256:ab'\n");
    ASSERT_TRUE(t.ok) << t.error;
    EXPECT_EQ(trust_of(t, key, "sha256:ab"), codex_trust::trusted);
    const codex_toml escaped = read_codex_toml(
        "[hooks.state.\"C:\\\\Users\\\\Jos\\u00e9\\\\.codex\\\\hooks.json:stop:0:0\"]\n"
        "trusted_hash = 'sha256:ab'\n");
    ASSERT_TRUE(escaped.ok) << escaped.error;
    EXPECT_EQ(trust_of(escaped, key, "sha256:ab"), codex_trust::trusted);
    // The match must not become loose: a plain e in place of é is another path.
    EXPECT_EQ(trust_of(escaped, "C:\\Users\\Jose\\.codex\\hooks.json:stop:0:0", "sha256:ab"),
              codex_trust::untrusted);
}

// A search in the raw text for the bare program name, whatever its letter case; no path, extension
// or valid TOML is needed.
TEST(Toml, OlderEntriesAreNoticedInAnyCase) {
    EXPECT_TRUE(mentions_lumenbrook_hook("command = 'C:\\LB\\LUMENBROOK_HOOK.EXE codex Stop'"));
    EXPECT_TRUE(mentions_lumenbrook_hook("lumenbrook_hook"));
    // One letter short must not match, so the whole name is required.
    EXPECT_FALSE(mentions_lumenbrook_hook("lumenbrook_hoo"));
    EXPECT_FALSE(mentions_lumenbrook_hook(""));
}

} // namespace

// lb_find_session_id: the strict scan of the raw hook text.
#include "lumenbrook_hook.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

struct scan_case {
    std::string name;     // test name
    std::string text;     // the text given to the scan (may hold NUL bytes)
    size_t capacity;      // output capacity
    std::string expected; // the id, or "" when none must be found
};

void PrintTo(const scan_case &c, std::ostream *os) {
    *os << c.name;
}

// Texts are built with += only: GCC 12 warns falsely (-Wrestrict) on "literal" + std::string.
std::string cat(std::initializer_list<std::string> parts) {
    std::string s;
    for (const std::string &p : parts)
        s += p;
    return s;
}

std::string member(const std::string &id) {
    return cat({"\"session_id\":\"", id, "\""});
}

std::string alphabet_run(size_t n) {
    static const std::string alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._:";
    std::string s;
    for (size_t i = 0; i < n; ++i)
        s += alphabet[i % alphabet.size()];
    return s;
}

// Filler so that `tail` ends exactly at byte `end` of the text (line breaks not counted).
std::string ending_at(size_t end, const std::string &tail, const std::string &breaks = "") {
    return std::string(end - tail.size(), ' ') + breaks + tail;
}

std::vector<scan_case> cases() {
    const std::string id128 = alphabet_run(128);
    const std::string id129 = alphabet_run(129);
    const std::string claude =
        "{\n  \"session_id\": \"9b2c1f3e-7a44-4c1e-9d5a-0f3c2b1a8e77\",\n"
        "  \"transcript_path\": \"C:\\\\Users\\\\ana\\\\.claude\\\\x.jsonl\",\n"
        "  \"hook_event_name\": \"UserPromptSubmit\"\n}\n";
    return {
        // Layout leniency.
        {"Compact", cat({"{", member("abc"), "}"}), 160, "abc"},
        {"BlanksAroundColon", "{\"session_id\" \t\v\f : \f\v\t \"abc\"}", 160, "abc"},
        {"LineBreaksAroundColon", "\"session_id\"\r\n:\n\r\"abc\"", 160, "abc"},
        {"LineBreakInsideKey", "\"sess\r\nion_id\":\"abc\"", 160, "abc"},
        {"LineBreakInsideValueJoins", "\"session_id\":\"ab\nc\r\"", 160, "abc"},
        {"PrettyPrinted", claude, 160, "9b2c1f3e-7a44-4c1e-9d5a-0f3c2b1a8e77"},
        {"WholeAlphabet", member("AZaz09-._:"), 160, "AZaz09-._:"},
        {"NestedMember", cat({"{\"a\":{\"b\":[{", member("deep"), "}]}}"}), 160, "deep"},
        // Shape between key and value.
        {"OtherByteBeforeColon", "\"session_id\" x:\"abc\"", 160, ""},
        {"OtherByteAfterColon", "\"session_id\": x\"abc\"", 160, ""},
        {"NoColon", "\"session_id\" \"abc\"", 160, ""},
        {"SingleQuotes", "\"session_id\":'abc'", 160, ""},
        {"NumberValue", "\"session_id\":123", 160, ""},
        {"NullValue", "\"session_id\":null", 160, ""},
        {"ObjectValue", "\"session_id\":{\"id\":\"abc\"}", 160, ""},
        {"UnterminatedValue", "\"session_id\":\"abc", 160, ""},
        // Strict alphabet.
        {"EmptyValue", member(""), 160, ""},
        {"BlankInValue", member("ab c"), 160, ""},
        {"TabInValue", member("ab\tc"), 160, ""},
        {"EscapeInValue", "\"session_id\":\"ab\\\"c\"", 160, ""},
        {"BackslashInValue", member("ab\\\\c"), 160, ""},
        {"SlashInValue", member("ab/c"), 160, ""},
        {"PlusInValue", member("ab+c"), 160, ""},
        {"NonAsciiInValue", member("ab\xc3\xa9"), 160, ""},
        {"HighByteInValue", member("ab\x80"), 160, ""},
        {"OtherCaseKey", "\"Session_id\":\"abc\"", 160, ""},
        {"UnquotedKey", "session_id:\"abc\"", 160, ""},
        {"EscapedKeyInsideString", "{\"prompt\":\"\\\"session_id\\\":\\\"abc\\\"\"}", 160, ""},
        // Length.
        {"Exactly128", member(id128), 160, id128},
        {"Exactly129", member(id129), 160, ""},
        {"Long129ThenGood", member(id129) + "," + member("good"), 160, "good"},
        {"LongRunOfAlphabet", member(alphabet_run(5000)), 160, ""},
        // Capacity: the id must be shorter than it.
        {"CapacityEqualsLength", member("abcde"), 5, ""},
        {"CapacityOneMore", member("abcde"), 6, "abcde"},
        {"CapacityOne", member("a"), 1, ""},
        {"CapacityZero", member("a"), 0, ""},
        {"TooLongForCapacityThenShort", member("abcdef") + member("ab"), 4, "ab"},
        {"Capacity129Takes128", member(id128), 129, id128},
        {"Capacity128Refuses128", member(id128), 128, ""},
        // NUL ends the text.
        {"NulBeforeMember", std::string("{\"x\":1}\0", 8) + member("abc"), 160, ""},
        {"NulInsideValue", std::string("\"session_id\":\"ab\0c\"", 20), 160, ""},
        {"MemberBeforeNul", member("abc") + std::string("\0", 1) + member("def"), 160, "abc"},
        // Occurrences in text order.
        {"FailingThenGood", member("bad value") + "," + member("good"), 160, "good"},
        {"FirstGoodWins", member("first") + "," + member("second"), 160, "first"},
        {"NoKey", "{\"id\":\"abc\"}", 160, ""},
        {"EmptyText", "", 160, ""},
        // The 4096-byte cut after line breaks are removed.
        {"EndsAtByte4096", ending_at(4096, member("abc")), 160, "abc"},
        {"EndsAtByte4097", ending_at(4097, member("abc")), 160, ""},
        {"BreaksDoNotCount", ending_at(4096, member("abc"), std::string(300, '\n')), 160, "abc"},
        {"CrLfPairsDoNotCount", ending_at(4096, member("abc"), std::string(150, '\r') + "\n"), 160,
         "abc"},
        {"KeyBeyondCut", std::string(4096, ' ') + member("abc"), 160, ""},
    };
}

class FindSessionId : public ::testing::TestWithParam<scan_case> {};

TEST_P(FindSessionId, GivesTheIdOrLeavesTheBufferUntouched) {
    const scan_case &c = GetParam();
    std::array<char, 300> out;
    out.fill('\x5a');
    ASSERT_LE(c.capacity, out.size());
    const int found = lb_find_session_id(c.text.data(), c.text.size(), out.data(), c.capacity);
    if (c.expected.empty()) {
        EXPECT_EQ(found, 0);
        for (char b : out)
            ASSERT_EQ(b, '\x5a') << "output touched although nothing was found";
    } else {
        ASSERT_EQ(found, 1);
        EXPECT_EQ(std::string(out.data()), c.expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, FindSessionId, ::testing::ValuesIn(cases()),
                         [](const auto &info) { return info.param.name; });

// The length argument bounds the text: bytes behind it are never looked at.
TEST(FindSessionIdLength, BytesBeyondTheLengthAreNotRead) {
    const std::string text = member("abcdef");
    struct row {
        size_t length;        // bytes given
        const char *expected; // "" when none is found
    };
    const row rows[] = {
        {0, ""},
        {12, ""},              // the key only
        {text.size() - 1, ""}, // the closing quote missing
        {text.size(), "abcdef"},
    };
    for (const row &r : rows) {
        char out[160] = "untouched";
        const int found = lb_find_session_id(text.data(), r.length, out, sizeof out);
        EXPECT_EQ(found, r.expected[0] != '\0' ? 1 : 0) << r.length;
        EXPECT_STREQ(out, r.expected[0] != '\0' ? r.expected : "untouched") << r.length;
    }
}

// The input is not changed by the scan (it works on its own copy).
TEST(FindSessionIdInput, TextIsLeftAsItWas) {
    const std::string original = cat({"{\r\n", member("abc"), "\r\n}"});
    std::string text = original;
    char out[160];
    ASSERT_EQ(lb_find_session_id(text.data(), text.size(), out, sizeof out), 1);
    EXPECT_EQ(text, original);
}

} // namespace

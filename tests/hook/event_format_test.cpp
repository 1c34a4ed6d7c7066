// The command-line mapping, the event-URL rule and the exact request bytes.
#include "event_format.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace lumenbrook_hook;

// Compares the hook's formatting functions with expected values: the port read from an event URL,
// the kind and source chosen from the arguments, and the exact bytes of the JSON body and of the
// HTTP request that carries it. Tables of cases feed parameterized tests, so a failing row is
// reported as a test of its own. The URL rows are parsed from embedded text; the others stand in
// the code. The tests share no mutable state, so their order does not matter.
struct url_case {
    int line; // in event_url_cases.txt
    std::string url;
    uint16_t port;    // 0: delivery off
    bool well_formed; // false: the line has no quoted value (url holds the line)
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// url_case. The cut at 60 bytes keeps a very long URL from flooding the report.
void PrintTo(const url_case &c, std::ostream *os) {
    *os << "event_url_cases.txt:" << c.line << " \"" << c.url.substr(0, 60)
        << (c.url.size() > 60 ? "...\"" : "\"") << " (" << c.url.size() << " bytes)";
}

// The table of URL cases that the example endpoint's GDScript passes too (its format is in the
// file's head); the build embeds it as event_url_cases.inc.
std::vector<url_case> url_cases() {
    const std::string text =
#include "event_url_cases.inc"
        ;
    std::vector<url_case> cases;
    int number = 0;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        // A last line without a line break runs to the end of the text; at then becomes size + 1,
        // which ends the loop.
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        // Counted before blank and # lines are skipped, so the reported number matches the file.
        ++number;
        if (line.empty() || line[0] == '#') continue;
        const size_t open = line.find('"');
        const size_t close = line.rfind('"');
        // No quote, a single one (both searches give the same position), or nothing before it
        // where the port belongs. Such a line is kept as a case, so that FromTheUrl fails on it.
        if (open == std::string::npos || close == open || open == 0) {
            cases.push_back({number, line, 0, false});
            continue;
        }
        // For 8080 "abc" open is 5 and close is 9: substr(6, 3) gives abc, and stoi reads 8080,
        // stopping at the blank. stoi throws when the text before the quote does not begin with a
        // number.
        cases.push_back({number, line.substr(open + 1, close - open - 1),
                         static_cast<uint16_t>(std::stoi(line.substr(0, open))), true});
    }
    return cases;
}

// A value that does not fit the hook's 256-byte buffer counts as unset (the table has the
// ports): 255 bytes and a terminator fit.
TEST(EventPortCapacity, TwoHundredFiftyFiveBytesFit) {
    const struct {
        size_t length;
        bool fits;
    } rows[] = {{0, true}, {255, true}, {256, false}, {5000, false}};
    for (const auto &r : rows) {
        SCOPED_TRACE(r.length);
        EXPECT_EQ(event_url_fits(std::string(r.length, '1').c_str()), r.fits);
    }
}

class EventPort : public ::testing::TestWithParam<url_case> {};

TEST_P(EventPort, FromTheUrl) {
    // Has to stop the test here: a malformed line carries port 0, which could match the result for
    // its text and pass.
    ASSERT_TRUE(GetParam().well_formed) << "a line of the table without its port and quoted value";
    EXPECT_EQ(event_port_of(GetParam().url.c_str()), GetParam().port);
}

INSTANTIATE_TEST_SUITE_P(Table, EventPort, ::testing::ValuesIn(url_cases()));

// The URL lumenbrook_setup gives a test start is one the hook reads back as its port.
TEST(EventUrl, FormedForAPortGivesThatPort) {
    // Both ends of the range give the shortest and longest port text. 0 is left out, as it stands
    // for delivery off.
    for (const uint16_t port : {uint16_t(1), uint16_t(8080), default_event_port, uint16_t(65535)}) {
        char url[event_url_capacity];
        const int n = format_event_url(url, port);
        EXPECT_EQ(n, int(strlen(url)));
        EXPECT_EQ(event_port_of(url), port) << url;
    }
    char url[event_url_capacity];
    format_event_url(url, 8080);
    // The round trip above would still pass if both functions agreed on some other form of the
    // URL; this pins the text.
    EXPECT_STREQ(url, "http://127.0.0.1:8080/event");
}

struct event_case {
    std::vector<const char *> args; // arguments after the program name
    const char *kind;               // nullptr: no event
    const char *source;
};

// The quotes make an empty argument and the trailing blank of "Stop " visible in a report.
void PrintTo(const event_case &c, std::ostream *os) {
    for (const char *a : c.args)
        *os << '"' << a << "\" ";
}

// The rows demand an exact, case-sensitive match. A first argument of codex selects the Codex
// names and the event is the argument after it: {"codex", "Stop"} gives turn_end from codex, while
// {"Stop", "codex"} is a Claude Code Stop.
std::vector<event_case> event_cases() {
    return {
        // Negative forms.
        {{}, nullptr, nullptr},
        {{"codex"}, nullptr, nullptr},
        {{""}, nullptr, nullptr},
        {{"codex", ""}, nullptr, nullptr},
        {{"stop"}, nullptr, nullptr},
        {{"STOP"}, nullptr, nullptr},
        {{"userPromptSubmit"}, nullptr, nullptr},
        {{"Stop "}, nullptr, nullptr},
        {{"Codex", "Stop"}, nullptr, nullptr},
        {{"CODEX", "Stop"}, nullptr, nullptr},
        {{"codex", "stop"}, nullptr, nullptr},
        {{"Interrupt"}, nullptr, nullptr}, // Codex-only names, Claude Code form
        {{"PermissionRequest"}, nullptr, nullptr},
        {{"codex", "PostToolUse"}, nullptr, nullptr}, // Claude Code-only names after "codex"
        {{"codex", "PostToolUseFailure"}, nullptr, nullptr},
        {{"codex", "StopFailure"}, nullptr, nullptr},
        {{"codex", "Notification"}, nullptr, nullptr},
        {{"codex", "codex"}, nullptr, nullptr},
        {{"Stop", "codex"}, "turn_end", "claude_code"}, // extra arguments are ignored
        {{"codex", "Stop", "extra", "more"}, "turn_end", "codex"},
        {{"Notification", "x", "y"}, "needs_input", "claude_code"},
        // Every event of both agents.
        {{"SessionStart"}, "session_start", "claude_code"},
        {{"UserPromptSubmit"}, "turn_start", "claude_code"},
        {{"PostToolUse"}, "still_busy", "claude_code"},
        {{"Stop"}, "turn_end", "claude_code"},
        {{"StopFailure"}, "turn_end", "claude_code"},
        {{"PostToolUseFailure"}, "tool_fail", "claude_code"},
        {{"Notification"}, "needs_input", "claude_code"},
        {{"SessionEnd"}, "session_end", "claude_code"},
        {{"codex", "SessionStart"}, "session_start", "codex"},
        {{"codex", "UserPromptSubmit"}, "turn_start", "codex"},
        {{"codex", "Stop"}, "turn_end", "codex"},
        {{"codex", "Interrupt"}, "turn_end", "codex"},
        {{"codex", "PermissionRequest"}, "needs_input", "codex"},
        {{"codex", "SessionEnd"}, "session_end", "codex"},
    };
}

class ChooseEvent : public ::testing::TestWithParam<event_case> {};

TEST_P(ChooseEvent, KindAndSource) {
    const event_case &c = GetParam();
    // Preset to text no row expects, so returning true without filling both fields fails.
    event_choice out{"untouched", "untouched"};
    // For the row without arguments the count is 0 and data() may be null, so the array must not
    // be read then.
    const bool ok = choose_event(c.args.size(), c.args.data(), &out);
    if (c.kind == nullptr) {
        EXPECT_FALSE(ok);
        return;
    }
    ASSERT_TRUE(ok);
    EXPECT_STREQ(out.kind, c.kind);
    EXPECT_STREQ(out.source, c.source);
}

INSTANTIATE_TEST_SUITE_P(Table, ChooseEvent, ::testing::ValuesIn(event_cases()));

// The two tables, row for row, as the agents' events are named.
TEST(EventMaps, RowsInOrder) {
    const std::vector<std::pair<std::string, std::string>> claude = {
        {"SessionStart", "session_start"}, {"UserPromptSubmit", "turn_start"},
        {"PostToolUse", "still_busy"},     {"Stop", "turn_end"},
        {"StopFailure", "turn_end"},       {"PostToolUseFailure", "tool_fail"},
        {"Notification", "needs_input"},   {"SessionEnd", "session_end"},
    };
    const std::vector<std::pair<std::string, std::string>> codex_rows = {
        {"SessionStart", "session_start"},
        {"UserPromptSubmit", "turn_start"},
        {"Stop", "turn_end"},
        {"Interrupt", "turn_end"},
        {"PermissionRequest", "needs_input"},
        {"SessionEnd", "session_end"},
    };
    // Stops on a size mismatch: the loop runs to the expected count and would read past a shorter
    // map.
    ASSERT_EQ(std::size(claude_code::map), claude.size());
    for (size_t i = 0; i < claude.size(); ++i) {
        EXPECT_EQ(claude_code::map[i].name, claude[i].first);
        EXPECT_EQ(claude_code::map[i].kind, claude[i].second);
    }
    ASSERT_EQ(std::size(codex::map), codex_rows.size());
    for (size_t i = 0; i < codex_rows.size(); ++i) {
        EXPECT_EQ(codex::map[i].name, codex_rows[i].first);
        EXPECT_EQ(codex::map[i].kind, codex_rows[i].second);
    }
}

struct body_case {
    const char *kind;
    const char *source;
    const char *hash;
    int64_t ts;
    const char *body;
};

// The bytes are fixed: no blanks, this member order, ts as a bare number. INT64_MIN is the longest
// ts, 20 characters with its sign.
constexpr body_case body_cases[] = {
    {"turn_start", "claude_code", "0123456789abcdef", 1766275200,
     R"({"kind":"turn_start","source":"claude_code","session_hash":"0123456789abcdef","ts":1766275200})"},
    {"session_end", "codex", "ffffffffffffffff", 0,
     R"({"kind":"session_end","source":"codex","session_hash":"ffffffffffffffff","ts":0})"},
    {"needs_input", "claude_code", "0000000000000000", -1,
     R"({"kind":"needs_input","source":"claude_code","session_hash":"0000000000000000","ts":-1})"},
    {"session_start", "claude_code", "a1b2c3d4e5f60718", INT64_MIN,
     R"({"kind":"session_start","source":"claude_code","session_hash":"a1b2c3d4e5f60718","ts":-9223372036854775808})"},
};

class FormatBody : public ::testing::TestWithParam<body_case> {};

TEST_P(FormatBody, ExactBytes) {
    const body_case &c = GetParam();
    char out[body_capacity];
    const int n = format_body(out, c.kind, c.source, c.hash, c.ts);
    EXPECT_EQ(std::string(out), c.body);
    // The returned length has to leave out the terminator.
    EXPECT_EQ(n, int(std::strlen(c.body)));
}

INSTANTIATE_TEST_SUITE_P(Table, FormatBody, ::testing::ValuesIn(body_cases));

struct request_case {
    uint16_t port;
    const char *request; // the whole request for the body below
};

// 77 bytes, the Content-Length in the rows below. They repeat this text, so a change here means
// changing them and that number too.
constexpr char request_body[] =
    R"({"kind":"turn_end","source":"codex","session_hash":"0123456789abcdef","ts":1})";

// Only the port varies, from one digit to five, and it appears in the Host header alone. An empty
// line separates headers and body.
constexpr request_case request_cases[] = {
    {47474, "POST /event HTTP/1.1\r\nHost: 127.0.0.1:47474\r\nContent-Type: application/json\r\n"
            "Content-Length: 77\r\nConnection: close\r\n\r\n"
            R"({"kind":"turn_end","source":"codex","session_hash":"0123456789abcdef","ts":1})"},
    {8080, "POST /event HTTP/1.1\r\nHost: 127.0.0.1:8080\r\nContent-Type: application/json\r\n"
           "Content-Length: 77\r\nConnection: close\r\n\r\n"
           R"({"kind":"turn_end","source":"codex","session_hash":"0123456789abcdef","ts":1})"},
    {1, "POST /event HTTP/1.1\r\nHost: 127.0.0.1:1\r\nContent-Type: application/json\r\n"
        "Content-Length: 77\r\nConnection: close\r\n\r\n"
        R"({"kind":"turn_end","source":"codex","session_hash":"0123456789abcdef","ts":1})"},
    {65535, "POST /event HTTP/1.1\r\nHost: 127.0.0.1:65535\r\nContent-Type: application/json\r\n"
            "Content-Length: 77\r\nConnection: close\r\n\r\n"
            R"({"kind":"turn_end","source":"codex","session_hash":"0123456789abcdef","ts":1})"},
};

class FormatRequest : public ::testing::TestWithParam<request_case> {};

TEST_P(FormatRequest, ExactBytes) {
    char out[request_capacity];
    const int n = format_request(out, GetParam().port, request_body);
    EXPECT_EQ(std::string(out), GetParam().request);
    EXPECT_EQ(n, int(std::strlen(GetParam().request)));
}

INSTANTIATE_TEST_SUITE_P(Table, FormatRequest, ::testing::ValuesIn(request_cases));

// The longest body and request the program can form fit their buffers with room to spare.
TEST(FormatLimits, LongestBodyAndRequestFit) {
    char body[body_capacity];
    // The longest kind and source from the tables above, with the longest ts, make a body of 107
    // bytes.
    const int b = format_body(body, "session_start", "claude_code", "0123456789abcdef", INT64_MIN);
    // Rules out -1, which would satisfy the upper limit, before the body is used below.
    ASSERT_GT(b, 0);
    EXPECT_LE(b, 120);
    char request[request_capacity];
    // The headers take 119 bytes with a five-digit port and a three-digit Content-Length; with the
    // body that is 226.
    const int r = format_request(request, 65535, body);
    ASSERT_GT(r, 0);
    EXPECT_LE(r, 240);
}

// Output that does not fit is reported as -1, not as a cut length. One argument alone is oversized
// in each call.
TEST(FormatLimits, TooLongGivesMinusOne) {
    const std::string kind(300, 'k');
    char body[body_capacity];
    EXPECT_EQ(format_body(body, kind.c_str(), "codex", "0123456789abcdef", 0), -1);
    const std::string big(1100, 'b');
    char request[request_capacity];
    EXPECT_EQ(format_request(request, 1, big.c_str()), -1);
}

} // namespace

// The command-line mapping, the event-URL rule and the exact request bytes.
#include "event_format.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace lumenbrook_hook;

struct url_case {
    const char *url;
    uint16_t port; // 0: delivery off
};

void PrintTo(const url_case &c, std::ostream *os) {
    *os << '"' << c.url << '"';
}

constexpr url_case url_cases[] = {
    {"", 47474},                             // unset or empty
    {"http://127.0.0.1:47474/event", 47474}, // the default, written out
    {"http://127.0.0.1:8080/event", 8080},
    {"http://127.0.0.1:1/event", 1},          // lowest port
    {"http://127.0.0.1:65535/event", 65535},  // highest port
    {"http://127.0.0.1:065535/event", 65535}, // leading zero within six digits
    {"http://127.0.0.1:000001/event", 1},
    {"http://127.0.0.1:0/event", 0}, // port 0
    {"http://127.0.0.1:000000/event", 0},
    {"http://127.0.0.1:65536/event", 0}, // above 65535
    {"http://127.0.0.1:99999/event", 0},
    {"http://127.0.0.1:999999/event", 0},
    {"http://127.0.0.1:0000001/event", 0}, // a seventh digit
    {"http://127.0.0.1:0065535/event", 0},
    {"http://127.0.0.1:/event", 0}, // no digit
    {"http://127.0.0.1:", 0},
    {"http://127.0.0.1:+80/event", 0},
    {"http://127.0.0.1: 80/event", 0},
    {"http://127.0.0.1:-1/event", 0},
    {"http://localhost:47474/event", 0}, // another host
    {"http://127.0.0.2:47474/event", 0},
    {"http://[::1]:47474/event", 0},
    {"https://127.0.0.1:47474/event", 0}, // another scheme
    {"HTTP://127.0.0.1:47474/event", 0},  // another letter case in the prefix
    {"Http://127.0.0.1:47474/event", 0},
    {"http://127.0.0.1:47474/Event", 0}, // another path
    {"http://127.0.0.1:47474/events", 0},
    {"http://127.0.0.1:47474/", 0},
    {"http://127.0.0.1:47474", 0},
    {"http://127.0.0.1:47474/event/", 0},    // trailing slash
    {"http://127.0.0.1:47474/event?x=1", 0}, // query
    {"http://127.0.0.1:47474/event#top", 0},
    {"http://127.0.0.1:47474/event ", 0}, // trailing blank
    {" http://127.0.0.1:47474/event", 0}, // leading blank
    {"http://127.0.0.1", 0},
    {"47474", 0},
};

// A value that does not fit the hook's 256-byte buffer counts as unset, whatever it says.
struct long_url_case {
    std::string url;
    bool fits;
    uint16_t port;
};

const std::string url_255 = "http://127.0.0.1:8080/event" + std::string(255 - 27, ' ');
const long_url_case long_url_cases[] = {
    {"", true, 47474},
    {url_255, true, 0}, // taken, and refused by the form
    {url_255 + " ", false, 47474},
    {"http://127.0.0.1:" + std::string(255 - 17 - 7, '0') + "1/event", true, 0}, // 7+ digits
    {"http://127.0.0.1:" + std::string(256 - 17 - 7, '0') + "1/event", false, 47474},
    {std::string(5000, 'x'), false, 47474},
};

TEST(EventPortCapacity, LongValuesCountAsUnset) {
    for (const long_url_case &c : long_url_cases) {
        SCOPED_TRACE(c.url.size());
        EXPECT_EQ(event_url_fits(c.url.c_str()), c.fits);
        EXPECT_EQ(event_port_of(c.url.c_str()), c.port);
    }
}

class EventPort : public ::testing::TestWithParam<url_case> {};

TEST_P(EventPort, FromTheUrl) {
    EXPECT_EQ(event_port_of(GetParam().url), GetParam().port) << GetParam().url;
}

INSTANTIATE_TEST_SUITE_P(Table, EventPort, ::testing::ValuesIn(url_cases));

// The URL lumenbrook_setup gives a test start is one the hook reads back as its port.
TEST(EventUrl, FormedForAPortGivesThatPort) {
    for (const uint16_t port : {uint16_t(1), uint16_t(8080), default_event_port, uint16_t(65535)}) {
        char url[event_url_capacity];
        const int n = format_event_url(url, port);
        EXPECT_EQ(n, int(strlen(url)));
        EXPECT_EQ(event_port_of(url), port) << url;
    }
    char url[event_url_capacity];
    format_event_url(url, 8080);
    EXPECT_STREQ(url, "http://127.0.0.1:8080/event");
}

struct event_case {
    std::vector<const char *> args; // arguments after the program name
    const char *kind;               // nullptr: no event
    const char *source;
};

void PrintTo(const event_case &c, std::ostream *os) {
    for (const char *a : c.args)
        *os << '"' << a << "\" ";
}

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
    event_choice out{"untouched", "untouched"};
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
    EXPECT_EQ(n, int(std::strlen(c.body)));
}

INSTANTIATE_TEST_SUITE_P(Table, FormatBody, ::testing::ValuesIn(body_cases));

struct request_case {
    uint16_t port;
    const char *request; // the whole request for the body below
};

constexpr char request_body[] =
    R"({"kind":"turn_end","source":"codex","session_hash":"0123456789abcdef","ts":1})";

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
    const int b = format_body(body, "session_start", "claude_code", "0123456789abcdef", INT64_MIN);
    ASSERT_GT(b, 0);
    EXPECT_LE(b, 120);
    char request[request_capacity];
    const int r = format_request(request, 65535, body);
    ASSERT_GT(r, 0);
    EXPECT_LE(r, 240);
}

TEST(FormatLimits, TooLongGivesMinusOne) {
    const std::string kind(300, 'k');
    char body[body_capacity];
    EXPECT_EQ(format_body(body, kind.c_str(), "codex", "0123456789abcdef", 0), -1);
    const std::string big(1100, 'b');
    char request[request_capacity];
    EXPECT_EQ(format_request(request, 1, big.c_str()), -1);
}

} // namespace

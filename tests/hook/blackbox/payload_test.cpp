// Hook inputs as the agents write them, the request bytes, the session hash and the event URL.
#include "harness.h"

#include <gtest/gtest.h>

namespace hook_test {
namespace {

// A fixed id, so the expected hash of a run differs from another run's only through the salt.
constexpr char uuid[] = "9b2c1f3e-7a44-4c1e-9d5a-0f3c2b1a8e77";

// Puts '\r' before each '\n' and copies the rest, so "a\nb" (3 bytes) becomes "a\r\nb" (4 bytes).
// The text must hold bare newlines: an existing "\r\n" would turn into "\r\r\n".
std::string crlf(const std::string &text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// A PostToolUse input with a large tool_response; the session id first or last.
bytes post_tool_use(bool id_first, size_t response_size) {
    std::string response;
    // Whole lines are added until the size is reached, so the response may run over by less than
    // one line. The doubled escapes leave backslash pairs and a backslash with an n in the bytes,
    // which keeps the JSON string valid and on one line.
    while (response.size() < response_size)
        response += "line of tool output with a path C:\\\\work\\\\demo\\\\src\\\\lib.rs\\n";
    const std::string id_member = std::string("  \"session_id\": \"") + uuid + "\",\n";
    std::string text = "{\n";
    if (id_first) text += id_member;
    text += "  \"hook_event_name\": \"PostToolUse\",\n"
            "  \"tool_name\": \"Bash\",\n"
            "  \"tool_input\": {\"command\": \"cargo test\"},\n"
            "  \"tool_response\": {\"stdout\": \"" +
            response + "\", \"stderr\": \"\"}";
    // The last member of an object takes no trailing comma, so the final ",\n" of id_member is cut
    // off and one is put in front of it instead. With a 40000-byte response the id then starts far
    // beyond byte 4096.
    if (!id_first) text += ",\n" + id_member.substr(0, id_member.size() - 2);
    return text + "\n}\n";
}

struct payload_case {
    const char *name;
    std::vector<std::wstring> args;
    bytes input;
    const char *id; // nullptr: nothing is posted
};

void PrintTo(const payload_case &c, std::ostream *os) {
    *os << c.name;
}

// The id is expected by its place in the bytes, not by JSON structure: the nested "inner" comes
// before "outer" and wins. NotJson gives its length, 10, because the literal has a zero byte at
// index 1 and would otherwise be cut to one byte.
std::vector<payload_case> payload_cases() {
    const std::string codex = codex_input(uuid, "Stop");
    return {
        {"ClaudePrettyPrinted",
         {L"UserPromptSubmit"},
         claude_input(uuid, "UserPromptSubmit"),
         uuid},
        {"ClaudeCrLf", {L"Stop"}, crlf(claude_input(uuid)), uuid},
        {"CodexOneLineNoNewline", {L"codex", L"Stop"}, codex, uuid},
        {"WindowsPathsBeforeId",
         {L"SessionStart"},
         "{\"cwd\":\"C:\\\\Users\\\\ana\\\\My Projects\\\\x\",\"transcript_path\":"
         "\"\\\\\\\\server\\\\share\\\\t.jsonl\",\"session_id\":\"s-1\"}",
         "s-1"},
        {"CodexIdWithColonsAndDots",
         {L"codex", L"SessionEnd"},
         codex_input("thread:0198.a1_b-2", "SessionEnd"),
         "thread:0198.a1_b-2"},
        {"PostToolUseLargeIdFirst", {L"PostToolUse"}, post_tool_use(true, 40000), uuid},
        {"PostToolUseLargeIdAfter4096", {L"PostToolUse"}, post_tool_use(false, 40000), nullptr},
        {"NestedIdInToolInputFirst",
         {L"PostToolUse"},
         "{\"tool_input\":{\"session_id\":\"inner\"},\"session_id\":\"outer\"}",
         "inner"},
        {"IdNotAString", {L"Stop"}, "{\"session_id\":12345}", nullptr},
        {"IdWithBlank", {L"Stop"}, "{\"session_id\":\"a b\"}", nullptr},
        {"EmptyInput", {L"Stop"}, "", nullptr},
        {"NotJson", {L"Stop"}, bytes("\x1a\x00\xff binary", 10), nullptr},
        {"CtrlZBeforeId", {L"Stop"}, "\x1a{\"session_id\":\"after-ctrl-z\"}", "after-ctrl-z"},
    };
}

class Payloads : public ::testing::TestWithParam<payload_case> {};

TEST_P(Payloads, PostedOnlyWithAUsableIdInTheFirst4096Bytes) {
    const payload_case &c = GetParam();
    temp_dir dir;
    const served_run r = run_served(plan_for(c.args, c.input, dir / L"home"));
    // Without a usable id the run must stop before the salt step too. temp_dir makes only its own
    // directory, so a home that exists here was made by the hook.
    if (c.id == nullptr) {
        EXPECT_EQ(r.conns.size(), 0u);
        EXPECT_FALSE(exists(dir / L"home"));
        return;
    }
    const std::optional<posted_event> event = r.event();
    ASSERT_TRUE(event);
    // The hook makes the salt itself in this fresh home, so the expected hash can be worked out
    // only after the run, from the file it left.
    const std::optional<bytes> salt = read_whole_file(dir / L"home\\salt");
    ASSERT_TRUE(salt);
    EXPECT_EQ(salt->size(), 32u);
    EXPECT_EQ(event->session_hash, expected_hash(*salt, c.id));
}

// Stdin from a file (as in "hook Stop < input.json"): in the runtime's text mode a Ctrl-Z byte
// would end a file's input; the program reads its stdin in binary mode, so it does not.
TEST(PayloadsFromFile, BinaryModeKeepsCtrlZAndCarriageReturns) {
    temp_dir dir;
    // The 0x1A byte stands before the session id. A reader that took it for the end of the file
    // would find no id, and the check for an event below would fail.
    run_plan plan = plan_for(
        {L"Stop"}, "{\"note\":\"a\x1a\r\n\",\r\n\"session_id\":\"after-ctrl-z\"}", dir / L"home");
    plan.stdin_file = dir / L"input.json";
    const std::optional<posted_event> event = run_served(plan).event();
    ASSERT_TRUE(event);
    const std::optional<bytes> salt = read_whole_file(dir / L"home\\salt");
    ASSERT_TRUE(salt);
    EXPECT_EQ(event->session_hash, expected_hash(*salt, "after-ctrl-z"));
}

// The case name becomes the end of the test name, as in Table/Payloads.(test)/EmptyInput.
// GoogleTest wants these names unique and made of letters, digits and underscores, so a new case
// needs such a name.
INSTANTIATE_TEST_SUITE_P(Table, Payloads, ::testing::ValuesIn(payload_cases()),
                         [](const auto &info) { return std::string(info.param.name); });

// What LUMENBROOK_EVENT_URL does to delivery, with a listener of the test's own on the port.
struct url_case {
    const char *name;
    // A function rather than a string, because the port is known only once the listener is up. The
    // lambdas in the table capture nothing, which lets them convert to this pointer type.
    std::wstring (*url)(uint16_t port);
    bool delivered;
};

void PrintTo(const url_case &c, std::ostream *os) {
    *os << c.name;
}

std::wstring plain(uint16_t p) {
    return L"http://127.0.0.1:" + std::to_wstring(p) + L"/event";
}

// The URLs that turn delivery off still carry the listener's real port, so a parser that was too
// lenient would connect and be counted.
const url_case url_cases[] = {
    {"Plain", plain, true},
    {"LeadingZero",
     [](uint16_t p) { return L"http://127.0.0.1:0" + std::to_wstring(p) + L"/event"; }, true},
    {"TrailingSlash", [](uint16_t p) { return plain(p) + L"/"; }, false},
    {"Query", [](uint16_t p) { return plain(p) + L"?x=1"; }, false},
    {"NoPath", [](uint16_t p) { return L"http://127.0.0.1:" + std::to_wstring(p); }, false},
    {"HostByName", [](uint16_t p) { return L"http://localhost:" + std::to_wstring(p) + L"/event"; },
     false},
    {"UpperCaseScheme",
     [](uint16_t p) { return L"HTTP://127.0.0.1:" + std::to_wstring(p) + L"/event"; }, false},
    {"OtherScheme",
     [](uint16_t p) { return L"https://127.0.0.1:" + std::to_wstring(p) + L"/event"; }, false},
    {"SevenDigits",
     [](uint16_t p) {
         // Zeros fill the port up to seven digits: 50123 becomes 0050123. A uint16_t has at most
         // five digits, so the count of zeros cannot go below zero.
         return L"http://127.0.0.1:" + std::wstring(7 - std::to_wstring(p).size(), L'0') +
                std::to_wstring(p) + L"/event";
     },
     false},
    // 255 bytes: taken as it is, and not of the accepted form.
    {"Exactly255Bytes",
     [](uint16_t p) {
         // With a five-digit port u has 29 characters here, so 226 x's bring it to 255, the
         // longest value that is not treated as oversized.
         std::wstring u = plain(p) + L"?";
         return u + std::wstring(255 - u.size(), L'x');
     },
     false},
};

class EventUrl : public ::testing::TestWithParam<url_case> {};

// Delivery off still makes the salt and computes the hash; it only opens no connection.
TEST_P(EventUrl, DeliveredOrOff) {
    const url_case &c = GetParam();
    temp_dir dir;
    const served_run r = run_served(plan_for({L"Stop"}, claude_input(uuid), dir / L"home"),
                                    server_mode::answer_and_close, c.url);
    const std::optional<bytes> salt = read_whole_file(dir / L"home\\salt");
    ASSERT_TRUE(salt) << "the salt is made whether or not the event is delivered";
    EXPECT_EQ(salt->size(), 32u);
    // With delivery off there is no request to take a hash from; the case ends once no connection
    // is seen.
    if (!c.delivered) {
        EXPECT_EQ(r.conns.size(), 0u);
        return;
    }
    const std::optional<posted_event> event = r.event();
    ASSERT_TRUE(event);
    EXPECT_EQ(event->session_hash, expected_hash(*salt, uuid));
}

INSTANTIATE_TEST_SUITE_P(Table, EventUrl, ::testing::ValuesIn(url_cases),
                         [](const auto &info) { return std::string(info.param.name); });

// Unset, empty or oversized (256 bytes or more) LUMENBROOK_EVENT_URL: the default port 47474.
// Needs that port for itself (CTest runs these one at a time); skipped when it is taken.
struct default_case {
    const char *name;
    // An empty optional stands for a variable that is unset, L"" for one that is set to nothing.
    // The port passed in is that of a second listener, not 47474.
    std::optional<std::wstring> (*url)(uint16_t other_port);
};

void PrintTo(const default_case &c, std::ostream *os) {
    *os << c.name;
}

const default_case default_cases[] = {
    {"Unset", [](uint16_t) { return std::optional<std::wstring>(); }},
    {"Empty", [](uint16_t) { return std::optional<std::wstring>(L""); }},
    {"Exactly256Bytes",
     [](uint16_t p) {
         // One byte more than the Exactly255Bytes case: 29 characters and 227 x's for a five-digit
         // port. That byte moves the result from delivery off to the default port.
         std::wstring u = plain(p) + L"?";
         return std::optional<std::wstring>(u + std::wstring(256 - u.size(), L'x'));
     }},
    {"Long",
     [](uint16_t p) { return std::optional<std::wstring>(plain(p) + std::wstring(2000, L'x')); }},
};

class DefaultPort : public ::testing::TestWithParam<default_case> {};

TEST_P(DefaultPort, Is47474) {
    listener fixed(server_mode::answer_and_close, 47474);
    if (!fixed.ok()) GTEST_SKIP() << "port 47474 is in use on this machine";
    // Listens on the port that the oversized values name, so a hook that used such a value after
    // all would be seen here.
    listener other;
    temp_dir dir;
    // The plan is filled in by hand and run with run_hook because this test holds two listeners
    // and may have to leave the URL unset.
    run_plan plan;
    plan.args = {L"codex", L"UserPromptSubmit"};
    plan.env = {{L"LUMENBROOK_HOME", dir / L"home"},
                {L"LUMENBROOK_EVENT_URL", GetParam().url(other.port())}};
    plan.input = codex_input(uuid, "UserPromptSubmit");
    plan.pad_to_one_mib = false;
    const run_result run = run_hook(plan);
    const std::vector<connection> conns = fixed.finish();
    // Both listeners are checked: the event must reach 47474 and nothing may reach the port from
    // the variable.
    EXPECT_EQ(other.finish().size(), 0u);
    expect_quiet_exit(run, plan.input.size());
    const std::optional<posted_event> event = single_event(conns, 47474, run);
    ASSERT_TRUE(event);
    EXPECT_EQ(event->kind, "turn_start");
    EXPECT_EQ(event->source, "codex");
}

INSTANTIATE_TEST_SUITE_P(Table, DefaultPort, ::testing::ValuesIn(default_cases),
                         [](const auto &info) { return std::string(info.param.name); });

// The same salt and id give the same hash on every run; another id gives another one.
TEST(SessionHash, StableAcrossRunsAndPerId) {
    temp_dir dir;
    // All calls share one home, so the first makes the salt and the later ones reuse it. A lost
    // event comes back as an empty string, since the ASSERT macros work only in functions that
    // return void.
    auto post = [&](const std::string &id) {
        const std::optional<posted_event> event =
            run_served(plan_for({L"Stop"}, claude_input(id), dir / L"home")).event();
        return event ? event->session_hash : std::string();
    };
    const std::string first = post("id-one");
    const std::string again = post("id-one");
    // Differs from "id-one" in the last character alone, so a hash that left out the end of the id
    // would be caught.
    const std::string other = post("id-onf");
    // Read after all three runs: had a later run replaced the salt, the first hash would no longer
    // match it.
    const std::optional<bytes> salt = read_whole_file(dir / L"home\\salt");
    ASSERT_TRUE(salt);
    EXPECT_EQ(first, expected_hash(*salt, "id-one"));
    EXPECT_EQ(again, first);
    EXPECT_EQ(other, expected_hash(*salt, "id-onf"));
    EXPECT_NE(other, first);
}

} // namespace
} // namespace hook_test

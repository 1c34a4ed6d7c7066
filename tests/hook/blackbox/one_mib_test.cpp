// Every kind of run, success or failure, reads a 1 MiB stdin to its end: the writer never
// blocks for good and never sees a broken pipe.
#include "harness.h"

#include <gtest/gtest.h>

namespace hook_test {
namespace {

constexpr char id[] = "mib-case-2";

struct mib_case {
    const char *name;
    std::vector<std::wstring> args;
    bytes head;          // the start of the 1 MiB input
    const wchar_t *home; // LUMENBROOK_HOME below the temporary directory
    server_mode mode;
    bool (*url_ok)(); // false: an event URL that turns delivery off
};

void PrintTo(const mib_case &c, std::ostream *os) {
    *os << c.name;
}

bool yes() {
    return true;
}
bool no() {
    return false;
}

const mib_case mib_cases[] = {
    {"Delivered", {L"Stop"}, claude_input(id), L"home", server_mode::answer_and_close, yes},
    {"CodexDelivered",
     {L"codex", L"Stop"},
     codex_input(id),
     L"home",
     server_mode::answer_and_close,
     yes},
    {"NoArgument", {}, claude_input(id), L"home", server_mode::answer_and_close, yes},
    {"UnknownEvent", {L"Start"}, claude_input(id), L"home", server_mode::answer_and_close, yes},
    {"NoSessionId",
     {L"Stop"},
     "{\"hook_event_name\":\"Stop\"}",
     L"home",
     server_mode::answer_and_close,
     yes},
    {"IdBeyond4096",
     {L"Stop"},
     std::string(5000, ' ') + "\"session_id\":\"late\"",
     L"home",
     server_mode::answer_and_close,
     yes},
    {"DeliveryOff", {L"Stop"}, claude_input(id), L"home", server_mode::answer_and_close, no},
    {"NoDataHome",
     {L"Stop"},
     claude_input(id),
     L"missing\\home",
     server_mode::answer_and_close,
     yes},
    {"NoListener", {L"Stop"}, claude_input(id), L"home", server_mode::refuse, yes},
    {"NeverAnswers", {L"Stop"}, claude_input(id), L"home", server_mode::never_answer, yes},
};

class OneMiBInput : public ::testing::TestWithParam<mib_case> {};

TEST_P(OneMiBInput, ReadToTheEnd) {
    const mib_case &c = GetParam();
    temp_dir t;
    run_plan plan = plan_for(c.args, c.head, t / c.home);
    plan.pad_to_one_mib = true;
    const served_run r = run_served(plan, c.mode, c.url_ok() ? nullptr : delivery_off);
    // Reading 1 MiB may use up the 200 ms deadline under Wine, so an event may be lost; one
    // that arrives is whole and correct.
    EXPECT_LE(r.conns.size(), 1u);
    for (const connection &conn : r.conns) {
        if (conn.request.empty()) continue;
        std::string why;
        const std::optional<posted_event> e = parse_request(conn.request, r.port, &why);
        ASSERT_TRUE(e) << why;
        const std::optional<bytes> salt = read_whole_file(t / L"home\\salt");
        ASSERT_TRUE(salt);
        EXPECT_EQ(e->session_hash, expected_hash(*salt, id));
    }
}

INSTANTIATE_TEST_SUITE_P(Table, OneMiBInput, ::testing::ValuesIn(mib_cases),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
} // namespace hook_test

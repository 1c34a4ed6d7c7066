// Delivery against endpoints that misbehave: every run ends quietly, bounded by its deadline.
#include "harness.h"

#include <gtest/gtest.h>

namespace hook_test {
namespace {

constexpr char id[] = "net-case-3";

struct fault_case {
    const char *name;
    server_mode mode;
    bool request_arrives; // the whole request reaches the endpoint
};

void PrintTo(const fault_case &c, std::ostream *os) {
    *os << c.name;
}

const fault_case fault_cases[] = {
    {"NoListener", server_mode::refuse, false},
    {"NeverAccepts", server_mode::never_accept, true},
    {"AcceptsNeverAnswers", server_mode::never_answer, true},
    {"AnswersNeverCloses", server_mode::answer_never_close, true},
    {"AnswersAndClosesAtOnce", server_mode::answer_and_close, true},
    {"TricklesWithoutEnd", server_mode::trickle, true},
};

class NetworkFaults : public ::testing::TestWithParam<fault_case> {};

// The bound on the whole run is generous on purpose (process start-up under Wine varies a
// lot); bench/hook_timing.py measures the real figures.
constexpr ms generous_bound{15000};

TEST_P(NetworkFaults, QuietExitWithinTheBound) {
    const fault_case &c = GetParam();
    temp_dir t;
    listener server(c.mode);
    ASSERT_TRUE(server.ok());
    run_plan plan;
    plan.args = {L"SessionStart"};
    plan.env = env_for(t / L"home", server.url());
    plan.input = claude_input(id, "SessionStart");
    plan.pad_to_one_mib = false;
    const run_result run = run_hook(plan, ms(60000));
    const std::vector<connection> conns = server.finish();
    expect_quiet_exit(run, plan.input.size());
    EXPECT_LT(run.elapsed, generous_bound);
    EXPECT_TRUE(exists(t / L"home\\salt"));
    if (!c.request_arrives) {
        EXPECT_EQ(conns.size(), 0u);
        return;
    }
    const std::optional<posted_event> event = single_event(conns, server.port(), run);
    ASSERT_TRUE(event);
    EXPECT_EQ(event->kind, "session_start");
}

INSTANTIATE_TEST_SUITE_P(Table, NetworkFaults, ::testing::ValuesIn(fault_cases),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
} // namespace hook_test

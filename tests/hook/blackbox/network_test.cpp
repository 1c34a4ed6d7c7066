// Delivery against endpoints that misbehave: every run ends quietly, bounded by its deadline.
#include "harness.h"

#include <gtest/gtest.h>

#include <algorithm>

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
// The network part ends 200 ms after the start. A run against a misbehaving endpoint may
// take that much longer than one whose connection is refused at once, plus the spread of
// process start-up on a busy machine; a deadline that slipped to seconds is well beyond.
constexpr ms deadline_slip_margin{1000};

served_run run_against(server_mode mode, const std::wstring &home) {
    return run_served(plan_for({L"SessionStart"}, claude_input(id, "SessionStart"), home), mode,
                      nullptr, ms(60000));
}

TEST_P(NetworkFaults, QuietExitWithinTheDeadline) {
    const fault_case &c = GetParam();
    temp_dir t;
    const std::wstring home = t / L"home";
    // The baseline of this moment's load: runs whose connection is refused at once, one
    // before and one after the case.
    const served_run before = run_against(server_mode::refuse, t / L"baseline");
    const served_run r = run_against(c.mode, home);
    const served_run after = run_against(server_mode::refuse, t / L"baseline");
    EXPECT_LT(r.run.elapsed, generous_bound);
    const ms baseline = std::max(before.run.elapsed, after.run.elapsed);
    EXPECT_LT(r.run.elapsed, baseline + deadline_slip_margin)
        << "refused runs took " << before.run.elapsed.count() << " and "
        << after.run.elapsed.count() << " ms";
    EXPECT_TRUE(exists(home + L"\\salt"));
    if (!c.request_arrives) {
        EXPECT_EQ(r.conns.size(), 0u);
        return;
    }
    const std::optional<posted_event> event = single_event(r.conns, r.port, r.run);
    ASSERT_TRUE(event);
    EXPECT_EQ(event->kind, "session_start");
}

INSTANTIATE_TEST_SUITE_P(Table, NetworkFaults, ::testing::ValuesIn(fault_cases),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
} // namespace hook_test

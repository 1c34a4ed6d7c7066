// An agent that never closes the hook's stdin: the run still ends, quietly, soon after
// 1000 ms, and is never cut once it has left stdin (the salt steps run whole or not at all).
#include "harness.h"

#include <gtest/gtest.h>

namespace hook_test {
namespace {

constexpr char id[] = "open-stdin-5";

struct open_case {
    const char *name;
    bytes input; // written, then the pipe is held open
};

void PrintTo(const open_case &c, std::ostream *os) {
    *os << c.name;
}

bytes long_input() {
    bytes b = claude_input(id);
    b.insert(b.size() - 2, ",\n  \"padding\": \"" + std::string(10000, 'p') + "\"");
    return b;
}

const open_case open_cases[] = {
    {"NothingWritten", ""},
    {"BeforeTheIdArrives", "{\n  \"hook_event_name\": \"Stop\",\n"},
    {"AfterTheId", claude_input(id)},
    {"AfterTheIdAndMoreThan4096Bytes", long_input()},
};

class StdinHeldOpen : public ::testing::TestWithParam<open_case> {};

TEST_P(StdinHeldOpen, CutQuietlyBeforeAnyFileOrNetworkWork) {
    temp_dir t;
    run_plan plan = plan_for({L"UserPromptSubmit"}, GetParam().input, t / L"home");
    plan.end = stdin_end::hold_open;
    // The writer still holds the pipe when the run ends by itself.
    const served_run r = run_served(plan, server_mode::answer_and_close, nullptr, ms(20000));
    EXPECT_GE(r.run.elapsed, ms(900)) << "ended before the bound on reading";
    EXPECT_EQ(r.conns.size(), 0u);
    EXPECT_FALSE(exists(t / L"home")) << "a run cut while reading touches no file";
}

INSTANTIATE_TEST_SUITE_P(Table, StdinHeldOpen, ::testing::ValuesIn(open_cases),
                         [](const auto &info) { return std::string(info.param.name); });

// An agent that closes stdin late, but well before the bound: the run goes on past reading and
// makes its salt. (Whether its network deadline, start + 200 ms, has passed by then depends on
// how long this Wine took to start it, so the event itself is not looked at.)
TEST(StdinClosedLate, RunGoesOnAndMakesTheSalt) {
    temp_dir t;
    listener server;
    run_plan plan;
    plan.args = {L"Stop"};
    plan.env = env_for(t / L"home", server.url());
    plan.input = claude_input(id);
    plan.pad_to_one_mib = false;
    plan.end = stdin_end::close_late;
    plan.close_after = ms(500);
    const run_result run = run_hook(plan, ms(20000));
    server.finish();
    expect_quiet_exit(run, plan.input.size());
    const std::optional<bytes> salt = read_whole_file(t / L"home\\salt");
    ASSERT_TRUE(salt) << "the run was cut although stdin was closed";
    EXPECT_EQ(salt->size(), 32u);
}

} // namespace
} // namespace hook_test

namespace hook_test {
namespace {

// Started with no standard handles at all (as a GUI program started by a parent without a
// console): nothing to read, the run ends quietly, without a connection.
TEST(NoStandardHandles, EndsQuietly) {
    temp_dir t;
    listener server;
    run_plan plan;
    plan.args = {L"Stop"};
    plan.env = env_for(t / L"home", server.url());
    plan.pad_to_one_mib = false;
    plan.no_std_handles = true;
    const run_result run = run_hook(plan, ms(20000));
    const std::vector<connection> conns = server.finish();
    ASSERT_TRUE(run.started);
    EXPECT_FALSE(run.timed_out);
    EXPECT_EQ(run.exit_code, 0u);
    EXPECT_EQ(conns.size(), 0u);
    EXPECT_FALSE(exists(t / L"home"));
}

} // namespace
} // namespace hook_test

// The salt file: made once, whole, by a rename; any non-empty content is the salt; concurrent
// first runs agree on one salt.
#include "harness.h"

#include <gtest/gtest.h>

namespace hook_test {
namespace {

// Shared by all cases here, so a difference between two hashes comes from the salt.
constexpr char id[] = "salt-case-7";

// One complete run with its own listener. Calls that pass the same home see the salt left by
// earlier ones, which is how the tests below get a first and a second run.
served_run post_once(const std::wstring &home, bool delivery = true) {
    return run_served(plan_for({L"Stop"}, claude_input(id), home), server_mode::answer_and_close,
                      delivery ? nullptr : delivery_off);
}

TEST(Salt, CreatedWith32BytesThenReused) {
    temp_dir t;
    const std::wstring home = t / L"home";
    const served_run first = post_once(home);
    const std::optional<bytes> salt = read_whole_file(home + L"\\salt");
    ASSERT_TRUE(salt);
    EXPECT_EQ(salt->size(), 32u);
    // The exact listing also shows that the temporary file used for the rename is gone.
    EXPECT_EQ(list_dir(home), std::vector<std::wstring>{L"salt"});
    const std::optional<posted_event> e1 = single_event(first.conns, first.port, first.run);
    ASSERT_TRUE(e1);
    EXPECT_EQ(e1->session_hash, expected_hash(*salt, id));

    const served_run second = post_once(home);
    // Compares two optionals, so a salt file that has disappeared fails here just as a changed one
    // does.
    EXPECT_EQ(read_whole_file(home + L"\\salt"), salt) << "the salt file was rewritten";
    const std::optional<posted_event> e2 = single_event(second.conns, second.port, second.run);
    ASSERT_TRUE(e2);
    EXPECT_EQ(e2->session_hash, e1->session_hash);
}

// Two salts made in two fresh homes differ (they come from the random generator).
TEST(Salt, FreshSaltsDiffer) {
    temp_dir t;
    // The runs' results are not looked at; only the salt files count. Each home is a new name
    // below t, so neither run can find the other's salt.
    post_once(t / L"a");
    post_once(t / L"b");
    const std::optional<bytes> a = read_whole_file(t / L"a\\salt");
    const std::optional<bytes> b = read_whole_file(t / L"b\\salt");
    // Both must be present before they are dereferenced below.
    ASSERT_TRUE(a && b);
    EXPECT_NE(*a, *b);
}

// An existing empty salt file is never replaced: every run ends without posting.
TEST(Salt, EmptyFileIsNeverReplaced) {
    temp_dir t;
    const std::wstring home = t / L"home";
    ASSERT_TRUE(make_dir(home));
    ASSERT_TRUE(write_file(home + L"\\salt", ""));
    // The second round shows that the first run left the empty file as it was and that a later run
    // meets the same end.
    for (int i = 0; i < 2; ++i) {
        const served_run r = post_once(home);
        EXPECT_EQ(r.conns.size(), 0u);
        // A missing file reads as nullopt, which is not equal to empty bytes, so this fails on
        // deletion as well as on new content.
        EXPECT_EQ(read_whole_file(home + L"\\salt"), bytes());
        EXPECT_EQ(list_dir(home), std::vector<std::wstring>{L"salt"}) << "temporary file left";
    }
}

struct content_case {
    const char *name;
    bytes content; // the salt file as found
    size_t used;   // how many of its first bytes are the salt
};

void PrintTo(const content_case &c, std::ostream *os) {
    *os << c.name;
}

// Bytes 7, 38, 69 and so on, modulo 256: index 8 gives 255 and index 9 wraps to 30. As 31 is odd,
// the pattern repeats only after 256 bytes and takes in every byte value, zero included.
bytes pattern(size_t n) {
    bytes b(n, '\0');
    for (size_t i = 0; i < n; ++i)
        b[i] = char(i * 31 + 7);
    return b;
}

// The seven-byte salt gives its length because it starts with a zero byte, at which a plain
// literal would end as an empty string. The last two cases sit on and over the 4096-byte limit.
const content_case content_cases[] = {
    {"OneByte", "z", 1},
    {"SevenWithZeroBytes", bytes("\0a\0b\0c\0", 7), 7},
    {"Exactly4096", pattern(4096), 4096},
    {"Over4096UsesFirst4096", pattern(5000), 4096},
};

class SaltContent : public ::testing::TestWithParam<content_case> {};

TEST_P(SaltContent, UsedUnchanged) {
    const content_case &c = GetParam();
    temp_dir t;
    const std::wstring home = t / L"home";
    ASSERT_TRUE(make_dir(home));
    ASSERT_TRUE(write_file(home + L"\\salt", c.content));
    const served_run r = post_once(home);
    // The whole file must be untouched, even the 904 bytes of the 5000-byte case that are not used
    // as salt.
    EXPECT_EQ(read_whole_file(home + L"\\salt"), c.content);
    const std::optional<posted_event> e = single_event(r.conns, r.port, r.run);
    ASSERT_TRUE(e);
    // For the 5000-byte case only the first 4096 bytes go into the expected hash; hashing the
    // whole file would give another value.
    EXPECT_EQ(e->session_hash, expected_hash(c.content.substr(0, c.used), id));
}

INSTANTIATE_TEST_SUITE_P(Table, SaltContent, ::testing::ValuesIn(content_cases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(Salt, DeliveryOffStillCreatesIt) {
    temp_dir t;
    const std::wstring home = t / L"home";
    const served_run r = post_once(home, false);
    // No request arrives to check a hash against, so the test rests on the salt file alone.
    EXPECT_EQ(r.conns.size(), 0u);
    const std::optional<bytes> salt = read_whole_file(home + L"\\salt");
    ASSERT_TRUE(salt);
    EXPECT_EQ(salt->size(), 32u);
    EXPECT_EQ(list_dir(home), std::vector<std::wstring>{L"salt"});
}

// Many first runs at once, racing to make the data home and the salt.
TEST(SaltRace, ConcurrentFirstRunsAgreeOnOneSalt) {
    constexpr size_t runs = 16;
    temp_dir t;
    const std::wstring home = t / L"home";
    // One listener serves all 16 runs, so their requests can be counted and compared together. The
    // home is not made beforehand, which leaves its creation to the race as well.
    listener server;
    std::vector<run_plan> plans(runs);
    for (run_plan &plan : plans) {
        plan.args = {L"UserPromptSubmit"};
        plan.env = env_for(home, server.url());
        plan.input = claude_input(id, "UserPromptSubmit");
        plan.pad_to_one_mib = false;
    }
    const std::vector<run_result> results = run_hooks_together(plans);
    const std::vector<connection> conns = server.finish();
    // All plans carry the same input, so the size of the first one holds for every run.
    for (const run_result &r : results)
        expect_quiet_exit(r, plans[0].input.size());
    EXPECT_EQ(list_dir(home), std::vector<std::wstring>{L"salt"})
        << "exactly one salt file and no temporary file";
    const std::optional<bytes> salt = read_whole_file(home + L"\\salt");
    ASSERT_TRUE(salt);
    EXPECT_EQ(salt->size(), 32u);
    // Taken from the salt left on disk. A run that lost the race but hashed with its own salt
    // would post a different value and fail below.
    const std::string expected = expected_hash(*salt, id);
    EXPECT_EQ(conns.size(), runs) << "every run posts its event";
    for (const connection &c : conns) {
        std::string why;
        const std::optional<posted_event> e = parse_request(c.request, server.port(), &why);
        ASSERT_TRUE(e) << why;
        EXPECT_EQ(e->session_hash, expected);
    }
}

} // namespace
} // namespace hook_test

// The data-home rule, over a table of variable values and profile folders.
#include "data_home.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace lumenbrook_hook;

constexpr uint32_t file = 0x20;                                          // FILE_ATTRIBUTE_ARCHIVE
constexpr uint32_t dir = attribute_directory;                            // a plain directory
constexpr uint32_t link = attribute_directory | attribute_reparse_point; // a junction or link

struct home_case {
    const char *name;
    std::string home_value; // LUMENBROOK_HOME, "" = unset
    std::string profile;    // USERPROFILE, "" = unset
    // Attribute bits as the query callback reports them, or none when nothing is there.
    uint32_t lumenbrook;    // what <profile>\.lumenbrook is
    uint32_t tidewren;      // what <profile>\.tidewren is
    data_home_outcome outcome;
    std::string home; // the data home when found
};

void PrintTo(const home_case &c, std::ostream *os) {
    *os << c.name;
}

// The last letter is two UTF-8 bytes, so the cases also show that a non-ASCII profile comes
// through byte for byte. It must stay above the two paths built from it, as these are initialized
// in order.
const std::string profile = "C:\\Users\\Zo\xc3\xab";
const std::string lumenbrook = profile + "\\.lumenbrook";
const std::string tidewren = profile + "\\.tidewren";
constexpr uint32_t none = attributes_missing;
// The longest profile whose "\.lumenbrook" still fits 1023 bytes, and one byte more.
const std::string longest_profile = "C:\\" + std::string(1023 - 3 - 12, 'p');
// "\.lumenbrook" has 12 bytes: 3 + 1008 + 12 makes 1023 for the longest profile, and one more p
// makes 1024.
const std::string too_long_profile = longest_profile + "p";

// The two folders follow different rules: .lumenbrook wins whatever it is, even a file or a link,
// while .tidewren counts only as a real directory, with other bits such as 0x1 ignored. In the
// last case the .tidewren path would fit, at 1022 bytes, yet the outcome is still too_long: the
// length of the new path decides.
const home_case home_cases[] = {
    {"HomeVariableWins", "D:\\data", profile, dir, dir, data_home_outcome::found, "D:\\data"},
    {"HomeVariableAsItIs", "D:\\data\\\\", "", none, none, data_home_outcome::found,
     "D:\\data\\\\"},
    {"HomeVariable1023Bytes", std::string(1023, 'h'), "", none, none, data_home_outcome::found,
     std::string(1023, 'h')},
    {"HomeVariable1024BytesIsUnset", std::string(1024, 'h'), profile, none, none,
     data_home_outcome::found, lumenbrook},
    {"HomeVariable1024BytesNoProfile", std::string(1024, 'h'), "", none, none,
     data_home_outcome::no_profile, ""},
    {"NothingSet", "", "", dir, dir, data_home_outcome::no_profile, ""},
    {"Profile1024BytesIsUnset", "", std::string(1024, 'p'), none, none,
     data_home_outcome::no_profile, ""},
    {"NeitherExists", "", profile, none, none, data_home_outcome::found, lumenbrook},
    {"NewExists", "", profile, dir, none, data_home_outcome::found, lumenbrook},
    {"BothExist", "", profile, dir, dir, data_home_outcome::found, lumenbrook},
    {"NewIsAFileStillWins", "", profile, file, dir, data_home_outcome::found, lumenbrook},
    {"NewIsALinkStillWins", "", profile, link, dir, data_home_outcome::found, lumenbrook},
    {"OnlyLegacyDirectory", "", profile, none, dir, data_home_outcome::found, tidewren},
    {"LegacyPlainFileIgnored", "", profile, none, file, data_home_outcome::found, lumenbrook},
    {"LegacyLinkIgnored", "", profile, none, link, data_home_outcome::found, lumenbrook},
    {"LegacyReadOnlyDirectory", "", profile, none, dir | 0x1, data_home_outcome::found, tidewren},
    {"LongestProfileFits", "", longest_profile, none, none, data_home_outcome::found,
     longest_profile + "\\.lumenbrook"},
    {"LongerProfileEndsTheRun", "", too_long_profile, none, dir, data_home_outcome::too_long, ""},
};

class DataHome : public ::testing::TestWithParam<home_case> {};

TEST_P(DataHome, ByTheRule) {
    const home_case &c = GetParam();
    std::map<std::string, uint32_t> disk = {{c.profile + "\\.lumenbrook", c.lumenbrook},
                                            {c.profile + "\\.tidewren", c.tidewren}};
    // The map comes in through context, so the lambda captures nothing and can serve as a plain
    // function pointer. A path that is not in the map is reported as missing.
    const auto query = [](const char *path, void *context) -> uint32_t {
        auto &d = *static_cast<std::map<std::string, uint32_t> *>(context);
        const auto it = d.find(path);
        return it == d.end() ? attributes_missing : it->second;
    };
    char home[home_capacity];
    // Filled with x so that a result written without its terminating zero shows up as extra
    // characters in the comparison.
    std::memset(home, 'x', sizeof home);
    // Keeps std::string(home) inside the buffer even if no terminator was written.
    home[sizeof home - 1] = '\0';
    const data_home_outcome outcome =
        data_home_of(c.home_value.c_str(), c.profile.c_str(), query, &disk, home);
    EXPECT_EQ(outcome, c.outcome);
    // The buffer is compared only for found; the other outcomes promise nothing here about its
    // contents.
    if (c.outcome == data_home_outcome::found) {
        EXPECT_EQ(std::string(home), c.home);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, DataHome, ::testing::ValuesIn(home_cases),
                         [](const auto &info) { return std::string(info.param.name); });

// The variable is never asked about the file system: only the profile's two folders are.
TEST(DataHomeQueries, OnlyTheProfileFolders) {
    // Collects each queried path in order; the callback answers missing to all, so the rule has to
    // go on to the second folder.
    std::vector<std::string> asked;
    const auto query = [](const char *path, void *context) -> uint32_t {
        static_cast<std::vector<std::string> *>(context)->push_back(path);
        return attributes_missing;
    };
    char home[home_capacity];
    ASSERT_EQ(data_home_of("D:\\data", "C:\\Users\\a", query, &asked, home),
              data_home_outcome::found);
    // The variable was set, so the profile's folders must not have been looked at either.
    EXPECT_TRUE(asked.empty());
    ASSERT_EQ(data_home_of("", "C:\\Users\\a", query, &asked, home), data_home_outcome::found);
    // Fixes the order as well: the new folder first, then the old one. The extra parentheses keep
    // the comma in the braces from splitting the macro's arguments.
    EXPECT_EQ(asked,
              (std::vector<std::string>{"C:\\Users\\a\\.lumenbrook", "C:\\Users\\a\\.tidewren"}));
}

// The files uninstall --remove-data deletes: the salt and its temporary files, nothing else.
struct salt_name_case {
    const char *name;
    bool salt;
};

// Accepted are exactly "salt", or "salt." followed by one or more digits and nothing else. So
// "salt." fails for want of a digit, "salt.12a" on its last letter, and "Salt" because case
// counts.
constexpr salt_name_case salt_name_cases[] = {
    {"salt", true},           {"salt.1234", true},  {"salt.0", true}, {"salt.", false},
    {"salt.12a", false},      {"salt.-1", false},   {"salts", false}, {"Salt", false},
    {"salt.1234.old", false}, {"notes.txt", false}, {"", false},      {"xsalt", false},
};

class SaltName : public ::testing::TestWithParam<salt_name_case> {};

TEST_P(SaltName, OnlyTheHooksOwnFiles) {
    // The name is printed on failure because the test itself is known only by its index.
    EXPECT_EQ(is_salt_file(GetParam().name), GetParam().salt) << GetParam().name;
}

// No name function here: an empty string and names with dots are not valid test names, so
// GoogleTest numbers the cases from 0.
INSTANTIATE_TEST_SUITE_P(Table, SaltName, ::testing::ValuesIn(salt_name_cases));

} // namespace

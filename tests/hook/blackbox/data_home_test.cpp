// Where the salt lives: LUMENBROOK_HOME, the profile's ".lumenbrook", or the legacy ".tidewren".
#include "harness.h"

#include <gtest/gtest.h>

namespace hook_test {
namespace {

constexpr char id[] = "home-case-1";

// The layout a case starts from, under one temporary directory `t`:
//   t\profile  the profile folder (USERPROFILE), when the case sets it.
struct layout {
    const temp_dir &t;
    std::wstring profile() const { return t / L"profile"; }
    std::wstring lumenbrook() const { return t / L"profile\\.lumenbrook"; }
    std::wstring tidewren() const { return t / L"profile\\.tidewren"; }
};

struct home_case {
    const char *name;
    // Prepares the directories; gives false when the platform cannot make the layout.
    bool (*prepare)(const layout &);
    // The environment of the run (nullopt: unset).
    std::optional<std::wstring> (*home)(const layout &);
    std::optional<std::wstring> (*profile)(const layout &);
    // The directory that must end up holding the salt the event was hashed with, or nullptr
    // when nothing may be posted.
    std::wstring (*data_home)(const layout &);
    // A directory that must stay exactly as prepared (nullptr: none).
    std::wstring (*untouched)(const layout &);
};

void PrintTo(const home_case &c, std::ostream *os) {
    *os << c.name;
}

using opt = std::optional<std::wstring>;

bool nothing(const layout &l) {
    return make_dir(l.profile());
}
bool both_dirs(const layout &l) {
    return make_dir(l.profile()) && make_dir(l.lumenbrook()) && make_dir(l.tidewren()) &&
           write_file(l.tidewren() + L"\\salt", "legacy salt");
}
bool legacy_dir_with_salt(const layout &l) {
    return make_dir(l.profile()) && make_dir(l.tidewren()) &&
           write_file(l.tidewren() + L"\\salt", "legacy salt");
}
bool legacy_dir_empty(const layout &l) {
    return make_dir(l.profile()) && make_dir(l.tidewren());
}
bool legacy_file(const layout &l) {
    return make_dir(l.profile()) && write_file(l.tidewren(), "not a directory");
}
bool lumenbrook_file(const layout &l) {
    return make_dir(l.profile()) && write_file(l.lumenbrook(), "not a directory") &&
           make_dir(l.tidewren()) && write_file(l.tidewren() + L"\\salt", "legacy salt");
}
// ".tidewren" a symbolic link to a real directory: a directory that is a reparse point.
bool legacy_link(const layout &l) {
    const std::wstring target = l.t / L"elsewhere";
    if (!make_dir(l.profile()) || !make_dir(target) ||
        !write_file(target + L"\\salt", "salt behind a link"))
        return false;
    if (!make_dir_link(l.tidewren(), target)) return false;
    const DWORD a = GetFileAttributesW(l.tidewren().c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
           (a & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}
bool home_with_salt(const layout &l) {
    return make_dir(l.t / L"home") && write_file(l.t / L"home\\salt", "x") && both_dirs(l);
}

opt unset(const layout &) {
    return std::nullopt;
}
opt empty(const layout &) {
    return L"";
}
opt profile(const layout &l) {
    return l.profile();
}
opt home(const layout &l) {
    return l.t / L"home";
}

// A value of exactly `bytes` UTF-8 bytes below t (two-byte letters, so that far fewer UTF-16
// units are needed), naming a directory whose parent does not exist.
std::wstring utf8_sized(const layout &l, size_t bytes) {
    std::wstring v = l.t / L"missing\\";
    size_t size = narrow(v).size();
    while (size + 2 <= bytes) {
        v += L'\x00e9';
        size += 2;
    }
    if (size < bytes) v += L'x';
    return v;
}

std::wstring at_home(const layout &l) {
    return l.t / L"home";
}
std::wstring at_lumenbrook(const layout &l) {
    return l.lumenbrook();
}
std::wstring at_tidewren(const layout &l) {
    return l.tidewren();
}

const home_case home_cases[] = {
    // LUMENBROOK_HOME wins over every profile folder, and is created when missing.
    {"HomeWinsAndIsCreated", both_dirs, home, profile, at_home, at_tidewren},
    {"HomeExistingSaltUsedAsIs", home_with_salt, home, profile, at_home, at_tidewren},
    {"HomeWithTrailingBackslash", both_dirs, [](const layout &l) { return opt(l.t / L"home\\"); },
     profile, at_home, at_tidewren},
    {"HomeBelowMissingDirectory", both_dirs,
     [](const layout &l) { return opt(l.t / L"missing\\home"); }, profile, nullptr, at_tidewren},
    // A value of 1023 UTF-8 bytes is taken (and fails: its parent is missing); 1024 bytes
    // counts as unset, and the profile rules apply.
    {"Home1023BytesTaken", nothing, [](const layout &l) { return opt(utf8_sized(l, 1023)); },
     profile, nullptr, nullptr},
    {"Home1024BytesIsUnset", nothing, [](const layout &l) { return opt(utf8_sized(l, 1024)); },
     profile, at_lumenbrook, nullptr},
    {"HomeEmptyIsUnset", nothing, empty, profile, at_lumenbrook, nullptr},
    // The profile folder.
    {"ProfileNewHomeCreated", nothing, unset, profile, at_lumenbrook, nullptr},
    {"ProfileLumenbrookWinsOverTidewren", both_dirs, unset, profile, at_lumenbrook, at_tidewren},
    {"ProfileLumenbrookPlainFileEndsTheRun", lumenbrook_file, unset, profile, nullptr, at_tidewren},
    {"LegacyDirectoryUsed", legacy_dir_with_salt, unset, profile, at_tidewren, nullptr},
    {"LegacyDirectoryGetsNewSalt", legacy_dir_empty, unset, profile, at_tidewren, nullptr},
    {"LegacyPlainFileIgnored", legacy_file, unset, profile, at_lumenbrook, nullptr},
    {"LegacyLinkIgnored", legacy_link, unset, profile, at_lumenbrook,
     [](const layout &l) { return l.t / L"elsewhere"; }},
    {"ProfileMissing", [](const layout &) { return true; }, unset, profile, nullptr, nullptr},
    {"NeitherSet", nothing, unset, unset, nullptr, nullptr},
    {"ProfileEmpty", nothing, unset, empty, nullptr, nullptr},
    {"Profile1024BytesIsUnset", nothing, unset,
     [](const layout &l) { return opt(utf8_sized(l, 1024)); }, nullptr, nullptr},
    {"ProfileNonAscii",
     [](const layout &l) { return make_dir(l.t / L"pr\x00f6\x0066il \x30d7\x30ed"); }, unset,
     [](const layout &l) { return opt(l.t / L"pr\x00f6\x0066il \x30d7\x30ed"); },
     [](const layout &l) { return l.t / L"pr\x00f6\x0066il \x30d7\x30ed\\.lumenbrook"; }, nullptr},
};

std::map<std::wstring, bytes> snapshot(const std::wstring &dir) {
    std::map<std::wstring, bytes> files;
    for (const std::wstring &name : list_dir(dir))
        files[name] = read_whole_file(dir + L"\\" + name).value_or("<dir>");
    return files;
}

class DataHome : public ::testing::TestWithParam<home_case> {};

TEST_P(DataHome, SaltInTheRightPlace) {
    const home_case &c = GetParam();
    temp_dir t;
    const layout l{t};
    if (!c.prepare(l)) {
        if (c.prepare == legacy_link)
            GTEST_SKIP() << "no way to make a directory symbolic link here";
        FAIL() << "cannot prepare the layout";
    }
    const std::wstring keep = c.untouched ? c.untouched(l) : std::wstring();
    const std::map<std::wstring, bytes> before = keep.empty() ? decltype(before)() : snapshot(keep);
    const bool lumenbrook_before = exists(l.lumenbrook());

    run_plan plan = plan_for({L"Stop"}, claude_input(id), L"");
    plan.env = {{L"LUMENBROOK_HOME", c.home(l)}, {L"USERPROFILE", c.profile(l)}};
    const served_run r = run_served(plan);
    if (!keep.empty()) {
        EXPECT_EQ(snapshot(keep), before) << narrow(keep) << " was changed";
    }
    if (c.data_home == nullptr) {
        EXPECT_EQ(r.conns.size(), 0u);
        EXPECT_FALSE(exists(l.lumenbrook() + L"\\salt"));
        EXPECT_FALSE(exists(t / L"home"));
        EXPECT_FALSE(exists(t / L"missing"));
        EXPECT_EQ(exists(l.lumenbrook()), lumenbrook_before) << "the profile's data home was made";
        return;
    }
    const std::wstring where = c.data_home(l);
    const std::optional<bytes> salt = read_whole_file(where + L"\\salt");
    ASSERT_TRUE(salt) << "no salt in " << narrow(where);
    ASSERT_FALSE(salt->empty());
    EXPECT_EQ(list_dir(where), std::vector<std::wstring>{L"salt"}) << "a temporary file was left";
    const std::optional<posted_event> event = r.event();
    ASSERT_TRUE(event);
    EXPECT_EQ(event->session_hash, expected_hash(*salt, id));
}

INSTANTIATE_TEST_SUITE_P(Table, DataHome, ::testing::ValuesIn(home_cases),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
} // namespace hook_test

// Where the programs go: the --dir rule, the default folder for every kind of profile path, and
// which folders get the protected ACL.
#include <gtest/gtest.h>

#include "install_folder.h"

namespace {

using namespace lumenbrook_setup;

struct dir_case {
    const char *dir;
    const char *says; // nullptr: accepted; else a piece of the reason
};

TEST(DirRule, OnlyAbsoluteFoldersAreTaken) {
    const dir_case cases[] = {
        {"C:\\Tools\\Lumenbrook", nullptr},
        {"c:/Tools/Lumenbrook", nullptr},
        {"D:\\", nullptr},
        {"\\\\server\\share\\Lumenbrook", nullptr}, // UNC
        {"//server/share/Lumenbrook", nullptr},
        {"\\\\?\\C:\\Tools\\Lumenbrook", nullptr},
        {"C:Lumenbrook", "relative to the current folder of drive C:"}, // Git Bash, unquoted
        {"C:Lumenbrook", "put the folder in quotes, or write C:/Lumenbrook"},
        {"C:", "relative to the current folder of drive C:"},
        {"d:Tools\\LB", "or write d:/Tools\\LB"},
        {"\\Lumenbrook", "names no drive"},
        {"/Lumenbrook", "names no drive"},
        {"Lumenbrook", "is not an absolute path"},
        {".\\Lumenbrook", "is not an absolute path"},
        {"..\\Lumenbrook", "is not an absolute path"},
        {"1:\\x", "is not an absolute path"},
        {"", "is not an absolute path"},
    };
    for (const dir_case &c : cases) {
        const std::string got = dir_problem(c.dir);
        if (c.says == nullptr)
            EXPECT_EQ(got, "") << c.dir;
        else
            EXPECT_NE(got.find(c.says), std::string::npos) << c.dir << ": " << got;
    }
}

struct folder_case {
    const char *what;
    folder_facts facts;
    const char *folder; // nullptr: none
    bool protect;
};

TEST(DefaultFolder, InTheProfileWhenTheShellsReadItPlainlyElseAtTheDrivesRoot) {
    const folder_case cases[] = {
        {"plain profile",
         {"C:\\Users\\ada\\AppData\\Local", "C:\\Users\\ada\\AppData\\Local", "C:\\Users\\ada",
          "C:"},
         "C:\\Users\\ada\\AppData\\Local\\Lumenbrook",
         false},
        {"letters above ASCII",
         {"C:\\Users\\Jos\xC3\xA9\\AppData\\Local", "C:\\Users\\JOS~1\\AppData\\Local",
          "C:\\Users\\Jos\xC3\xA9", "C:"},
         "C:\\Users\\Jos\xC3\xA9\\AppData\\Local\\Lumenbrook",
         false},
        {"Chinese name, no short names",
         {"C:\\Users\\\xE7\x8E\x8B\xE5\xB0\x8F\xE6\x98\x8E\\AppData\\Local", "",
          "C:\\Users\\\xE7\x8E\x8B\xE5\xB0\x8F\xE6\x98\x8E", "C:"},
         "C:\\Users\\\xE7\x8E\x8B\xE5\xB0\x8F\xE6\x98\x8E\\AppData\\Local\\Lumenbrook",
         false},
        {"blank, with a short name",
         {"C:\\Users\\Ada Lovelace\\AppData\\Local", "C:\\Users\\ADALOV~1\\AppData\\Local",
          "C:\\Users\\Ada Lovelace", "C:"},
         "C:\\Users\\Ada Lovelace\\AppData\\Local\\Lumenbrook",
         false},
        {"blank, no short name",
         {"C:\\Users\\Ada Lovelace\\AppData\\Local", "", "C:\\Users\\Ada Lovelace", "C:"},
         "C:\\Lumenbrook-Ada_Lovelace",
         true},
        {"blank, the short form as long as the long one (no 8.3 names)",
         {"C:\\Users\\Ada Lovelace\\AppData\\Local", "C:\\Users\\Ada Lovelace\\AppData\\Local",
          "C:\\Users\\Ada Lovelace", "C:"},
         "C:\\Lumenbrook-Ada_Lovelace",
         true},
        {"blank and letters above ASCII, no short name",
         {"D:\\Users\\Zo\xC3\xAB M\xC3\xBCller\\AppData\\Local", "",
          "D:\\Users\\Zo\xC3\xAB M\xC3\xBCller", "C:"},
         "C:\\Lumenbrook-Zo\xC3\xAB_M\xC3\xBCller",
         true},
        {"plain profile, its path ending in two backslashes",
         {"C:\\Users\\ada\\AppData\\Local", "", "C:\\Users\\ada\\\\", "C:"},
         "C:\\Users\\ada\\AppData\\Local\\Lumenbrook",
         false},
        {"LOCALAPPDATA outside the profile",
         {"E:\\Local", "E:\\Local", "C:\\Users\\ada", "C:"},
         "E:\\Local\\Lumenbrook",
         true},
        {"no LOCALAPPDATA", {"", "", "C:\\Users\\ada", "C:"}, "C:\\Lumenbrook-ada", true},
        {"a profile path ending in a backslash",
         {"", "", "C:\\Users\\ada\\", "C:"},
         "C:\\Lumenbrook-ada",
         true},
        {"a profile path ending in two backslashes",
         {"", "", "C:\\Users\\ada\\\\", "C:"},
         "C:\\Lumenbrook-ada",
         true},
        {"neither variable", {"", "", "", "C:"}, nullptr, false},
    };
    for (const folder_case &c : cases) {
        const auto got = default_install_folder(c.facts);
        if (c.folder == nullptr) {
            EXPECT_FALSE(got) << c.what;
            continue;
        }
        ASSERT_TRUE(got) << c.what;
        EXPECT_EQ(got->folder, c.folder) << c.what;
        EXPECT_EQ(got->protect, c.protect) << c.what;
    }
}

TEST(DefaultFolder, FallbackNamesKeepOnlyWhatTheShellsReadPlainly) {
    const std::pair<const char *, const char *> cases[] = {
        {"ada", "Lumenbrook-ada"},
        {"Ada Lovelace", "Lumenbrook-Ada_Lovelace"},
        {"ada (work)", "Lumenbrook-ada__work_"},
        {"-ada~", "Lumenbrook--ada~"},
        {"O'Brien & Co", "Lumenbrook-O_Brien___Co"},
        {"O\xE2\x80\x99"
         "Brien",
         "Lumenbrook-O_Brien"}, // a typographic apostrophe
        {"Ren\xC3\xA9\xC2\xA0"
         "Dupont",
         "Lumenbrook-Ren\xC3\xA9_Dupont"}, // a no-break space
        {"\xE7\x8E\x8B \xE5\xB0\x8F\xE6\x98\x8E",
         "Lumenbrook-\xE7\x8E\x8B_\xE5\xB0\x8F\xE6\x98\x8E"},
        {"a\xE9z", "Lumenbrook-a_z"},                            // not UTF-8
        {"a\xF0\x9F\x98\x80z", "Lumenbrook-a\xF0\x9F\x98\x80z"}, // U+1F600: one character
        {"a\xF0\x80\x80\x80z", "Lumenbrook-a_z"}, // four bytes of no character: one '_'
    };
    for (const auto &[name, want] : cases)
        EXPECT_EQ(fallback_folder_name(name), want) << name;
}

struct inside_case {
    const char *folder, *profile;
    bool protect;
};

TEST(ProtectedAcl, EveryFolderOutsideTheProfile) {
    const inside_case cases[] = {
        {"C:\\Users\\ada\\AppData\\Local\\Lumenbrook", "C:\\Users\\ada", false},
        {"c:\\users\\ADA\\Tools", "C:\\Users\\ada", false},
        {"C:/Users/ada/Tools", "C:\\Users\\ada\\", false},
        {"C:/Users/ada/Tools", "C:\\Users\\ada\\\\", false},
        {"C:\\Users\\ada", "C:\\Users\\ada", false},
        {"C:\\Users\\adam\\Tools", "C:\\Users\\ada", true}, // another profile
        {"C:\\Users\\ada.old\\Tools", "C:\\Users\\ada", true},
        {"C:\\Users", "C:\\Users\\ada", true},
        {"C:\\Lumenbrook", "C:\\Users\\ada", true},
        {"D:\\Users\\ada\\Tools", "C:\\Users\\ada", true},
        {"\\\\server\\share\\LB", "C:\\Users\\ada", true},
        {"C:\\Users\\Jos\xC3\xA9\\LB", "C:\\Users\\Jos\xC3\xA9", false},
        {"C:\\Tools", "", true}, // no profile to be inside
    };
    for (const inside_case &c : cases)
        EXPECT_EQ(needs_protected_acl(c.folder, c.profile), c.protect)
            << c.folder << " in " << c.profile;
}

} // namespace

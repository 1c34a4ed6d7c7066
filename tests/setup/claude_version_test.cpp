// Claude Code's form from what `claude --version` prints, and where `claude` is looked for.
#include <gtest/gtest.h>

#include "claude_version.h"

namespace {

using namespace lumenbrook_setup;

// Checks in three steps how Claude Code's command form is chosen: parse_version finds a version in
// printed text, claude_form turns that version or a forced choice into exec or shell form with a
// reason, and claude_candidates lists the paths where the program may be. The first two are driven
// by tables whose rows hold an input and the expected result.
struct parse_case {
    const char *text;
    long major, minor, patch; // -1: no version
    bool prerelease;
};

TEST(ClaudeVersion, TheFirstDottedTripleOfItsOwn) {
    const parse_case cases[] = {
        {"2.1.328 (Claude Code)\n", 2, 1, 328, false},
        {"2.1.139 (Claude Code)\r\n", 2, 1, 139, false},
        {"  10.20.30", 10, 20, 30, false},
        {"claude v2.1.140", 2, 1, 140, false},
        {"2.1.139-beta.2 (Claude Code)", 2, 1, 139, true},
        {"2.1.139+build5", 2, 1, 139, false},
        {"node 1.2.3.4 then 2.1.200", 2, 1, 200, false}, // a four-part number is not one
        {"abc1.2.3 2.0.0", 2, 0, 0, false},
        {"x.1.2.3", -1, 0, 0, false}, // part of a longer dotted name
        {"2.1", -1, 0, 0, false},
        {"2.1.", -1, 0, 0, false},
        {"2..1.3", -1, 0, 0, false},
        {"", -1, 0, 0, false},
        {"Unknown option --version", -1, 0, 0, false},
        {"99999999999.1.1", -1, 0, 0, false}, // too long to be a version
        {"1234567890.1.2", -1, 0, 0, false},  // ten digits: more than a 32-bit long is sure to hold
        {"123456789.1.2", 123456789, 1, 2, false}, // nine fit
        {"Claude Code V2.1.3", 2, 1, 3, false},
        {"Claude Code 2.1.3.", 2, 1, 3, false}, // the end of a sentence
        {"2.1.3--", 2, 1, 3, false},            // a dash without a word is no pre-release
        {"2.1.3x", -1, 0, 0, false},
    };
    for (const parse_case &c : cases) {
        const auto v = parse_version(c.text);
        // A negative major stands for no version, and the row's other numbers are then ignored.
        // The continue keeps the empty result from being dereferenced below.
        if (c.major < 0) {
            EXPECT_FALSE(v) << c.text;
            continue;
        }
        // Fatal, because the next lines dereference v.
        ASSERT_TRUE(v) << c.text;
        EXPECT_EQ(v->major, c.major) << c.text;
        EXPECT_EQ(v->minor, c.minor) << c.text;
        EXPECT_EQ(v->patch, c.patch) << c.text;
        EXPECT_EQ(v->prerelease, c.prerelease) << c.text;
    }
}

// A forced form wins over the version in both directions, and also when there was no answer.
struct form_case {
    const char *output; // what `claude --version` printed; nullptr: it did not answer
    std::optional<command_form> forced;
    command_form want;
    const char *why;
};

TEST(ClaudeVersion, ExecFormFrom2_1_139) {
    // Versions compare part by part as numbers: 2.0.999 is older than 2.1.139 although 999 is
    // larger, and 2.2.0 is newer although its patch is 0. A pre-release of 2.1.139 comes before it
    // and so gets the shell form. Without a version the choice is exec.
    const form_case cases[] = {
        {"2.1.139 (Claude Code)", std::nullopt, command_form::exec, "2.1.139 is installed"},
        {"2.1.328 (Claude Code)", std::nullopt, command_form::exec, "exec form"},
        {"3.0.0", std::nullopt, command_form::exec, "exec form"},
        {"2.2.0", std::nullopt, command_form::exec, "exec form"},
        {"2.1.138 (Claude Code)", std::nullopt, command_form::shell, "older than 2.1.139"},
        {"2.1.139-rc.1", std::nullopt, command_form::shell, "older than 2.1.139"},
        {"2.0.999", std::nullopt, command_form::shell, "shell form"},
        {"1.9.500", std::nullopt, command_form::shell, "shell form"},
        {nullptr, std::nullopt, command_form::exec, "gave no version"},
        {"garbage", std::nullopt, command_form::exec, "gave no version"},
        {"2.1.328", command_form::shell, command_form::shell, "--shell-form"},
        {"2.1.100", command_form::exec, command_form::exec, "--exec-form"},
        {nullptr, command_form::shell, command_form::shell, "--shell-form"},
    };
    for (const form_case &c : cases) {
        // A null output becomes an empty version and is not handed to parse_version.
        const form_choice got =
            claude_form(c.forced, c.output ? parse_version(c.output) : std::nullopt);
        const char *label = c.output ? c.output : "(no answer)";
        EXPECT_EQ(got.form, c.want) << label;
        // Only a fragment of the reason is compared, so its wording around the fragment may
        // change.
        EXPECT_NE(got.why.find(c.why), std::string::npos) << label << ": " << got.why;
    }
}

TEST(ClaudeVersion, CandidatesInTheOrderTheShellsLook) {
    // Directories go in the outer order and extensions in the inner one. Quotes are stripped, the
    // empty entry between two semicolons is skipped, and a trailing backslash does not double. Of
    // the seven extensions only the first four are kept, in lower case.
    EXPECT_EQ(
        claude_candidates("C:\\a;\"C:\\Program Files\\nodejs\\\";;D:\\b\\",
                          ".COM;.EXE;.BAT;.CMD;.VBS;.JS;.PS1"),
        (std::vector<std::string>{
            "C:\\a\\claude.com", "C:\\a\\claude.exe", "C:\\a\\claude.bat", "C:\\a\\claude.cmd",
            "C:\\Program Files\\nodejs\\claude.com", "C:\\Program Files\\nodejs\\claude.exe",
            "C:\\Program Files\\nodejs\\claude.bat", "C:\\Program Files\\nodejs\\claude.cmd",
            "D:\\b\\claude.com", "D:\\b\\claude.exe", "D:\\b\\claude.bat", "D:\\b\\claude.cmd"}));
    // The order follows the given extension list, not a fixed one: .cmd comes first here.
    EXPECT_EQ(claude_candidates("C:\\x", ".cmd;.exe"),
              (std::vector<std::string>{"C:\\x\\claude.cmd", "C:\\x\\claude.exe"}));
    EXPECT_TRUE(claude_candidates("", ".EXE").empty());
    // A list with no usable extension gives no candidates, not a bare "claude".
    EXPECT_TRUE(claude_candidates("C:\\x", ".PS1").empty());
}

} // namespace

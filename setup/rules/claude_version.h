// Which command form Claude Code gets: the exec form ("command" + "args", no shell) from
// version 2.1.139, the shell form before. The installed version is read from what
// `claude --version` prints ("2.1.328 (Claude Code)"); the Win32 side (claude_probe.h)
// finds the program on PATH and runs it.
#ifndef LUMENBROOK_SETUP_CLAUDE_VERSION_H
#define LUMENBROOK_SETUP_CLAUDE_VERSION_H

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "registration.h"

namespace lumenbrook_setup {

struct version {
    long major = 0, minor = 0, patch = 0;
    bool prerelease = false; // "2.1.139-beta.1": comes before 2.1.139
};

// The first "N.N.N" in `text` that stands as a word of its own (not inside a longer dotted
// number or a name), with a following "-..." taken as a pre-release; nothing when there is none.
[[nodiscard]] std::optional<version> parse_version(std::string_view text);

[[nodiscard]] bool at_least(const version &v, const version &minimum);
[[nodiscard]] std::string shown_version(const version &v); // "2.1.139" (pre-release: "2.1.139-…")

// The form for Claude Code: the one forced on the command line, else the one the installed
// version takes, else (no version could be read) the exec form, which every Claude Code
// released since 2.1.139 takes. `why` says which of these decided.
struct form_choice {
    command_form form;
    std::string why;
};
[[nodiscard]] form_choice claude_form(std::optional<command_form> forced,
                                      std::optional<version> installed);

// The files `claude` may be on PATH, in the order cmd.exe and PowerShell look for it: each
// folder of `path` (';'-separated, quotes removed), and in each the extensions of `pathext`
// this tool can start (.COM .EXE .BAT .CMD; others need a host program).
[[nodiscard]] std::vector<std::string> claude_candidates(std::string_view path,
                                                         std::string_view pathext);

} // namespace lumenbrook_setup

#endif

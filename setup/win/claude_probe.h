// Asks the installed Claude Code for its version: the first `claude` on PATH (claude.exe, or
// npm's claude.cmd through cmd.exe) run with --version, without a window, for at most
// claude_answer_wait_ms. claude_version.h holds the rules.
#ifndef LUMENBROOK_SETUP_CLAUDE_PROBE_H
#define LUMENBROOK_SETUP_CLAUDE_PROBE_H

#include <optional>
#include <string>

#include "claude_version.h"

namespace lumenbrook_setup {

// How long `claude --version` may take: a cold start of Node may take several seconds.
inline constexpr unsigned long claude_answer_wait_ms = 10000;

struct claude_answer {
    std::wstring program;           // the `claude` found on PATH; "" when there is none
    std::optional<version> version; // what it said, when it named a version
};

// `path`, `pathext` and `comspec` are the values of PATH, PATHEXT and ComSpec.
claude_answer installed_claude(const std::wstring &path, const std::wstring &pathext,
                               const std::wstring &comspec);

} // namespace lumenbrook_setup

#endif

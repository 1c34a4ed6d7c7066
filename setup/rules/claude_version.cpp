#include "claude_version.h"

#include "ascii.h"

#include <algorithm>

namespace lumenbrook_setup {

namespace {

bool digit(char c) {
    return c >= '0' && c <= '9';
}

bool word_char(char c) {
    return digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

// Digits at `at` (at most 9, so the number fits), advancing `at`; nothing when there are none.
std::optional<long> number_at(std::string_view text, size_t &at) {
    const size_t start = at;
    long n = 0;
    while (at < text.size() && digit(text[at]) && at - start < 9)
        n = n * 10 + (text[at++] - '0');
    if (at == start || (at < text.size() && digit(text[at]))) return std::nullopt;
    return n;
}

} // namespace

std::optional<version> parse_version(std::string_view text) {
    for (size_t start = 0; start < text.size(); ++start) {
        if (!digit(text[start])) continue;
        size_t before = start; // a "v" just before belongs to the number ("v2.1.3")
        if (before > 0 && (text[before - 1] == 'v' || text[before - 1] == 'V')) --before;
        if (before > 0 && (word_char(text[before - 1]) || text[before - 1] == '.')) continue;
        size_t at = start;
        version v;
        long *parts[] = {&v.major, &v.minor, &v.patch};
        bool whole = true;
        for (size_t i = 0; i < 3 && whole; ++i) {
            if (i > 0) {
                if (at >= text.size() || text[at] != '.') whole = false;
                ++at;
            }
            const std::optional<long> n = whole ? number_at(text, at) : std::nullopt;
            whole = whole && n;
            if (n) *parts[i] = *n;
        }
        if (!whole) continue;
        // not part of a longer dotted number or a word ("1.2.3.4", "2.1.3x")
        if (at < text.size() && (word_char(text[at]) ||
                                 (text[at] == '.' && at + 1 < text.size() && digit(text[at + 1]))))
            continue;
        v.prerelease = at + 1 < text.size() && text[at] == '-' && word_char(text[at + 1]);
        return v;
    }
    return std::nullopt;
}

bool at_least(const version &v, const version &minimum) {
    if (v.major != minimum.major) return v.major > minimum.major;
    if (v.minor != minimum.minor) return v.minor > minimum.minor;
    if (v.patch != minimum.patch) return v.patch > minimum.patch;
    return !v.prerelease || minimum.prerelease;
}

std::string shown_version(const version &v) {
    return std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.patch) +
           (v.prerelease ? "-pre-release" : "");
}

form_choice claude_form(std::optional<command_form> forced, std::optional<version> installed) {
    const std::string minimum = claude_exec_minimum_version;
    if (forced)
        return {*forced, *forced == command_form::exec ? "exec form, as --exec-form asks"
                                                       : "shell form, as --shell-form asks"};
    if (!installed)
        return {command_form::exec, "exec form: `claude --version` gave no version, so the form "
                                    "of Claude Code " +
                                        minimum + " and later (older: install --shell-form)"};
    const std::string seen = "Claude Code " + shown_version(*installed) + " is installed";
    if (at_least(*installed, *parse_version(minimum)))
        return {command_form::exec, "exec form: " + seen};
    return {command_form::shell, "shell form: " + seen + ", older than " + minimum +
                                     " (update it, then install again for the exec form)"};
}

std::vector<std::string> claude_candidates(std::string_view path, std::string_view pathext) {
    std::vector<std::string> exts;
    for (size_t at = 0; at <= pathext.size();) {
        const size_t end = std::min(pathext.find(';', at), pathext.size());
        const std::string e = ascii_lower(pathext.substr(at, end - at));
        if (e == ".com" || e == ".exe" || e == ".bat" || e == ".cmd") exts.push_back(e);
        at = end + 1;
    }
    std::vector<std::string> out;
    for (size_t at = 0; at <= path.size();) {
        const size_t end = std::min(path.find(';', at), path.size());
        std::string dir;
        for (char c : path.substr(at, end - at))
            if (c != '"') dir += c;
        at = end + 1;
        while (!dir.empty() && (dir.back() == '\\' || dir.back() == '/'))
            dir.pop_back();
        if (dir.empty()) continue;
        for (const std::string &e : exts)
            out.push_back(dir + "\\claude" + e);
    }
    return out;
}

} // namespace lumenbrook_setup

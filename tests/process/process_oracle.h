// A plain model of the process-kind rule for the fuzz target: whole arguments in std::string,
// compared whole, where the rule keeps only each argument's head and tail.
#pragma once

#include "process_kind.h"

#include <cstddef>
#include <string>
#include <vector>

namespace process_oracle {

// Decides from a command line which kind of process it starts and which stretch of the line shows
// it. kind has split cut the line, walks the arguments left to right and returns at the first one
// that marks an editor or a project manager; a --wid with a value is only the fallback. Each arg
// pairs its unquoted text, used for comparing, with raw offsets into the line, end exclusive and
// quotes included, from which kind reports at and length.
struct arg {
    std::string text;
    size_t at, end;
};

inline bool blank(char c) {
    return c == ' ' || c == '\t';
}

// The arguments after the program name, split as the Microsoft C runtime splits them.
inline std::vector<arg> split(const std::string &line) {
    // In the program name a backslash is an ordinary character, so a quote toggles even right
    // after one.
    size_t i = 0;
    bool quoted = false;
    while (i < line.size() && (quoted || !blank(line[i]))) {
        if (line[i] == '"') quoted = !quoted;
        ++i;
    }
    std::vector<arg> out;
    for (;;) {
        while (i < line.size() && blank(line[i]))
            ++i;
        if (i >= line.size()) return out;
        arg a{"", i, i};
        quoted = false;
        while (i < line.size() && (quoted || !blank(line[i]))) {
            size_t n = 0;
            while (i < line.size() && line[i] == '\\')
                ++n, ++i;
            if (n > 0) {
                // Backslashes are special only before a quote: three and a quote give one
                // backslash and a literal quote, consumed here, while two and a quote give one
                // backslash and leave the quote for the next round to toggle.
                if (i < line.size() && line[i] == '"') {
                    a.text.append(n / 2, '\\');
                    if (n % 2 == 1) a.text += '"', ++i;
                } else {
                    a.text.append(n, '\\');
                }
                continue;
            }
            if (line[i] == '"')
                quoted = !quoted;
            else
                a.text += line[i];
            ++i;
        }
        a.end = i;
        out.push_back(a);
    }
}

inline int kind(const std::string &line, size_t *at, size_t *length) {
    *at = *length = 0;
    const std::vector<arg> args = split(line);
    auto ends = [](const std::string &s, const std::string &tail) {
        return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
    };
    const arg *wid = nullptr; // the first "--wid" that has a value
    for (size_t k = 0; k < args.size(); ++k) {
        const std::string &s = args[k].text;
        if (s == "--" || s == "++") break;
        if (s == "--path" || s == "--remote-debug" || s == "--editor-pid" || s == "--write-movie" ||
            s == "--position" || s == "--resolution" || s == "--gpu-index" ||
            s == "--breakpoints" || s == "--wid") {
            if (s == "--wid" && k + 1 < args.size() && wid == nullptr) wid = &args[k];
            // The value is stepped over unread, so "--path -e" is still a game.
            ++k;
            continue;
        }
        int found = PROCESS_GAME;
        if (s == "-e" || s == "--editor" || s == "--import" || s == "--doctool" ||
            s == "--build-solutions" || s == "--recovery-mode" || ends(s, "project.godot") ||
            s.rfind("--export-", 0) == 0 || s.rfind("--dump-", 0) == 0)
            found = PROCESS_EDITOR;
        else if (s == "-p" || s == "--project-manager")
            found = PROCESS_PROJECT_MANAGER;
        if (found != PROCESS_GAME) {
            *at = args[k].at;
            *length = args[k].end - args[k].at;
            return found;
        }
    }
    // Reached only when no argument won outright: "g.exe --wid 42 -e" has already returned
    // PROCESS_EDITOR with at 15 and length 2.
    if (wid == nullptr) return PROCESS_GAME;
    *at = wid->at;
    *length = wid->end - wid->at;
    return PROCESS_EMBEDDED_GAME;
}

} // namespace process_oracle

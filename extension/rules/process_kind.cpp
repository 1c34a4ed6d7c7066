// lb_process: the process-kind rule. A pure function of its argument: no state, no system call,
// no allocation. See process_kind.h.
#include "process_kind.h"

#include <string.h>

namespace {

// One argument, unquoted as the Microsoft C runtime does: its first characters (enough for
// every switch compared) and its last ones (enough for the "project.godot" ending).
struct argument {
    static constexpr size_t head_size = 32;
    static constexpr size_t tail_size = 16;
    char head[head_size + 1];
    char tail[tail_size]; // a ring: the last tail_size characters
    size_t length;        // characters after unquoting
    size_t at, end;       // where it stands in the text

    void add(char c) {
        if (length < head_size) head[length] = c;
        tail[length % tail_size] = c;
        ++length;
    }
    bool is(const char *word) const { return length <= head_size && strcmp(head, word) == 0; }
    bool starts_with(const char *prefix) const {
        size_t n = strlen(prefix);
        return length >= n && strncmp(head, prefix, n) == 0;
    }
    bool ends_with(const char *suffix) const {
        size_t n = strlen(suffix);
        if (n > tail_size || length < n) return false;
        for (size_t i = 0; i < n; ++i)
            if (tail[(length - n + i) % tail_size] != suffix[i]) return false;
        return true;
    }
};

bool blank(char c) {
    return c == ' ' || c == '\t';
}

// Skips the program name: up to the first blank, or within quotes, with no escapes.
size_t skip_program(const char *text) {
    size_t i = 0;
    bool quoted = false;
    for (; text[i] != '\0'; ++i) {
        if (text[i] == '"')
            quoted = !quoted;
        else if (blank(text[i]) && !quoted)
            break;
    }
    return i;
}

// Reads the argument that starts at or after text[i]; false at the end of the text. Blanks
// separate arguments outside quotes; 2n backslashes before a quote give n and the quote opens or
// closes quoting, 2n+1 give n and a literal quote; other backslashes are literal.
bool next_argument(const char *text, size_t &i, argument &arg) {
    while (blank(text[i]))
        ++i;
    if (text[i] == '\0') return false;
    arg = argument{};
    arg.at = i;
    bool quoted = false;
    while (text[i] != '\0' && (quoted || !blank(text[i]))) {
        if (text[i] == '\\') {
            size_t n = 0;
            while (text[i] == '\\') {
                ++n;
                ++i;
            }
            if (text[i] == '"') {
                for (size_t k = 0; k < n / 2; ++k)
                    arg.add('\\');
                if (n % 2 == 1) {
                    arg.add('"');
                    ++i;
                }
            } else {
                for (size_t k = 0; k < n; ++k)
                    arg.add('\\');
            }
            continue;
        }
        if (text[i] == '"')
            quoted = !quoted;
        else
            arg.add(text[i]);
        ++i;
    }
    arg.end = i;
    return true; // head stays NUL-terminated: it started zeroed, with one place to spare
}

// Switches a game run never gets. The editor tools among them (import, export, the
// documentation and API dumps, building solutions, recovery mode) run the editor too.
constexpr const char *editor_switches[] = {"-e",        "--editor",          "--import",
                                           "--doctool", "--build-solutions", "--recovery-mode"};
constexpr const char *editor_prefixes[] = {"--export-", "--dump-"};
constexpr const char *project_manager_switches[] = {"-p", "--project-manager"};
// Switches of a game run whose value follows as the next argument: the value is never taken for
// a switch of its own.
constexpr const char *valued_switches[] = {"--path",        "--remote-debug", "--editor-pid",
                                           "--write-movie", "--position",     "--resolution",
                                           "--gpu-index",   "--breakpoints",  "--wid"};

template <size_t N> bool any_is(const argument &arg, const char *const (&words)[N]) {
    for (const char *w : words)
        if (arg.is(w)) return true;
    return false;
}

int decide(const argument &arg) {
    if (any_is(arg, editor_switches) || arg.ends_with("project.godot")) return PROCESS_EDITOR;
    for (const char *p : editor_prefixes)
        if (arg.starts_with(p)) return PROCESS_EDITOR;
    if (any_is(arg, project_manager_switches)) return PROCESS_PROJECT_MANAGER;
    return PROCESS_GAME;
}

} // namespace

int lb_process_kind(const char *command_line, size_t *why_at, size_t *why_length) {
    if (why_at != nullptr) *why_at = 0;
    if (why_length != nullptr) *why_length = 0;
    if (command_line == nullptr) return PROCESS_GAME;
    size_t i = skip_program(command_line);
    argument arg;
    bool embedded = false;
    size_t wid_at = 0, wid_end = 0;
    while (next_argument(command_line, i, arg)) {
        // "--" and "++" start the app's own arguments, which the engine does not read.
        if (arg.is("--") || arg.is("++")) break;
        if (any_is(arg, valued_switches)) {
            bool wid = arg.is("--wid");
            size_t at = arg.at, end = arg.end;
            // The engine takes the next argument as the value, whatever it looks like; without
            // one it refuses to start, so a trailing "--wid" embeds nothing.
            if (next_argument(command_line, i, arg) && wid && !embedded) {
                embedded = true;
                wid_at = at;
                wid_end = end;
            }
            continue;
        }
        int kind = decide(arg);
        if (kind != PROCESS_GAME) {
            if (why_at != nullptr) *why_at = arg.at;
            if (why_length != nullptr) *why_length = arg.end - arg.at;
            return kind;
        }
    }
    if (!embedded) return PROCESS_GAME;
    if (why_at != nullptr) *why_at = wid_at;
    if (why_length != nullptr) *why_length = wid_end - wid_at;
    return PROCESS_EMBEDDED_GAME;
}

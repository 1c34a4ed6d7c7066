// What lumenbrook_setup registers with each agent, and the command forms it writes: one source
// for the setup program and for the ready files under integrations/.
//
// Every command names the program by a path with no character that any of the shells involved
// reads specially (Git Bash, PowerShell, cmd.exe, sh; letters of any script are fine), so no
// form needs quoting:
//   - Claude Code, exec form (2.1.139 and later): "command" is the program, "args" the event;
//     no shell at all.
//   - Claude Code, shell form (older versions): "<path> <event>" with forward slashes, run by
//     Git Bash, or by PowerShell where Git Bash is missing.
//   - Codex on Windows: "<path> codex <event>" with backslashes, run by PowerShell
//     (-NoProfile -Command) or by cmd.exe (/C): a bare path starts the program in both.
//   - Agents inside WSL: the same shell form with the /mnt/<drive>/ path, run by sh -c.
#ifndef LUMENBROOK_SETUP_REGISTRATION_H
#define LUMENBROOK_SETUP_REGISTRATION_H

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumenbrook_setup {

using json = nlohmann::ordered_json; // keeps every object's key order as it was read

enum class agent { claude_code, codex };

enum class command_form {
    exec,  // Claude Code: {"command": program, "args": [event]}, spawned without a shell
    shell, // one command text for the agent's shell
};

inline constexpr char console_program[] = "lumenbrook_hook.exe";
inline constexpr char gui_program[] = "lumenbrook_hookw.exe";
inline constexpr char claude_exec_minimum_version[] = "2.1.139";

// One event registered with an agent.
struct event_entry {
    std::string event;   // the agent's event name, as the hook program maps it
    std::string matcher; // "" = the group has no matcher; "*" = every tool
    int timeout_s;       // the handler's timeout; the hook itself ends within about 1 s
};

[[nodiscard]] std::vector<event_entry> events_of(agent a);

// The seven (or however many the table uses) event kinds, in the order the event table first
// uses them: Claude Code's rows, then Codex's.
[[nodiscard]] std::vector<std::string> event_kinds();

// The agents' events as one document, integrations/events.json, for the parts that are not C++
// (the Python tests, the stand-in endpoint and the demo read it; the release carries it):
//   {"generated": how it is rewritten, "kinds": [...], "sources": [...],
//    "agents": {"claude_code": {"SessionStart": {"kind", "matcher", "timeout", "timeout_class"},
//    ...}, "codex": ...}}
// where "timeout_class" is "capped" for an event an agent caps short, else "usual".
[[nodiscard]] json events_document();
[[nodiscard]] std::string_view agent_name(agent a); // "Claude Code" or "Codex"

// Where and how the handlers start the hook.
struct target {
    agent who;
    command_form form;
    std::string program; // the program's full path, exactly as it is written into the command
};

// The handler object for one event, and the whole {"hooks": {...}} document for every event.
[[nodiscard]] json handler_for(const target &t, const event_entry &e);
[[nodiscard]] json group_for(const target &t, const event_entry &e);
[[nodiscard]] json document_for(const target &t);

// True when every character of `text` (UTF-8) means itself in Git Bash, sh, PowerShell and
// cmd.exe: ASCII letters and digits and  : \ / . _ - ~  with no word starting with '-' or '~',
// and every character above ASCII (José, Zoë, 王) except the few PowerShell reads specially: its
// dash and quote look-alikes U+2013-U+2015 and U+2018-U+201E, the Unicode blanks and the C1
// controls. Words are separated by single blanks.
[[nodiscard]] bool plain_for_shells(std::string_view text);

// The program path for commands: `folder` (long form) when `folder\program` is plain, else its
// short 8.3 form `short_folder` when that is plain, else nothing. `slash` is '/' or '\\', the
// separator the result uses throughout.
[[nodiscard]] std::optional<std::string> plain_program_path(std::string_view folder,
                                                            std::string_view short_folder,
                                                            std::string_view program, char slash);

} // namespace lumenbrook_setup

#endif

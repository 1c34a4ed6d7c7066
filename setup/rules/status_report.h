// What `lumenbrook_setup status` found, per agent and per event, and the two ways it is shown:
// lines for people and one JSON document (`status --json`) for the app and its installer.
// Pure: the Win32 side (status_command.cpp) reads the files, starts the programs and fills these
// in.
#ifndef LUMENBROOK_SETUP_STATUS_REPORT_H
#define LUMENBROOK_SETUP_STATUS_REPORT_H

#include "codex_trust.h"
#include "registration.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace lumenbrook_setup {

// One Lumenbrook handler found in a settings document, with its place there.
struct found_handler {
    std::string event;
    std::size_t group = 0, index = 0; // positions in the event's list and in the group
    json group_doc, handler_doc;
    std::string program; // as the command names it
};

// Every Lumenbrook handler of `doc`, in file order, as the walk of hooks_document.h finds them.
[[nodiscard]] std::vector<found_handler> handlers_in(const json &doc);

struct event_status {
    std::string event;
    bool registered = false;
    int registrations = 0;              // more than one: each event arrives as often
    std::string command_program;        // as the command names it ("" when not registered)
    std::optional<std::string> program; // its Windows path
    bool program_present = false;
    std::optional<bool> starts; // not tried: not registered, not present, or not startable here
    std::optional<std::string> start_error;
    std::optional<codex_trust> trust; // Codex only
    std::optional<std::string> trust_key, trust_hash;
    bool switched_off_here = false; // Codex: [hooks.state] enabled = false for this handler
};

struct agent_status {
    agent who = agent::claude_code;
    std::string settings_file;
    std::vector<std::string> problems;   // each one keeps this agent's hooks from running
    std::vector<std::string> cannot_see; // what may switch them off that status cannot check
    std::vector<std::string> notes;      // worth knowing, keeps nothing from running
    std::vector<event_status> events;
};

// The problems of one event, as lines (none: this event's hook will run).
[[nodiscard]] std::vector<std::string> event_problems(agent who, const event_status &e);

// Appends the problems of every event to `a.problems`, after the ones already there.
void add_event_problems(agent_status &a);

[[nodiscard]] bool will_run(const agent_status &a);
[[nodiscard]] bool will_run(const std::vector<agent_status> &agents);

[[nodiscard]] std::string agent_key(agent a); // "claude_code" or "codex"

// The text form: a heading per agent, a line per event, then problems, notes and what
// status cannot see.
[[nodiscard]] std::string status_text(const std::vector<agent_status> &agents);

// The JSON form (one object: "will_run", "agents", the "programs_folders" lines and the
// "event_port" line), compact, with a final newline.
[[nodiscard]] std::string status_json(const std::vector<agent_status> &agents,
                                      const std::vector<std::string> &programs_folders,
                                      const std::string &event_port);

// A program path as a command names it, as a Windows path (the WSL form /mnt/c/... too).
[[nodiscard]] std::string windows_path_of(std::string program);

} // namespace lumenbrook_setup

#endif

// Putting Lumenbrook's handlers into an agent's settings document and taking them out again,
// leaving everything else exactly as it was: other keys, other events, other groups and
// handlers, and the order of all of them.
//
// A handler is Lumenbrook's when one word of its "command" (or "commandWindows") names
// lumenbrook_hook.exe or lumenbrook_hookw.exe, in any folder, quoted or not, any letter case:
// so entries from older ready files and from earlier installs are recognised and replaced.
#ifndef LUMENBROOK_SETUP_MERGE_H
#define LUMENBROOK_SETUP_MERGE_H

#include "registration.h"

#include <string>
#include <vector>

namespace lumenbrook_setup {

[[nodiscard]] bool is_lumenbrook_handler(const json &handler);

// The program a Lumenbrook handler starts: the word of its command that names our program, or
// for the exec form the "command" itself. "" when the handler is not ours.
[[nodiscard]] std::string program_of(const json &handler);

struct change_report {
    std::string error;                 // not empty: the document has a shape we do not edit
    std::vector<std::string> added;    // events that had no Lumenbrook handler
    std::vector<std::string> replaced; // events whose Lumenbrook handler was different
    std::vector<std::string> same;     // events already exactly as wanted
    std::vector<std::string> removed;  // events a Lumenbrook handler was taken from
};

// Registers `t` for every event of its agent: each event ends with exactly one Lumenbrook
// handler, in a group of its own. An older Lumenbrook group keeps its place; Lumenbrook
// handlers inside groups shared with other handlers, or on events no longer registered, are
// taken out. The document is not changed when it already holds what is wanted.
[[nodiscard]] change_report install_into(json &doc, const target &t);

// Takes every Lumenbrook handler out; groups and events that only they filled go too, and the
// "hooks" object when nothing else is left in it.
[[nodiscard]] change_report uninstall_from(json &doc);

// True when the document holds Lumenbrook's handlers and nothing else (as a settings file that
// Lumenbrook made does): taking them out leaves an empty object.
[[nodiscard]] bool only_lumenbrook(const json &doc);

// What is registered: for each event, the programs of its Lumenbrook handlers, in order.
struct registered_event {
    std::string event;
    std::vector<std::string> programs;
};
[[nodiscard]] std::vector<registered_event> registered_in(const json &doc);

} // namespace lumenbrook_setup

#endif

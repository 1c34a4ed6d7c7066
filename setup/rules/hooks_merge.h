// Putting Lumenbrook's handlers into an agent's settings document and taking them out again,
// leaving everything else exactly as it was: other keys, other events, other groups and
// handlers, and the order of all of them.
//
// No group or handler of the user's ever changes its position: Codex trusts a hook by its place
// (event, index of the group, index of the handler in the group), so a hook that moves is new to
// Codex and skipped until the user trusts it again. Lumenbrook's handlers sit in a group of
// their own; that group is replaced where it stands, and where it goes while a later group of
// the same event follows, an empty group ({"hooks": []}) keeps its place.
//
// Which handlers are Lumenbrook's, and which entries are skipped as of another shape, is the
// walk of hooks_document.h.
#ifndef LUMENBROOK_SETUP_HOOKS_MERGE_H
#define LUMENBROOK_SETUP_HOOKS_MERGE_H

#include "hooks_document.h"
#include "registration.h"

#include <cstddef>
#include <string>
#include <vector>

namespace lumenbrook_setup {

// A handler of the user's that moved within its group, because a Lumenbrook handler before it
// in that group (an entry of an older kind) was taken out.
struct moved_handler {
    std::string event;
    std::size_t group; // the group's index in the event's list (groups never move)
    std::size_t from;  // the handler's index in the group before ...
    std::size_t to;    // ... and after
};

struct change_report {
    std::string error;                 // not empty: the document has a shape we do not edit
    std::vector<std::string> added;    // events that had no Lumenbrook handler
    std::vector<std::string> replaced; // events whose Lumenbrook handler was different
    std::vector<std::string> same;     // events already exactly as wanted
    std::vector<std::string> removed;  // events a Lumenbrook handler was taken from
    std::vector<std::string> held;     // events where an empty group now holds our old place
    std::vector<moved_handler> moved;  // the user's handlers at a new index
};

// Registers `t` for every event of its agent: each event ends with exactly one Lumenbrook
// handler, in a group of its own. The first group only Lumenbrook filled is replaced where it
// stands; without one, an empty group takes ours, and without that our group is appended after
// the user's groups. Further Lumenbrook groups, Lumenbrook handlers inside groups shared with
// other handlers, and those on events no longer registered are taken out as uninstall_from
// does. The document is not changed when it already holds what is wanted.
[[nodiscard]] change_report install_into(json &doc, const target &t);

// Takes every Lumenbrook handler out. A group only Lumenbrook filled becomes an empty group
// where a later group of the same event follows, and goes where none does; an event left with
// no group goes, and the "hooks" object when nothing else is left in it.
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

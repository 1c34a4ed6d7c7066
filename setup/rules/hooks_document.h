// Reading an agent's hooks document, {"hooks": {"<event>": [{"hooks": [<handler>, ...]}, ...]}}:
// which handlers are Lumenbrook's, and the one walk over them that status, install and
// uninstall all make, so that they never disagree on what is registered.
//
// An entry of another shape is skipped and the rest is still walked: an event whose value is
// not a list, a group that is not an object with a "hooks" list (a number, a string, null, a
// group without "hooks"), a handler that is not an object. Nothing skipped is ever changed, so
// the user's own entries keep their bytes whatever their shape. Positions are indexes in the
// document's own lists, skipped entries counted.
//
// A handler is Lumenbrook's when one word of its "command" (or "commandWindows") names
// lumenbrook_hook.exe or lumenbrook_hookw.exe, in any folder, quoted or not, any letter case:
// so entries from older ready files and from earlier installs are recognised and replaced.
#ifndef LUMENBROOK_SETUP_HOOKS_DOCUMENT_H
#define LUMENBROOK_SETUP_HOOKS_DOCUMENT_H

#include "registration.h"

#include <cstddef>
#include <functional>
#include <string>

namespace lumenbrook_setup {

[[nodiscard]] bool is_lumenbrook_handler(const json &handler);

// The program a Lumenbrook handler starts: the word of its command that names our program, or
// for the exec form the "command" itself. "" when the handler is not ours.
[[nodiscard]] std::string program_of(const json &handler);

// The event's groups: the value when it is a list, else nullptr (the event is skipped).
[[nodiscard]] const json *groups_of(const json &event_value);
[[nodiscard]] json *groups_of(json &event_value);

// A group's handlers: its "hooks" when the group is an object and that is a list, else nullptr
// (the group is skipped: it holds no handler of ours, and stays as it is).
[[nodiscard]] const json *handlers_of(const json &group);
[[nodiscard]] json *handlers_of(json &group);

// One Lumenbrook handler of a document, with its place there.
struct handler_place {
    const std::string &event;
    std::size_t group, index; // positions in the event's list and in the group
    const json &group_doc;
    const json &handler;
    const std::string &program; // program_of(handler)
};

// Calls `visit` for every Lumenbrook handler of `doc`, in file order; a document that is not an
// object, or whose "hooks" is not an object, has none.
void walk_lumenbrook_handlers(const json &doc,
                              const std::function<void(const handler_place &)> &visit);

} // namespace lumenbrook_setup

#endif

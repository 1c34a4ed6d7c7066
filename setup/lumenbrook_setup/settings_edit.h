// The edit of one agent settings file, as one transaction: read, change, and write back in
// place (with a backup of the user's file the first time) unless another program wrote it
// meanwhile; then the change is made again on what it holds now.
#ifndef LUMENBROOK_SETUP_SETTINGS_EDIT_H
#define LUMENBROOK_SETUP_SETTINGS_EDIT_H

#include <functional>
#include <string>

#include "hooks_merge.h"
#include "registration.h"

namespace lumenbrook_setup {

// Reads, changes and writes back one settings file. Gives false (and says why) when the file
// was left as it was because it could not be handled.
[[nodiscard]] bool edit_settings(agent a, const std::wstring &path,
                                 const std::function<change_report(json &)> &change,
                                 bool uninstalling);

} // namespace lumenbrook_setup

#endif

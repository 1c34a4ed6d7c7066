// `lumenbrook_setup uninstall`: Lumenbrook's handlers out of each selected agent's settings
// file, the programs out of the folders install filled (only with both agents), and with
// --remove-data the hook's data home.
#ifndef LUMENBROOK_SETUP_UNINSTALL_H
#define LUMENBROOK_SETUP_UNINSTALL_H

#include "options.h"

namespace lumenbrook_setup {

// False when something was not done (the reason is on stderr).
[[nodiscard]] bool uninstall(const options &o);

} // namespace lumenbrook_setup

#endif

// `lumenbrook_setup install`: the programs into their folder, then each selected agent's
// settings file edited to start them.
#ifndef LUMENBROOK_SETUP_INSTALL_H
#define LUMENBROOK_SETUP_INSTALL_H

#include "options.h"

namespace lumenbrook_setup {

// False when something was not done (the reason is on stderr).
[[nodiscard]] bool install(const options &o);

} // namespace lumenbrook_setup

#endif

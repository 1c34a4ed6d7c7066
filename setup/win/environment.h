// An environment variable of this process, in full ("" when unset or empty).
#ifndef LUMENBROOK_SETUP_ENVIRONMENT_H
#define LUMENBROOK_SETUP_ENVIRONMENT_H

#include <string>

namespace lumenbrook_setup {

std::wstring env(const wchar_t *name);
std::wstring env(const char *ascii_name); // a name the hook's headers give

} // namespace lumenbrook_setup

#endif

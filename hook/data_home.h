// The data-home rule: which folder holds the salt, from LUMENBROOK_HOME, USERPROFILE and what
// exists in the profile. The hook and lumenbrook_setup (status, uninstall --remove-data) both
// decide it here, so they can never name different folders.
#ifndef LUMENBROOK_HOOK_DATA_HOME_H
#define LUMENBROOK_HOOK_DATA_HOME_H

#include <stddef.h>
#include <stdint.h>

namespace lumenbrook_hook {

constexpr char home_variable[] = "LUMENBROOK_HOME";
constexpr size_t home_capacity = 1024; // data home, and each variable it comes from: 1023 + NUL

// The salt's file in the data home; the hook makes it whole through "salt.<process id>" beside it.
constexpr char salt_file_name[] = "salt";

// Whether `name` is a file the hook makes in the data home: the salt or one of its temporary
// files (the salt's name, '.', decimal digits).
[[nodiscard]] bool is_salt_file(const char *name) noexcept;

// The file attributes of a path as GetFileAttributesW gives them; the program that asks checks
// that its Win32 constants have these values.
constexpr uint32_t attributes_missing = 0xFFFFFFFFu; // INVALID_FILE_ATTRIBUTES
constexpr uint32_t attribute_directory = 0x10u;      // FILE_ATTRIBUTE_DIRECTORY
constexpr uint32_t attribute_reparse_point = 0x400u; // FILE_ATTRIBUTE_REPARSE_POINT

// Asks the file system for the attributes of a UTF-8 path.
using attributes_query = uint32_t (*)(const char *path, void *context);

enum class data_home_outcome {
    found,      // the data home is in `home`
    no_profile, // LUMENBROOK_HOME and USERPROFILE are both unset (or too long to be taken)
    too_long,   // the profile's data home would need more than 1023 bytes
};

// The data home for the values of LUMENBROOK_HOME and USERPROFILE ("" when unset; a value of
// 1024 bytes or more counts as unset):
//   - LUMENBROOK_HOME as it is, when set (no check that it exists);
//   - else <profile>\.lumenbrook when it exists (as anything), or the legacy
//     <profile>\.tidewren when only that exists as a plain directory (not a reparse point),
//     otherwise <profile>\.lumenbrook, to be created.
// A path that would not fit is never cut short: the outcome is then too_long. `query` is asked
// only about the profile's two folders.
[[nodiscard]] data_home_outcome data_home_of(const char *home_value, const char *profile,
                                             attributes_query query, void *context,
                                             char (&home)[home_capacity]) noexcept;

} // namespace lumenbrook_hook

#endif

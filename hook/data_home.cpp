// The data-home rule.
#include "data_home.h"

#include <stdio.h>
#include <string.h>

namespace lumenbrook_hook {

namespace {

// A variable's value is taken only when it fits its buffer with the terminator.
bool taken(const char *value) {
    return value[0] != '\0' && strnlen(value, home_capacity) < home_capacity;
}

bool plain_directory(uint32_t attributes) {
    return attributes != attributes_missing && (attributes & attribute_directory) != 0 &&
           (attributes & attribute_reparse_point) == 0;
}

} // namespace

bool is_salt_file(const char *name) noexcept {
    const size_t n = sizeof salt_file_name - 1;
    if (strncmp(name, salt_file_name, n) != 0) return false;
    if (name[n] == '\0') return true;
    if (name[n] != '.' || name[n + 1] == '\0') return false;
    for (const char *p = name + n + 1; *p; ++p)
        if (*p < '0' || *p > '9') return false;
    return true;
}

data_home_outcome data_home_of(const char *home_value, const char *profile, attributes_query query,
                               void *context, char (&home)[home_capacity]) noexcept {
    if (taken(home_value)) {
        memcpy(home, home_value, strlen(home_value) + 1);
        return data_home_outcome::found;
    }
    if (!taken(profile)) return data_home_outcome::no_profile;
    const int n = snprintf(home, sizeof home, "%s\\.lumenbrook", profile);
    if (n < 0 || size_t(n) >= sizeof home) {
        home[0] = '\0';
        return data_home_outcome::too_long;
    }
    char legacy[home_capacity]; // shorter than the new one, so it fits
    snprintf(legacy, sizeof legacy, "%s\\.tidewren", profile);
    if (query(home, context) != attributes_missing) return data_home_outcome::found;
    if (plain_directory(query(legacy, context))) memcpy(home, legacy, strlen(legacy) + 1);
    return data_home_outcome::found;
}

} // namespace lumenbrook_hook

// ASCII letter case, whatever the C locale says about other bytes: the names compared here
// (program names, file extensions) are ASCII, and UTF-8 bytes above it stay as they are.
#ifndef LUMENBROOK_SETUP_ASCII_H
#define LUMENBROOK_SETUP_ASCII_H

#include <string>
#include <string_view>

namespace lumenbrook_setup {

[[nodiscard]] constexpr char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

[[nodiscard]] inline std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char &c : out)
        c = ascii_lower(c);
    return out;
}

} // namespace lumenbrook_setup

#endif

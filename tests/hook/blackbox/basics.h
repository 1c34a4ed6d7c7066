// What every part of the black-box harness shares: byte strings, milliseconds, and UTF-8 to
// UTF-16 and back.
#ifndef LUMENBROOK_TESTS_HOOK_BASICS_H
#define LUMENBROOK_TESTS_HOOK_BASICS_H

#include <winsock2.h>
#include <windows.h>

#include <chrono>
#include <string>

namespace hook_test {

using bytes = std::string;
using ms = std::chrono::milliseconds;

// Converts in two calls, the first only measuring. The explicit length keeps embedded nulls and
// leaves no terminator in the result: the two bytes C3 A9 give one unit.
inline std::wstring widen(const std::string &utf8) {
    // The API fails on a length of 0, so empty input returns early.
    if (utf8.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
    std::wstring w(size_t(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), w.data(), n);
    return w;
}

// The inverse of widen, sized the same way; the byte count can exceed the unit count, as U+20AC is
// one unit but three bytes.
inline std::string narrow(const std::wstring &wide) {
    if (wide.empty()) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), nullptr, 0,
                                      nullptr, nullptr);
    std::string s(size_t(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), s.data(), n, nullptr, nullptr);
    return s;
}

} // namespace hook_test

#endif

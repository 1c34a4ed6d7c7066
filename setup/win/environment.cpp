/*
 * Reads a variable into 32768 characters, room for the longest value Windows allows; narrow names
 * are widened char by char, which suits ASCII alone.
 */
#include <windows.h>

#include "environment.h"

#include <cstring>
#include <vector>

namespace lumenbrook_setup {

std::wstring env(const wchar_t *name) {
    std::vector<wchar_t> buf(32768);
    const DWORD n = GetEnvironmentVariableW(name, buf.data(), static_cast<DWORD>(buf.size()));
    return (n == 0 || n >= buf.size()) ? L"" : std::wstring(buf.data(), n);
}

std::wstring env(const char *ascii_name) {
    return env(std::wstring(ascii_name, ascii_name + std::strlen(ascii_name)).c_str());
}

} // namespace lumenbrook_setup

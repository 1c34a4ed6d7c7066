#include <windows.h>

#include "environment.h"

#include <vector>

namespace lumenbrook_setup {

std::wstring env(const wchar_t *name) {
    std::vector<wchar_t> buf(32768);
    const DWORD n = GetEnvironmentVariableW(name, buf.data(), static_cast<DWORD>(buf.size()));
    return (n == 0 || n >= buf.size()) ? L"" : std::wstring(buf.data(), n);
}

} // namespace lumenbrook_setup

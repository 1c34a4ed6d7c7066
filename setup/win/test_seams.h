// Seams for the tests of lumenbrook_setup, compiled in only for lumenbrook_setup_seamed.exe, a
// test-only build that is never shipped (LUMENBROOK_SETUP_SEAMS): they reach what Wine cannot
// make happen. In lumenbrook_setup.exe they are empty and compile to nothing.
//   LB_SETUP_SEAM_FAIL=flush,replace,...  the named Win32 call fails as Windows can make it fail
//     (flush: FlushFileBuffers; replace: ReplaceFileW, the file untouched; replace-lost:
//     ReplaceFileW after the old file was removed; delay: MOVEFILE_DELAY_UNTIL_REBOOT, as for a
//     user who is not an administrator)
//   LB_SETUP_SEAM_WRITER=FOLDER  a concurrent writer: just before the n-th check of a settings
//     file against what was read, FOLDER\<n>.json (when present) is copied over it
//   LUMENBROOK_SETUP_TEST_NO_SHORT_NAMES=1  every path looks like one on a volume that keeps no
//     8.3 names (Wine makes a short name for every file)
//   LUMENBROOK_SETUP_TEST_ACL_UNVERIFIED=1  the protected ACL is still set and read back, but
//     what was read is reported instead of refused (Wine keeps no ACL: it makes one up from the
//     Unix mode bits when asked)
#ifndef LUMENBROOK_SETUP_TEST_SEAMS_H
#define LUMENBROOK_SETUP_TEST_SEAMS_H

#include <windows.h>

#include <string>

namespace lumenbrook_setup::seams {

#ifdef LUMENBROOK_SETUP_SEAMS

inline std::wstring seam_env(const wchar_t *name) {
    wchar_t buf[1024];
    const DWORD n = GetEnvironmentVariableW(name, buf, 1024);
    return n == 0 || n >= 1024 ? L"" : std::wstring(buf, n);
}

// True when `call` is listed in LB_SETUP_SEAM_FAIL; the error Windows would give is set.
inline bool fails(const wchar_t *call, DWORD error) {
    const std::wstring list = L"," + seam_env(L"LB_SETUP_SEAM_FAIL") + L",";
    if (list.find(L"," + std::wstring(call) + L",") == std::wstring::npos) return false;
    SetLastError(error);
    return true;
}

inline bool no_short_names() {
    return !seam_env(L"LUMENBROOK_SETUP_TEST_NO_SHORT_NAMES").empty();
}

inline bool acl_unverified() {
    return !seam_env(L"LUMENBROOK_SETUP_TEST_ACL_UNVERIFIED").empty();
}

inline void concurrent_write(const std::wstring &real) {
    static int checks = 0;
    const std::wstring folder = seam_env(L"LB_SETUP_SEAM_WRITER");
    if (folder.empty()) return;
    const std::wstring from = folder + L"\\" + std::to_wstring(++checks) + L".json";
    if (GetFileAttributesW(from.c_str()) != INVALID_FILE_ATTRIBUTES)
        CopyFileW(from.c_str(), real.c_str(), FALSE);
}

#else

constexpr bool fails(const wchar_t *, DWORD) {
    return false;
}
constexpr bool no_short_names() {
    return false;
}
constexpr bool acl_unverified() {
    return false;
}
inline void concurrent_write(const std::wstring &) {}

#endif

} // namespace lumenbrook_setup::seams

#endif

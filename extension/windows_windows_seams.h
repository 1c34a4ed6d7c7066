// The few Win32 calls whose other outcomes Wine cannot produce, called through one table.
//
// Wine always has SetProcessDpiAwarenessContext, always installs a thread hook, answers
// SHQueryUserNotificationState with state 5 and DwmGetWindowAttribute with E_NOTIMPL, has no
// shell window, and cannot store an environment value of 32767 characters or more. The test
// build of the library (lumenbrook_windows_windows_seams.dll, never shipped) exports the table
// so that the test host can put other answers in; the shipped library uses it as it is, with
// the real functions, and exports nothing more than its five functions.
#pragma once

#include <windows.h>
#include <shellapi.h>
#include <wtsapi32.h>

// The table's entries, each the function of that name unless a test puts another in.
struct win32_calls {
    FARPROC(WINAPI *get_proc_address)(HMODULE, LPCSTR);                  // the DPI function lookup
    HHOOK(WINAPI *set_windows_hook_ex)(int, HOOKPROC, HINSTANCE, DWORD); // the creation hook
    LONG_PTR(WINAPI *set_window_long_ptr)(HWND, int, LONG_PTR); // subclassing, and its undoing
    HRESULT(WINAPI *query_notification_state)(QUERY_USER_NOTIFICATION_STATE *); // full screen
    HRESULT(WINAPI *dwm_get_window_attribute)(HWND, DWORD, PVOID, DWORD);       // DWMWA_CLOAKED
    HWND(WINAPI *get_shell_window)();                              // bottom-keeping, full screen
    DWORD(WINAPI *get_environment_variable)(LPCSTR, LPSTR, DWORD); // every 8-bit env read
    BOOL(WINAPI *get_last_input_info)(PLASTINPUTINFO);             // idle seconds
    DWORD(WINAPI *get_tick_count)();                               // idle seconds
    BOOL(WINAPI *get_cursor_pos)(LPPOINT);                         // passthrough
    BOOL(WINAPI *register_session_notification)(HWND, DWORD); // lock and unlock, at the first tick
    DWORD(WINAPI *get_environment_variable_w)(LPCWSTR, LPWSTR, DWORD); // the tick's change test
};

#ifdef LB_TEST_SEAMS
using seam_table = win32_calls; // test build: the test host puts other answers in
// The table, for the test host to change.
extern "C" __declspec(dllexport) win32_calls *lumenbrook_test_seams();
#else
using seam_table = const win32_calls; // shipped: the real functions, never changed
#endif

extern seam_table win32; // defined in windows_windows_entry.cpp with the real functions

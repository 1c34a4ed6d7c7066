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

struct win32_calls {
    FARPROC(WINAPI *get_proc_address)(HMODULE, LPCSTR);                  // the DPI function lookup
    HHOOK(WINAPI *set_windows_hook_ex)(int, HOOKPROC, HINSTANCE, DWORD); // the creation hook
    LONG_PTR(WINAPI *set_window_long_ptr)(HWND, int, LONG_PTR); // subclassing, and its undoing
    HRESULT(WINAPI *query_notification_state)(QUERY_USER_NOTIFICATION_STATE *);
    HRESULT(WINAPI *dwm_get_window_attribute)(HWND, DWORD, PVOID, DWORD); // DWMWA_CLOAKED
    HWND(WINAPI *get_shell_window)();
    DWORD(WINAPI *get_environment_variable)(LPCSTR, LPSTR, DWORD); // every 8-bit env read
    BOOL(WINAPI *get_last_input_info)(PLASTINPUTINFO);
    DWORD(WINAPI *get_tick_count)();
    BOOL(WINAPI *get_cursor_pos)(LPPOINT);
    // The first tick's registration for lock and unlock (Wine accepts it and never notifies);
    // given here, so that a table filled in order up to get_cursor_pos still has it.
    BOOL(WINAPI *register_session_notification)(HWND, DWORD) = WTSRegisterSessionNotification;
};

extern win32_calls win32; // defined in windows_windows_entry.cpp with the real functions

#ifdef LB_TEST_SEAMS
// Test build only: the table, for the test host to change.
extern "C" __declspec(dllexport) win32_calls *lumenbrook_test_seams();
#endif

// What the test build of the library (lumenbrook_windows_windows_seams.dll, never shipped) opens
// to the test host: the few Win32 calls whose other outcomes Wine cannot produce, called through
// one table, and the tick's schedule.
//
// Wine always has SetProcessDpiAwarenessContext, always installs a thread hook, answers
// SHQueryUserNotificationState with state 5 and DwmGetWindowAttribute with E_NOTIMPL, has no
// shell window, and cannot store an environment value of 32767 characters or more. The test
// build exports the table so that the test host can put other answers in; the shipped library
// uses it as it is, with the real functions, and exports nothing more than its five functions.
#pragma once

#include <windows.h>
#include <shellapi.h>
#include <wtsapi32.h>

#include <stdint.h>

#include <type_traits>

// The table's entries: each entry's use, its pointer type and the function the shipped library
// keeps there (a test build's host may put another in). LB_WIN32_CALLS(entry) gives
// entry(name, pointer type, function) for each, in the table's order: the table is defined from
// it, and a tool can visit every entry (the timing tool counts the calls made through them).
// clang-format off
#define LB_WIN32_CALLS(entry)                                                                      \
    /* the DPI function lookup */                                                                  \
    entry(get_proc_address, FARPROC(WINAPI *)(HMODULE, LPCSTR),                                    \
          GetProcAddress)                                                                          \
    /* the creation hook */                                                                        \
    entry(set_windows_hook_ex, HHOOK(WINAPI *)(int, HOOKPROC, HINSTANCE, DWORD),                   \
          SetWindowsHookExW)                                                                       \
    /* subclassing, and its undoing */                                                             \
    entry(set_window_long_ptr, LONG_PTR(WINAPI *)(HWND, int, LONG_PTR),                            \
          SetWindowLongPtrW)                                                                       \
    /* full screen */                                                                              \
    entry(query_notification_state, HRESULT(WINAPI *)(QUERY_USER_NOTIFICATION_STATE *),            \
          SHQueryUserNotificationState)                                                            \
    /* DWMWA_CLOAKED */                                                                            \
    entry(dwm_get_window_attribute, HRESULT(WINAPI *)(HWND, DWORD, PVOID, DWORD),                  \
          DwmGetWindowAttribute)                                                                   \
    /* bottom-keeping, full screen */                                                              \
    entry(get_shell_window, HWND(WINAPI *)(),                                                      \
          GetShellWindow)                                                                          \
    /* every 8-bit env read */                                                                     \
    entry(get_environment_variable, DWORD(WINAPI *)(LPCSTR, LPSTR, DWORD),                         \
          GetEnvironmentVariableA)                                                                 \
    /* idle seconds */                                                                             \
    entry(get_last_input_info, BOOL(WINAPI *)(PLASTINPUTINFO),                                     \
          GetLastInputInfo)                                                                        \
    /* idle seconds */                                                                             \
    entry(get_tick_count, DWORD(WINAPI *)(),                                                       \
          GetTickCount)                                                                            \
    /* passthrough */                                                                              \
    entry(get_cursor_pos, BOOL(WINAPI *)(LPPOINT),                                                 \
          GetCursorPos)                                                                            \
    /* lock and unlock, first tick */                                                              \
    entry(register_session_notification, BOOL(WINAPI *)(HWND, DWORD),                              \
          WTSRegisterSessionNotification)                                                          \
    /* the tick's change test */                                                                   \
    entry(get_environment_variable_w, DWORD(WINAPI *)(LPCWSTR, LPWSTR, DWORD),                     \
          GetEnvironmentVariableW)
// clang-format on

struct win32_calls {
#define LB_WIN32_CALL_MEMBER(name, type, function) std::type_identity_t<type> name;
    LB_WIN32_CALLS(LB_WIN32_CALL_MEMBER)
#undef LB_WIN32_CALL_MEMBER
};

#ifdef LB_TEST_SEAMS
using seam_table = win32_calls; // test build: the test host puts other answers in
// The table, for the test host to change.
extern "C" __declspec(dllexport) win32_calls *lumenbrook_test_seams();
#else
using seam_table = const win32_calls; // shipped: the real functions, never changed
#endif

extern seam_table win32; // defined in entry.cpp with the real functions

// ---- the tick's schedule ------------------------------------------------------------------------

// The period of the thread timer that runs the tick.
constexpr UINT tick_period_ms = 66;

// The steps of one tick, numbered in the order they run (tick.cpp).
enum tick_step_number : int32_t {
    step_adoption = 1,       // adoption of earlier windows, session notifications
    step_alpha_repair = 2,   // a layered window that lost its alpha gets it back
    step_on_top = 3,         // the on-top list
    step_bottom_keeping = 4, // desk windows back to the bottom
    step_passthrough = 5,    // click passthrough from the shapes and the cursor
    step_full_screen = 6,    // the full-screen probe
    step_idle = 7,           // the idle seconds
    step_count_tick = 8,     // the tick count goes up by one
};
constexpr int tick_steps = 8;

// The period of a step that runs on the first tick only: the tick count n is 32-bit, so
// n % 2^32 == 0 holds for n == 0 alone (and again once the count wraps).
constexpr uint64_t first_tick_only = uint64_t{1} << 32;

// One row of the schedule.
struct tick_step {
    int32_t step;                  // its tick_step_number
    uint64_t every_n_ticks;        // it runs on the tick where n % every_n_ticks == 0
    int32_t runs_in_snapshot_mode; // 0: left out in snapshot mode
    void (*run)();                 // the step itself (inside the library)
};

// Whether the step runs on the tick that starts with tick count n.
constexpr bool tick_step_runs(const tick_step &s, uint32_t n, int snapshot_mode) {
    return n % s.every_n_ticks == 0 && (snapshot_mode == 0 || s.runs_in_snapshot_mode != 0);
}

#ifdef LB_TEST_SEAMS
// The schedule the tick walks: tick_steps rows, in the order of their numbers.
extern "C" __declspec(dllexport) const tick_step *lumenbrook_test_tick_schedule();
#endif

// Helpers of the tick scenarios: a tick counter and answers Wine cannot give, both through the seam
// table of the test build, windows of another process, and small queries on windows.
//
// Every tick reads LUMENBROOK_WIN_ON_TOP exactly once in its wide form, so counting those reads
// through the environment seam counts ticks; a scenario waits for whole ticks instead of for
// time. Each tick runs to its end within one timer dispatch, so between pumps the count is exact.
#pragma once

#include "host/host.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace tick_test {

inline constexpr DWORD replaced_set = 0x080C00A0; // the bits that styling decides
inline constexpr DWORD desk_set = 0x08080080;     // noactivate, layered, tool window
inline constexpr const wchar_t *overlay_title = L"Lumenbrook \u00B7 overlay";

inline const std::string held_line =
    "Lumenbrook native: another app is full screen: nothing on top, "
    "the overlay draws nothing\n";
inline const std::string released_line =
    "Lumenbrook native: no app full screen: on top and the overlay as asked\n";

// A shown desk window, made as Godot makes an unfocusable Window (host::godot_window).
inline HWND desk_window(int x = 100, int y = 100, int w = 200, int h = 150) {
    return host::godot_window({.title = L"desk", .x = x, .y = y, .w = w, .h = h});
}

// An overlay as Godot makes it: the title set through WM_SETTEXT after creation.
inline HWND overlay_window() {
    return host::godot_window({.title = overlay_title, .x = 500, .y = 300});
}

inline bool is_full_screen_published(const char *value) {
    return host::env_get("LUMENBROOK_FULL_SCREEN") == std::optional<std::string>(value);
}

inline std::string handle_text(HWND w) {
    return std::to_string(reinterpret_cast<uintptr_t>(w));
}
inline bool topmost(HWND w) {
    return (host::exstyle(w) & WS_EX_TOPMOST) != 0;
}
inline bool transparent(HWND w) {
    return (host::exstyle(w) & WS_EX_TRANSPARENT) != 0;
}
// No visible window lies below w.
inline bool at_bottom(HWND w) {
    for (HWND b = host::next_below(w); b != nullptr; b = host::next_below(b))
        if (IsWindowVisible(b)) return false;
    return true;
}
// z-order requests (WM_WINDOWPOSCHANGING without SWP_NOZORDER) that reached w's engine
// procedure since log index `from`, with the insert-after the extension left in them.
inline std::vector<HWND> z_requests(HWND w, size_t from) {
    std::vector<HWND> out;
    const auto &log = host::log();
    for (size_t i = from; i < log.size(); ++i)
        if (log[i].hwnd == w && log[i].id == WM_WINDOWPOSCHANGING &&
            !(log[i].pos.flags & SWP_NOZORDER))
            out.push_back(log[i].pos.hwndInsertAfter);
    return out;
}
// Extended-style changes (WM_STYLECHANGED, GWL_EXSTYLE) that reached w since log index `from`.
inline int exstyle_changes(HWND w, size_t from) {
    int n = 0;
    const auto &log = host::log();
    for (size_t i = from; i < log.size(); ++i)
        if (log[i].hwnd == w && log[i].id == WM_STYLECHANGED &&
            log[i].wparam == WPARAM(GWL_EXSTYLE))
            ++n;
    return n;
}

// ---- the seam table -----------------------------------------------------------------------------

inline win32_calls real{}; // the DLL's table as it came
inline uint64_t ticks = 0; // reads of LUMENBROOK_WIN_ON_TOP, one per tick
// Values the extension reads instead of the environment's (Wine cannot store 32767+ characters).
inline std::map<std::string, std::string> env_override;
inline bool logging = false;
// Seam calls in order, when logging: T on-top read, P passthrough read (both the wide reads
// every tick makes), S shell window, Q notification state, I last input, C cursor, R session
// notification registration.
inline std::string events;
// 8-bit reads by variable name: the conversions the extension asked Windows for.
inline std::map<std::string, int> narrow_reads;
inline std::optional<QUERY_USER_NOTIFICATION_STATE> notification_state; // none: Wine's answer
inline std::optional<HWND> shell_window;                                // none: Wine's (null)
inline std::set<HWND> cloaked;                                          // reported cloaked
inline bool input_fails = false;
inline std::optional<DWORD> last_input; // dwTime to report; none: Wine's
inline std::optional<DWORD> now;        // GetTickCount to report; none: Wine's
inline bool cursor_fails = false;
inline int cursor_calls = 0;
inline std::vector<std::pair<HWND, DWORD>> registrations; // WTSRegisterSessionNotification calls

inline void log_event(char c) {
    if (logging) events += c;
}

inline DWORD WINAPI fake_env(LPCSTR name, LPSTR buf, DWORD size) {
    ++narrow_reads[name];
    auto it = env_override.find(name);
    if (it == env_override.end()) return real.get_environment_variable(name, buf, size);
    // As GetEnvironmentVariableA: a value that does not fit answers the size it needs and
    // leaves the buffer as it was.
    const std::string &v = it->second;
    if (v.size() + 1 > size) return DWORD(v.size() + 1);
    std::memcpy(buf, v.c_str(), v.size() + 1);
    return DWORD(v.size());
}
// The wide read: an override is given as its UTF-16 form (the overrides are ASCII).
inline DWORD WINAPI fake_env_w(LPCWSTR name, LPWSTR buf, DWORD size) {
    std::string narrow;
    for (const wchar_t *c = name; *c != 0; ++c)
        narrow += char(*c);
    if (narrow == "LUMENBROOK_WIN_ON_TOP") {
        ++ticks;
        log_event('T');
    } else if (narrow == "LUMENBROOK_WIN_PASSTHROUGH") {
        log_event('P');
    }
    auto it = env_override.find(narrow);
    if (it == env_override.end()) return real.get_environment_variable_w(name, buf, size);
    const std::string &v = it->second;
    if (v.size() + 1 > size) return DWORD(v.size() + 1);
    for (size_t i = 0; i < v.size(); ++i)
        buf[i] = wchar_t(static_cast<unsigned char>(v[i]));
    buf[v.size()] = 0;
    return DWORD(v.size());
}
// Called at every GetShellWindow of the extension: the bottom-keeping pass asks first of all.
inline std::function<void()> on_shell_query;

inline HWND WINAPI fake_shell() {
    log_event('S');
    if (on_shell_query) on_shell_query();
    return shell_window ? *shell_window : real.get_shell_window();
}
inline HRESULT WINAPI fake_notification_state(QUERY_USER_NOTIFICATION_STATE *state) {
    log_event('Q');
    if (!notification_state) return real.query_notification_state(state);
    *state = *notification_state;
    return S_OK;
}
inline HRESULT WINAPI fake_dwm(HWND w, DWORD attribute, PVOID value, DWORD size) {
    if (attribute == 14 /* DWMWA_CLOAKED */ && size == 4 && cloaked.count(w)) {
        *static_cast<DWORD *>(value) = 2; // DWM_CLOAKED_SHELL
        return S_OK;
    }
    return real.dwm_get_window_attribute(w, attribute, value, size);
}
inline BOOL WINAPI fake_last_input(PLASTINPUTINFO info) {
    log_event('I');
    if (input_fails) return FALSE;
    if (!last_input) return real.get_last_input_info(info);
    info->dwTime = *last_input;
    return TRUE;
}
inline DWORD WINAPI fake_tick_count() {
    return now ? *now : real.get_tick_count();
}
inline BOOL WINAPI fake_cursor(LPPOINT p) {
    ++cursor_calls;
    log_event('C');
    if (cursor_fails) return FALSE;
    return real.get_cursor_pos(p);
}

inline BOOL WINAPI fake_register(HWND w, DWORD flags) {
    log_event('R');
    registrations.emplace_back(w, flags);
    return real.register_session_notification(w, flags);
}

// The schedule the loaded test build's tick walks (load_with_seams reads it).
inline const tick_step *schedule = nullptr;
inline const tick_step &schedule_row(int step) {
    return schedule[step - 1]; // the rows stand in the order of their numbers
}
// Ticks that pass, from any moment on, a tick that runs the step: one period and one more.
inline uint64_t ticks_to_run(int step) {
    return schedule_row(step).every_n_ticks + 1;
}

// Loads the test build, reads its schedule and puts the fakes in (each passes through until
// told otherwise).
inline void load_with_seams(host::library &lib) {
    lib.load(host::build::seams);
    auto get_schedule = lib.proc<const tick_step *(*)()>("lumenbrook_test_tick_schedule");
    REQUIRE(get_schedule != nullptr);
    schedule = get_schedule();
    win32_calls *table = lib.seams();
    real = *table;
    table->get_environment_variable = fake_env;
    table->get_environment_variable_w = fake_env_w;
    table->get_shell_window = fake_shell;
    table->query_notification_state = fake_notification_state;
    table->dwm_get_window_attribute = fake_dwm;
    table->get_last_input_info = fake_last_input;
    table->get_tick_count = fake_tick_count;
    table->get_cursor_pos = fake_cursor;
    table->register_session_notification = fake_register;
}

// Pumps until n more ticks have run (generous timeout; false when they did not).
inline bool wait_ticks(uint64_t n, DWORD timeout_ms = 20000) {
    const uint64_t start = ticks;
    bool ok = host::pump_until([&] { return ticks >= start + n; }, timeout_ms);
    if (!ok)
        host::fail("waited for %llu ticks, saw %llu", static_cast<unsigned long long>(n),
                   static_cast<unsigned long long>(ticks - start));
    return ok;
}

// ---- windows of another process -----------------------------------------------------------------

// Child side: args "window <class> <exstyle> <x> <y> <w> <h> <hidden|noact|show|full>". Makes the
// window, says "hwnd <n>", and lives until the window is gone. "full" covers the monitor and
// takes the foreground.
inline void window_child() {
    const auto &a = host::args();
    if (a.size() < 8 || a[0] != L"window") {
        host::fail("bad child arguments");
        return;
    }
    const std::wstring &cls = a[1];
    if (cls != L"Engine") host::register_class(cls.c_str());
    DWORD ex = DWORD(std::stoul(a[2], nullptr, 0));
    int x = std::stoi(a[3]), y = std::stoi(a[4]), w = std::stoi(a[5]), h = std::stoi(a[6]);
    const std::wstring &mode = a[7];
    if (mode == L"full") {
        x = y = 0;
        w = GetSystemMetrics(SM_CXSCREEN);
        h = GetSystemMetrics(SM_CYSCREEN);
    }
    HWND win = CreateWindowExW(ex, cls.c_str(), L"foreign", WS_POPUP, x, y, w, h, nullptr, nullptr,
                               GetModuleHandleW(nullptr), nullptr);
    if (!win) {
        host::fail("child window not created (%lu)", GetLastError());
        return;
    }
    if (mode == L"noact") ShowWindow(win, SW_SHOWNOACTIVATE);
    if (mode == L"show") ShowWindow(win, SW_SHOW); // as another app's window is shown
    if (mode == L"full") {
        ShowWindow(win, SW_SHOW);
        SetForegroundWindow(win);
    }
    host::say("hwnd %llu", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(win)));
    host::pump_until([&] { return !IsWindow(win); }, 120000);
}

// Parent side: starts `scenario window <layout>` and returns the child's window (null on failure).
inline HWND spawn_window(host::child &c, const std::wstring &scenario, const std::wstring &layout) {
    if (!c.start(scenario + L" window " + layout)) return nullptr;
    std::optional<std::string> line = c.read_line(20000);
    if (!line || line->rfind("hwnd ", 0) != 0) {
        host::fail("the child said %s", host::show(line).c_str());
        return nullptr;
    }
    return reinterpret_cast<HWND>(uintptr_t(std::stoull(line->substr(5))));
}

} // namespace tick_test

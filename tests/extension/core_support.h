// Small helpers shared by the scenarios of the extension's entry, window table and procedure.
#pragma once

#include "host/host.h"
#include "lb_desk.h" // the kind and signal constants

#include <cstdio>
#include <string>

namespace core {

// The diagnostic lines of start-up, byte for byte.
inline const std::string prefix = "Lumenbrook native: ";
// Wine 8 does not know the Per-Monitor V2 context: the call fails with ERROR_INVALID_PARAMETER.
inline const std::string wine_dpi_line = prefix + "Per-Monitor V2 DPI could not be set (87)\n";
inline const std::string no_dpi_function_line =
    prefix + "Per-Monitor V2 DPI needs Windows 10 1703 or later\n";
inline const std::string snapshot_line =
    prefix + "snapshot mode: no window is shown, nothing activates\n";
inline const std::string no_layered_line =
    prefix + "LUMENBROOK_WIN_NO_LAYERED: windows are not layered, so clicks never pass to other "
             "apps\n";
inline const std::string table_full_line =
    prefix + "more than 64 windows; a new one keeps Godot's behaviour\n";
inline const std::string session_end_line = prefix + "Windows is ending the session: closing up\n";

inline std::string hook_failed_line(unsigned long code) {
    return prefix + "no window hook (" + std::to_string(code) +
           "): windows keep Godot's behaviour\n";
}
inline std::string dpi_failed_line(unsigned long code) {
    return prefix + "Per-Monitor V2 DPI could not be set (" + std::to_string(code) + ")\n";
}

// The z-order trace line for a window, as the extension formats it.
inline std::string trace_line(HWND w, int kind, long long asked, unsigned flags, long long chosen,
                              int wish, int hold) {
    char buf[256];
    std::snprintf(buf, sizeof buf, "z %p kind %d asked %lld flags %x -> %lld (wish %d, hold %d)\n",
                  static_cast<void *>(w), kind, asked, flags, chosen, wish, hold);
    return prefix + buf;
}

// Extended-style values, as the rules give them.
constexpr DWORD desk_style = 0x08080080;    // WS_EX_NOACTIVATE | WS_EX_LAYERED | WS_EX_TOOLWINDOW
constexpr DWORD overlay_style = 0x080800A0; // the desk set and WS_EX_TRANSPARENT
constexpr DWORD replaced_set = 0x080C00A0;  // the bits the rules decide
constexpr DWORD unlayered = ~DWORD(WS_EX_LAYERED | WS_EX_TRANSPARENT);

inline const wchar_t overlay_title[] = L"Lumenbrook \u00B7 overlay";

// What the engine's window gets from the system alone: the same window made with a class the
// extension does not take over.
inline DWORD untouched_exstyle(DWORD exstyle, DWORD style = WS_POPUP, HWND parent = nullptr) {
    host::register_class(L"Reference");
    HWND w = host::create_window(
        {.exstyle = exstyle, .style = style, .parent = parent, .cls = L"Reference"});
    DWORD ex = host::exstyle(w);
    host::destroy(w);
    return ex;
}

// The answer to a WM_MOUSEACTIVATE for a click in the client area.
inline LRESULT mouse_activate(HWND w) {
    return SendMessageW(w, WM_MOUSEACTIVATE, reinterpret_cast<WPARAM>(w),
                        MAKELPARAM(HTCLIENT, WM_LBUTTONDOWN));
}

inline int is_snapshot(const host::library &lib) {
    auto query = lib.proc<int (*)()>("lumenbrook_windows_is_snapshot");
    return query ? query() : -1;
}

inline void day_signal(const host::library &lib, uint32_t index) {
    auto signal = lib.proc<void (*)(uint32_t)>("lumenbrook_day_signal");
    if (signal)
        signal(index);
    else
        host::fail("lumenbrook_day_signal is missing");
}

// Sets or (with null) removes a variable for the next initialization at CORE.
inline void set_switch(const char *name, const char *value) {
    host::env_set(name, value);
}

} // namespace core

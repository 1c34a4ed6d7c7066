// windows_windows: desk_proc, the window procedure of every tracked window, and the day-signal
// counters.
//
// The engine's own procedure stays in charge; desk_proc steps in on a few messages to hold the
// rules of lb_desk against the engine and the system (style, z-order, activation, close routing,
// session end, day signals) and passes every message on except a redirected WM_CLOSE and an
// answered WM_MOUSEACTIVATE.
//
// desk_proc is re-entered whenever its own work sends a message to a tracked window: a system
// close leads to WM_CLOSE, WM_ENDSESSION to the root's WM_CLOSE, restyle to WM_STYLECHANGING and
// WM_STYLECHANGED, SetWindowPos to WM_WINDOWPOSCHANGING. It stays correct because the previous
// procedure is read once at the lookup, a system close looks its entry up again afterwards, and
// WM_NCDESTROY frees the entry last.
#include "extension.h"
#include "seams.h"

#include <wtsapi32.h>

namespace {

constexpr size_t signals_text_size = 96; // "%lu %lu %lu %lu" needs at most 43 + NUL

uint32_t day_counts[4] = {}; // indexed by SIGNAL_SUSPEND .. SIGNAL_UNLOCK, each modulo 2^32

// The style messages carry GWL_STYLE or GWL_EXSTYLE (negative) in wParam.
int style_index(WPARAM wparam) {
    return static_cast<int>(static_cast<intptr_t>(wparam));
}

int never_activates(const win_entry *entry) {
    return entry->kind != KIND_PLAIN || snapshot_mode;
}

LRESULT on_create(const win_entry *entry, WNDPROC prev, HWND hwnd, WPARAM wparam, LPARAM lparam) {
    LRESULT result = CallWindowProcW(prev, hwnd, WM_CREATE, wparam, lparam);
    if (entry->hwnd != hwnd)
        return result; // destroyed while the engine created it: the entry is no longer its
    restyle(entry);
    LONG_PTR ex = GetWindowLongPtrW(hwnd, GWL_EXSTYLE);
    // An alpha of 0 (snapshot mode) is not applied here: the window stays as it was created.
    if ((ex & WS_EX_LAYERED) != 0 && entry->alpha != 0)
        SetLayeredWindowAttributes(hwnd, 0, entry->alpha, LWA_ALPHA);
    return result;
}

LRESULT on_settext(const win_entry *entry, WNDPROC prev, HWND hwnd, WPARAM wparam, LPARAM lparam) {
    LRESULT result = CallWindowProcW(prev, hwnd, WM_SETTEXT, wparam, lparam);
    if (entry->hwnd != hwnd) return result;
    int overlay = window_is_overlay(hwnd);
    if (overlay == (entry->kind == KIND_OVERLAY ? 1 : 0)) return result;
    // Gained or lost the overlay title. One that loses it keeps WS_EX_NOACTIVATE: a desk window.
    set_kind(entry, lb_kind(static_cast<uint32_t>(GetWindowLongPtrW(hwnd, GWL_EXSTYLE)), overlay,
                            snapshot_mode));
    restyle(entry);
    if (overlay) SetWindowPos(hwnd, HWND_TOPMOST, 0, 0, 0, 0, z_order_only);
    return result;
}

LRESULT on_windowposchanging(const win_entry *entry, WNDPROC prev, HWND hwnd, WPARAM wparam,
                             LPARAM lparam) {
    auto *pos = reinterpret_cast<WINDOWPOS *>(lparam);
    if (pos != nullptr) {
        HWND asked = pos->hwndInsertAfter;
        uintptr_t chosen = lb_insert_after(entry->kind, reinterpret_cast<uintptr_t>(asked),
                                           pos->flags, entry->on_top, hold_on_top);
        pos->hwndInsertAfter = reinterpret_cast<HWND>(chosen);
        if (trace)
            diag_trace("z %p kind %d asked %lld flags %x -> %lld (wish %d, hold %d)",
                       static_cast<void *>(hwnd), entry->kind,
                       static_cast<long long>(reinterpret_cast<intptr_t>(asked)), pos->flags,
                       static_cast<long long>(static_cast<intptr_t>(chosen)), entry->on_top,
                       hold_on_top);
        // Wine and Windows honour a rewritten insert-after only for a non-activating move.
        if (never_activates(entry)) pos->flags |= SWP_NOACTIVATE;
    }
    return CallWindowProcW(prev, hwnd, WM_WINDOWPOSCHANGING, wparam, lparam);
}

LRESULT on_stylechanging(const win_entry *entry, WNDPROC prev, HWND hwnd, WPARAM wparam,
                         LPARAM lparam) {
    auto *ss = reinterpret_cast<STYLESTRUCT *>(lparam);
    if (ss != nullptr && style_index(wparam) == GWL_STYLE) {
        ss->styleNew = lb_style(ss->styleOld, ss->styleNew);
    } else if (ss != nullptr && style_index(wparam) == GWL_EXSTYLE) {
        // The kind follows the requested style, but an overlay stays the overlay.
        int kind = lb_kind(ss->styleNew, entry->kind == KIND_OVERLAY, snapshot_mode);
        set_kind(entry, kind);
        ss->styleNew = wanted_exstyle(ss->styleNew, kind, entry->passes);
    }
    return CallWindowProcW(prev, hwnd, WM_STYLECHANGING, wparam, lparam);
}

LRESULT on_stylechanged(const win_entry *entry, WNDPROC prev, HWND hwnd, WPARAM wparam,
                        LPARAM lparam) {
    auto *ss = reinterpret_cast<const STYLESTRUCT *>(lparam);
    if (ss != nullptr && style_index(wparam) == GWL_EXSTYLE &&
        (ss->styleNew & WS_EX_LAYERED) != 0 && (ss->styleOld & WS_EX_LAYERED) == 0)
        SetLayeredWindowAttributes(hwnd, 0, entry->alpha, LWA_ALPHA); // also an alpha of 0
    return CallWindowProcW(prev, hwnd, WM_STYLECHANGED, wparam, lparam);
}

LRESULT on_ncdestroy(const win_entry *entry, WNDPROC prev, HWND hwnd, WPARAM wparam,
                     LPARAM lparam) {
    LRESULT result = CallWindowProcW(prev, hwnd, WM_NCDESTROY, wparam, lparam);
    if (hwnd == root_window) WTSUnRegisterSessionNotification(hwnd); // also when never registered
    untrack(entry, prev);
    return result;
}

LRESULT on_sysclose(const win_entry *entry, WNDPROC prev, HWND hwnd, WPARAM wparam, LPARAM lparam) {
    // The default handling sends WM_CLOSE to this window while the pass-on runs; with closing
    // set, that close reaches the engine instead of going to the root.
    set_closing(entry, 1);
    LRESULT result = CallWindowProcW(prev, hwnd, WM_SYSCOMMAND, wparam, lparam);
    // The window may be gone and its entry freed (or claimed again) by now: look it up anew.
    if (const win_entry *again = find_entry(hwnd)) set_closing(again, 0);
    return result;
}

// Messages after which the window's client area may lie elsewhere on the screen, or be mirrored
// otherwise: the tick maps the cursor again for it.
bool may_move_client(UINT message) {
    switch (message) {
    case WM_WINDOWPOSCHANGED:
    case WM_MOVE:
    case WM_SIZE:
    case WM_NCCALCSIZE:
    case WM_STYLECHANGED:
    case WM_DPICHANGED:
    case WM_DISPLAYCHANGE:
        return true;
    default:
        return false;
    }
}

} // namespace

void count_day_signal(uint32_t index) {
    if (index > SIGNAL_UNLOCK) return;
    day_counts[index] += 1u; // wraps modulo 2^32
    char text[signals_text_size];
    lb_day_signals_text(day_counts, text, sizeof text);
    SetEnvironmentVariableA("LUMENBROOK_MAC_SIGNALS", text);
}

LRESULT CALLBACK desk_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) noexcept {
    const win_entry *entry = find_entry(hwnd);
    if (entry == nullptr) return DefWindowProcW(hwnd, message, wparam, lparam);
    WNDPROC prev = entry->prev_proc; // read once: every pass-on of this call uses it
    if (may_move_client(message)) forget_client_mapping(entry);

    switch (message) {
    case WM_CREATE:
        return on_create(entry, prev, hwnd, wparam, lparam);
    case WM_SETTEXT:
        return on_settext(entry, prev, hwnd, wparam, lparam);
    case WM_CLOSE:
        if (lb_close_goes_to_root(hwnd == root_window, root_window != nullptr, entry->closing)) {
            PostMessageW(root_window, WM_CLOSE, 0, 0); // the app closes as a whole
            return 0;
        }
        break;
    case WM_ENDSESSION:
        if (wparam != 0 && root_window != nullptr && hwnd == root_window) {
            diag("Windows is ending the session: closing up");
            SendMessageW(root_window, WM_CLOSE, 0, 0); // handled before this returns
        }
        break;
    case WM_MOUSEACTIVATE:
        if (never_activates(entry)) return MA_NOACTIVATE;
        break;
    case WM_WINDOWPOSCHANGING:
        return on_windowposchanging(entry, prev, hwnd, wparam, lparam);
    case WM_STYLECHANGING:
        return on_stylechanging(entry, prev, hwnd, wparam, lparam);
    case WM_STYLECHANGED:
        return on_stylechanged(entry, prev, hwnd, wparam, lparam);
    case WM_NCDESTROY:
        return on_ncdestroy(entry, prev, hwnd, wparam, lparam);
    case WM_SYSCOMMAND:
        if ((wparam & 0xFFF0) == SC_CLOSE) return on_sysclose(entry, prev, hwnd, wparam, lparam);
        break;
    case WM_POWERBROADCAST:
        if (hwnd == root_window) {
            if (wparam == PBT_APMSUSPEND)
                count_day_signal(SIGNAL_SUSPEND);
            else if (wparam == PBT_APMRESUMEAUTOMATIC)
                count_day_signal(SIGNAL_RESUME);
        }
        break;
    case WM_WTSSESSION_CHANGE:
        if (wparam == WTS_SESSION_LOCK)
            count_day_signal(SIGNAL_LOCK);
        else if (wparam == WTS_SESSION_UNLOCK)
            count_day_signal(SIGNAL_UNLOCK);
        break;
    default:
        break;
    }
    return CallWindowProcW(prev, hwnd, message, wparam, lparam);
}

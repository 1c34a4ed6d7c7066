// windows_windows: the table of tracked windows, the creation hook that fills it, the adoption
// of windows made before the hook, and the small operations on tracked windows.
//
// A window is taken over at its creation by cbt_proc, or at the first tick by adopt_existing.
// Both go through track, which claims an entry and subclasses the window so that every message
// to it passes through desk_proc first; desk_proc gives it back through untrack. The decisions
// are the pure rules of lb_desk; this file feeds them and applies their answers. The table and
// the root change here only: the other files read them and store what they decide through the
// setters below.
#include "extension.h"
#include "seams.h"

#include <wchar.h>

namespace {

win_entry table[max_windows] = {};
HWND root = nullptr;

// The entry of the table that `entry` (read-only elsewhere) stands for.
win_entry &writable(const win_entry *entry) {
    return table[entry - table];
}

constexpr wchar_t engine_class[] = L"Engine";
constexpr int class_size = 32;       // UTF-16 units for GetClassNameW; "Engine" needs 7
constexpr int title_size = 128;      // UTF-16 units: at most 127 characters + NUL
constexpr int title_utf8_size = 384; // 127 units x 3 bytes (UTF-8 of one BMP unit) + NUL

// The window's class is exactly "Engine" (case-sensitive; a longer name does not match).
bool is_engine_window(HWND hwnd) {
    wchar_t name[class_size];
    int n = GetClassNameW(hwnd, name, class_size);
    return n > 0 && wcscmp(name, engine_class) == 0;
}

uint32_t exstyle_of(HWND hwnd) {
    return static_cast<uint32_t>(GetWindowLongPtrW(hwnd, GWL_EXSTYLE));
}

// Drops the layered bits when layered windows are switched off (LUMENBROOK_WIN_NO_LAYERED).
uint32_t layered_mask(uint32_t exstyle) {
    if (layered_allowed) return exstyle;
    return exstyle & ~static_cast<uint32_t>(WS_EX_LAYERED | WS_EX_TRANSPARENT);
}

// Claims a free entry for hwnd and subclasses the window; null when the table is full or the
// subclassing failed (the window then keeps the engine's behaviour).
win_entry *track(HWND hwnd, uint32_t exstyle) {
    win_entry *entry = nullptr;
    for (win_entry &candidate : table) {
        if (candidate.hwnd == nullptr) {
            entry = &candidate;
            break;
        }
    }
    if (entry == nullptr) {
        diag_failure("more than %d windows; a new one keeps Godot's behaviour", max_windows);
        return nullptr;
    }
    *entry = win_entry{};
    entry->hwnd = hwnd;
    entry->kind = lb_kind(exstyle, 0, snapshot_mode); // the title is not looked at yet
    entry->alpha = snapshot_mode ? 0 : 255;

    // SetWindowLongPtrW leaves the last error alone on success, so clear it first.
    SetLastError(0);
    LONG_PTR previous =
        win32.set_window_long_ptr(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(desk_proc));
    if (previous == 0 && GetLastError() != 0) {
        // Not subclassed: no message would ever reach desk_proc to free the entry, and a root
        // that never sees its WM_NCDESTROY would stay root for good. Give the entry back; the
        // window keeps the engine's behaviour, as a window refused by a full table does.
        *entry = win_entry{};
        return nullptr;
    }
    entry->prev_proc = reinterpret_cast<WNDPROC>(previous);
    if (root == nullptr) root = hwnd;
    return entry;
}
} // namespace

const win_entry (&wins)[max_windows] = table;
HWND const &root_window = root;

void untrack(const win_entry *entry, WNDPROC prev) {
    const HWND hwnd = entry->hwnd;
    if (hwnd == root) root = nullptr;
    win32.set_window_long_ptr(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(prev));
    writable(entry).hwnd = nullptr; // last: the entry is free for the next track
}

void set_kind(const win_entry *entry, int32_t kind) {
    writable(entry).kind = kind;
}
void set_closing(const win_entry *entry, int32_t closing) {
    writable(entry).closing = closing;
}
void set_on_top(const win_entry *entry, int32_t on_top) {
    writable(entry).on_top = on_top;
}
void set_passes(const win_entry *entry, int32_t passes) {
    writable(entry).passes = passes;
}
void set_alpha(const win_entry *entry, uint8_t alpha) {
    writable(entry).alpha = alpha;
}
void set_client_mapping(const win_entry *entry, POINT origin, int32_t step) {
    win_entry &e = writable(entry);
    e.client_origin = origin;
    e.client_step = step;
    e.origin_known = 1;
}
void forget_client_mapping(const win_entry *entry) {
    writable(entry).origin_known = 0;
}

uint32_t wanted_exstyle(uint32_t exstyle, int32_t kind, int32_t passes) {
    return layered_mask(lb_exstyle(exstyle, kind, passes, snapshot_mode));
}

const win_entry *find_entry(HWND hwnd) {
    if (hwnd == nullptr) return nullptr; // null marks free entries, it is never a tracked window
    for (const win_entry &entry : table)
        if (entry.hwnd == hwnd) return &entry;
    return nullptr;
}

LRESULT CALLBACK cbt_proc(int code, WPARAM wparam, LPARAM lparam) noexcept {
    if (code == HCBT_CREATEWND && lparam != 0) {
        auto *create = reinterpret_cast<CBT_CREATEWNDW *>(lparam);
        HWND hwnd = reinterpret_cast<HWND>(wparam);
        CREATESTRUCTW *cs = create->lpcs;
        if (cs != nullptr && (cs->style & WS_CHILD) == 0 && is_engine_window(hwnd) &&
            find_entry(hwnd) == nullptr) {
            if (win_entry *entry = track(hwnd, static_cast<uint32_t>(cs->dwExStyle))) {
                // Born with its final extended style; desk_proc makes sure of it at WM_CREATE.
                cs->dwExStyle = wanted_exstyle(static_cast<uint32_t>(cs->dwExStyle), entry->kind,
                                               entry->passes);
                if (snapshot_mode) {
                    cs->x = -20000; // far off-screen, size untouched
                    cs->y = -20000;
                }
            }
        }
    }
    return CallNextHookEx(cbt_hook, code, wparam, lparam);
}

BOOL CALLBACK adopt_existing(HWND hwnd, LPARAM lparam) noexcept {
    (void)lparam;
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    if (pid != GetCurrentProcessId()) return TRUE;
    if (!is_engine_window(hwnd) || find_entry(hwnd) != nullptr) return TRUE;
    win_entry *entry = track(hwnd, exstyle_of(hwnd));
    if (entry == nullptr) return TRUE;
    // Unlike at creation the title counts, so an existing overlay is recognised here.
    entry->kind = lb_kind(exstyle_of(hwnd), window_is_overlay(hwnd), snapshot_mode);
    restyle(entry);
    return TRUE;
}

int window_is_overlay(HWND hwnd) {
    wchar_t title[title_size];
    if (GetWindowTextW(hwnd, title, title_size) <= 0) return 0;
    char utf8[title_utf8_size];
    if (WideCharToMultiByte(CP_UTF8, 0, title, -1, utf8, title_utf8_size, nullptr, nullptr) <= 0)
        return 0;
    return lb_is_overlay_title(utf8);
}

void restyle(const win_entry *entry) {
    LONG_PTR current = GetWindowLongPtrW(entry->hwnd, GWL_EXSTYLE);
    uint32_t wanted = wanted_exstyle(static_cast<uint32_t>(current), entry->kind, entry->passes);
    if (static_cast<LONG_PTR>(wanted) == current)
        return; // already right: no call, no style messages
    SetWindowLongPtrW(entry->hwnd, GWL_EXSTYLE, static_cast<LONG_PTR>(wanted));
}

void overlays_to_top() {
    // Each call puts one overlay at the top of the topmost band; the last in table order ends
    // highest.
    for (const win_entry &entry : table)
        if (entry.hwnd != nullptr && entry.kind == KIND_OVERLAY)
            SetWindowPos(entry.hwnd, HWND_TOPMOST, 0, 0, 0, 0, z_order_only);
}

// windows_windows: the periodic tick (every tick_period_ms, seams.h).
//
// The thread timer started at SCENE calls tick on the host's main thread. Each run brings the
// tracked windows into line with what the app writes into the environment and with the desktop,
// in the steps of the schedule below, walked in order on every tick; n is tick_count when the
// tick starts. SetWindowPos and restyle send WM_WINDOWPOSCHANGING and WM_STYLECHANGING to the
// window's procedure in the middle of these loops, and that procedure reads on_top, passes and
// hold_on_top: each of them is therefore stored before the call that applies it. Nothing here
// allocates; the text buffers and the shape are static.
#include "extension.h"
#include "seams.h"

#include <dwmapi.h>
#include <wtsapi32.h>

#include <stdio.h>
#include <string.h>
#include <wchar.h>

int hold_on_top = 0;

namespace {

uint32_t tick_count = 0; // ticks run so far

constexpr DWORD on_top_size = 4096;       // LUMENBROOK_WIN_ON_TOP: up to 4095 characters + NUL
constexpr DWORD passthrough_size = 32768; // LUMENBROOK_WIN_PASSTHROUGH: up to 32767 + NUL
constexpr DWORD show_over_size = 8;       // LUMENBROOK_SHOW_OVER_FULL_SCREEN: up to 7 + NUL
constexpr size_t idle_text_size = 24;     // "%ld" of a 32-bit long ("-2147483648" is 11) + NUL

constexpr const char *line_held = "another app is full screen: nothing on top, the overlay draws "
                                  "nothing";
constexpr const char *line_released = "no app full screen: on top and the overlay as asked";

// Reads an 8-bit environment variable into buf; a value that is absent, empty or does not fit
// (the call then answers the size it would need) leaves the empty text.
void read_env(const char *name, char *buf, DWORD size) {
    DWORD n = win32.get_environment_variable(name, buf, size);
    if (n == 0 || n >= size) buf[0] = '\0';
}

// A variable the tick reads every time, kept as it was last read in its wide form. The 8-bit
// value the rules read is what GetEnvironmentVariableA converts from the wide one, so it can
// only differ when the wide value does: comparing the wide value first spares the conversion
// (and everything after it) on every tick where nothing changed.
template <DWORD chars> struct watched_variable {
    const wchar_t *name; // the variable
    wchar_t last[chars]; // its value at the last read, when it fitted
    DWORD last_length;   // characters in last
    bool known;          // last holds a value
    wchar_t fresh[chars];

    // 1 when the value may differ from the last read: changed, never read, or too long to
    // compare (a value of `chars` characters or more is converted every time).
    [[nodiscard]] bool changed() {
        DWORD n = win32.get_environment_variable_w(name, fresh, chars);
        if (n >= chars) {
            known = false;
            return true;
        }
        if (known && n == last_length && wmemcmp(fresh, last, n) == 0) return false;
        wmemcpy(last, fresh, n);
        last_length = n;
        known = true;
        return true;
    }
};

watched_variable<on_top_size> on_top_variable = {L"LUMENBROOK_WIN_ON_TOP", {}, 0, false, {}};
watched_variable<passthrough_size> passthrough_variable = {
    L"" LB_PASSTHROUGH_VARIABLE, {}, 0, false, {}};

// The on-top list in effect, and what it gives each slot of the window table.
struct on_top_state {
    char text[on_top_size];        // LUMENBROOK_WIN_ON_TOP as the rules read it
    uint32_t generation;           // counts the texts read; 0 before the first
    uint32_t read_at[max_windows]; // the generation a slot's verdict was taken at
    HWND handle[max_windows];      // the window the verdict is for
    int32_t listed[max_windows];   // lb_listed(text, handle)
};
on_top_state on_top_list;

char spec_cache[passthrough_size]; // the passthrough text in effect; shapes are read from it
desk_passthrough passthrough;      // each slot's shape, kept while the text stays the same
static_assert(max_windows <= LB_PASSTHROUGH_WINDOWS, "a shape for every tracked window");

#ifdef LB_TEST_SEAMS
uint32_t spec_copies = 0; // test build: how often spec_cache was refilled

// Test build: told the number of each step as it starts (0 after the last), for the timing
// tool's figures per step.
void(__cdecl *step_observer)(int step) = nullptr;
void mark_step(int step) {
    if (step_observer != nullptr) step_observer(step);
}
#else
void mark_step(int) {}
#endif

uintptr_t handle_value(HWND hwnd) {
    return reinterpret_cast<uintptr_t>(hwnd);
}

// 1 when w's root window is one of the tracked windows.
int is_own_window(HWND w) {
    HWND root = GetAncestor(w, GA_ROOT);
    return root != nullptr && find_entry(root) != nullptr;
}

int has_desktop_view(HWND w) {
    return FindWindowExW(w, nullptr, L"SHELLDLL_DefView", nullptr) != nullptr;
}

// Step 1: windows made before the creation hook existed, and the root's session notifications.
void adopt_and_register() {
    EnumWindows(adopt_existing, 0);
    if (root_window != nullptr && snapshot_mode == 0)
        win32.register_session_notification(root_window, NOTIFY_FOR_THIS_SESSION);
}

// Step 2: a layered window that lost its alpha attribute gets its own alpha back.
void repair_alpha() {
    for (const win_entry &e : wins) {
        HWND hwnd = e.hwnd;
        if (hwnd == nullptr) continue;
        if (e.alpha == 0) continue; // the entry's own fact first: no call for it
        if ((static_cast<uint32_t>(GetWindowLongPtrW(hwnd, GWL_EXSTYLE)) & WS_EX_LAYERED) == 0)
            continue;
        BYTE alpha = 0;
        DWORD flags = 0;
        if (GetLayeredWindowAttributes(hwnd, nullptr, &alpha, &flags) && (flags & LWA_ALPHA))
            continue;
        SetLayeredWindowAttributes(hwnd, 0, e.alpha, LWA_ALPHA);
    }
}

// Step 3: desk windows listed in LUMENBROOK_WIN_ON_TOP go topmost, the others to the bottom;
// each change is applied once, when on_top changes. A slot's verdict is taken again only when
// the list or the slot's window changed.
void refresh_on_top() {
    on_top_state &list = on_top_list;
    if (on_top_variable.changed()) {
        read_env("LUMENBROOK_WIN_ON_TOP", list.text, on_top_size);
        list.generation = list.generation + 1 != 0 ? list.generation + 1 : 1;
    }
    int raise_overlays = 0;
    for (int i = 0; i < max_windows; ++i) {
        const win_entry &e = wins[i];
        HWND hwnd = e.hwnd;
        if (hwnd == nullptr || e.kind != KIND_DESK) continue;
        if (list.read_at[i] != list.generation || list.handle[i] != hwnd) {
            list.listed[i] = lb_listed(list.text, handle_value(hwnd));
            list.read_at[i] = list.generation;
            list.handle[i] = hwnd;
        }
        int listed = list.listed[i];
        if (listed == e.on_top) continue;
        set_on_top(&e, listed); // read by WM_WINDOWPOSCHANGING during SetWindowPos
        if (listed) {
            SetWindowPos(hwnd, HWND_TOPMOST, 0, 0, 0, 0, z_order_only);
            if (hold_on_top == 0) raise_overlays = 1;
        } else {
            SetWindowPos(hwnd, HWND_BOTTOM, 0, 0, 0, 0, z_order_only);
        }
    }
    if (raise_overlays) overlays_to_top();
}

// The nine reasons a window below a desk window does not count as a foreign window over the
// desktop: ours, the shell's or the desktop, hidden, minimised, no or an empty rectangle,
// cloaked, or holding the desktop's view. Each is a plain query, so their order changes no
// verdict; the cheapest come first: comparisons without a call, then reads of the window's own
// state, then the calls that ask the window manager or search child windows.
int counts_as_foreign(HWND w, HWND shell, HWND desktop) {
    if (w == shell) return 0;
    if (w == desktop) return 0;
    if (find_entry(w) != nullptr) return 0; // tracked: ours, whatever is_own_window finds
    if (!IsWindowVisible(w)) return 0;
    if (IsIconic(w)) return 0;
    RECT r;
    if (!GetWindowRect(w, &r)) return 0;
    if (r.right <= r.left || r.bottom <= r.top) return 0;
    if (is_own_window(w)) return 0;
    DWORD cloaked = 0;
    if (win32.dwm_get_window_attribute(w, DWMWA_CLOAKED, &cloaked, sizeof cloaked) >= 0 &&
        cloaked != 0)
        return 0;
    if (has_desktop_view(w)) return 0;
    return 1;
}

// Windows known, during one bottom-keeping pass, to have no foreign window anywhere below them.
// The nine tests look at the candidate alone, so a later walk that reaches one of these would
// find nothing further down either and can stop there. With many desk windows stacked at the
// bottom this turns the pass from one walk per desk window into one walk in all. A z-order
// change of ours forgets them.
struct clean_tails {
    static constexpr size_t capacity = 256; // windows remembered per pass; more are walked again
    HWND w[capacity];
    size_t count; // w[0 .. count) are known clean

    [[nodiscard]] bool has(HWND x, size_t upto) const {
        for (size_t i = 0; i < upto; ++i)
            if (w[i] == x) return true;
        return false;
    }
    void add(HWND x) {
        if (count < capacity) w[count++] = x;
    }
};

// Step 4: a desk window that is not held on top goes back to the bottom as soon as any foreign
// window lies below it.
void keep_at_bottom() {
    static clean_tails clean;
    clean.count = 0;
    HWND shell = win32.get_shell_window();
    HWND desktop = GetDesktopWindow();
    for (const win_entry &e : wins) {
        HWND hwnd = e.hwnd;
        if (hwnd == nullptr) continue;
        if (e.kind != KIND_DESK) continue;
        if (!(e.on_top == 0 || hold_on_top == 1)) continue;
        if (!IsWindowVisible(hwnd)) continue;
        const size_t known = clean.count; // what this walk adds is kept only if it finds nothing
        if (clean.has(hwnd, known)) continue;
        int found = 0;
        for (HWND w = GetWindow(hwnd, GW_HWNDNEXT); w != nullptr; w = GetWindow(w, GW_HWNDNEXT)) {
            if (clean.has(w, known)) break;
            if (counts_as_foreign(w, shell, desktop)) {
                found = 1;
                break;
            }
            clean.add(w);
        }
        if (found) {
            clean.count = 0;
            SetWindowPos(hwnd, HWND_BOTTOM, 0, 0, 0, 0, z_order_only | SWP_NOOWNERZORDER);
        } else {
            clean.add(hwnd);
        }
    }
}

// ScreenToClient, from the window's client mapping taken once after each move, size or style
// change (desk_proc forgets it then) instead of asked for at every tick. The mapping is an offset,
// mirrored in x for a right-to-left layout, so two points of ClientToScreen give it exactly.
// Returns false where ScreenToClient would fail.
bool screen_to_client(const win_entry &e, POINT *point) {
    if (e.origin_known == 0) {
        POINT origin = {0, 0}, next = {1, 0};
        if (!ClientToScreen(e.hwnd, &origin) || !ClientToScreen(e.hwnd, &next)) return false;
        const LONG step = next.x - origin.x;
        if (step != 1 && step != -1) return ScreenToClient(e.hwnd, point) != FALSE;
        set_client_mapping(&e, origin, step);
    }
    point->x = (point->x - e.client_origin.x) * e.client_step;
    point->y = point->y - e.client_origin.y;
    return true;
}

// Step 5: for every desk window, whether clicks pass at the pixel under the cursor. The text is
// read and its shapes taken only when it changed (or a window is new to its slot); a tick where
// nothing changed only tests the cursor against the kept shapes.
void update_passthrough() {
    static char fresh[passthrough_size]; // LUMENBROOK_WIN_PASSTHROUGH as the rules read it

    if (passthrough_variable.changed()) {
        read_env(LB_PASSTHROUGH_VARIABLE, fresh, passthrough_size);
        if (passthrough.generation == 0 || strcmp(fresh, spec_cache) != 0) {
            memcpy(spec_cache, fresh, strlen(fresh) + 1);
            lb_passthrough_new_text(&passthrough);
#ifdef LB_TEST_SEAMS
            ++spec_copies;
#endif
        }
    }
    // The windows whose clicks depend on a shape; 0 for the others. With the same text and the
    // same windows as at the last update the kept shapes are all current: the update, a walk
    // over every slot's shape, is left out.
    uintptr_t shaped[max_windows];
    for (int i = 0; i < max_windows; ++i) {
        const win_entry &e = wins[i];
        const bool uses_shape = e.hwnd != nullptr && e.kind == KIND_DESK && snapshot_mode == 0;
        shaped[i] = uses_shape ? handle_value(e.hwnd) : 0;
    }
    static uintptr_t shaped_at_update[max_windows];
    static uint32_t generation_at_update = 0; // 0: no update yet
    if (passthrough.generation != generation_at_update || generation_at_update == 0 ||
        memcmp(shaped, shaped_at_update, sizeof shaped) != 0) {
        lb_passthrough_update(&passthrough, spec_cache, shaped, max_windows);
        memcpy(shaped_at_update, shaped, sizeof shaped);
        generation_at_update = passthrough.generation;
    }

    enum { not_fetched, failed, fetched } cursor = not_fetched; // fetched at most once a tick
    POINT screen = {0, 0};
    for (int i = 0; i < max_windows; ++i) {
        const win_entry &e = wins[i];
        HWND hwnd = e.hwnd;
        if (hwnd == nullptr || e.kind == KIND_PLAIN) continue;
        int p = 1;
        if (shaped[i] != 0) {
            const desk_shape &shape = passthrough.shape[i];
            if (shape.kind != SHAPE_POLY) {
                p = lb_passes(e.kind, &shape, 0, 0);
            } else {
                if (cursor == not_fetched)
                    cursor = win32.get_cursor_pos(&screen) ? fetched : failed;
                POINT client = screen;
                if (cursor == fetched && screen_to_client(e, &client))
                    p = lb_passes_bounded(e.kind, &shape, &passthrough.bounds[i], client.x,
                                          client.y);
            }
        }
        if (p != e.passes) {
            set_passes(&e, p);
            restyle(&e);
        }
    }
}

// Step 6: whether another application is full screen; publishes LUMENBROOK_FULL_SCREEN and steps
// the extension's windows back, or forward again, when the hold changes.
void probe_full_screen() {
    QUERY_USER_NOTIFICATION_STATE state = static_cast<QUERY_USER_NOTIFICATION_STATE>(0);
    if (win32.query_notification_state(&state) < 0)
        state = static_cast<QUERY_USER_NOTIFICATION_STATE>(0);

    int known = 0, own = 0, shell = 0;
    int32_t window_rect[4] = {0, 0, 0, 0};
    int32_t monitor_rect[4] = {0, 0, 0, 0};
    HWND fg = GetForegroundWindow();
    RECT wr;
    MONITORINFO mi;
    mi.cbSize = sizeof mi;
    if (fg != nullptr && IsWindowVisible(fg) && !IsIconic(fg) && GetWindowRect(fg, &wr) &&
        GetMonitorInfoW(MonitorFromWindow(fg, MONITOR_DEFAULTTONEAREST), &mi)) {
        window_rect[0] = wr.left, window_rect[1] = wr.top;
        window_rect[2] = wr.right, window_rect[3] = wr.bottom;
        monitor_rect[0] = mi.rcMonitor.left, monitor_rect[1] = mi.rcMonitor.top;
        monitor_rect[2] = mi.rcMonitor.right, monitor_rect[3] = mi.rcMonitor.bottom;
        shell = (fg == win32.get_shell_window() || fg == GetDesktopWindow() || has_desktop_view(fg))
                    ? 1
                    : 0;
        own = is_own_window(fg);
        known = 1;
    }

    int hold = 0;
    if (lb_full_screen(static_cast<uint32_t>(state), known, own, shell, window_rect,
                       monitor_rect)) {
        SetEnvironmentVariableA("LUMENBROOK_FULL_SCREEN", "1");
        char show_over[show_over_size];
        DWORD n = win32.get_environment_variable("LUMENBROOK_SHOW_OVER_FULL_SCREEN", show_over,
                                                 show_over_size);
        int flag_on = n >= 1 && n < show_over_size && lb_flag_on(show_over);
        hold = flag_on ? 0 : 1;
    } else {
        SetEnvironmentVariableA("LUMENBROOK_FULL_SCREEN", "0");
    }
    if (hold == hold_on_top) return;

    hold_on_top = hold; // read by WM_WINDOWPOSCHANGING during the calls below
    diag("%s", hold ? line_held : line_released);
    for (const win_entry &e : wins) {
        HWND hwnd = e.hwnd;
        if (hwnd == nullptr) continue;
        if (e.kind == KIND_OVERLAY) {
            set_alpha(&e, hold ? 0 : 255);
            SetLayeredWindowAttributes(hwnd, 0, e.alpha, LWA_ALPHA);
        } else if (e.kind == KIND_DESK && e.on_top == 1) {
            SetWindowPos(hwnd, hold ? HWND_BOTTOM : HWND_TOPMOST, 0, 0, 0, 0, z_order_only);
        }
    }
    if (hold == 0) overlays_to_top();
}

// Step 7: whole seconds since the user's last input, or -1.
void publish_idle() {
    char text[idle_text_size];
    snprintf(text, sizeof text, "%ld", static_cast<long>(idle_seconds()));
    SetEnvironmentVariableA("LUMENBROOK_IDLE_SEC", text);
}

// Step 8: the tick is counted (modulo 2^32), last of all.
void count_tick() {
    tick_count = tick_count + 1;
}

// The schedule: every step, in the order it runs. The first tick runs all of them; a tick that
// runs the idle update has always run the probe just before it.
constexpr tick_step schedule[tick_steps] = {
    {step_adoption, first_tick_only, 1, adopt_and_register}, // in snapshot mode: adoption only
    {step_alpha_repair, 1, 1, repair_alpha},
    {step_on_top, 1, 1, refresh_on_top},
    {step_bottom_keeping, 4, 0, keep_at_bottom},
    {step_passthrough, 1, 1, update_passthrough},
    {step_full_screen, 15, 0, probe_full_screen},
    {step_idle, 30, 0, publish_idle},
    {step_count_tick, 1, 1, count_tick},
};
static_assert(
    [] {
        for (int i = 0; i < tick_steps; ++i)
            if (schedule[i].step != i + 1) return false;
        return true;
    }(),
    "the rows stand in the order of their numbers");

} // namespace

void CALLBACK tick(HWND, UINT, UINT_PTR, DWORD) noexcept {
    const uint32_t n = tick_count;
    for (const tick_step &s : schedule) {
        mark_step(s.step);
        if (tick_step_runs(s, n, snapshot_mode)) s.run();
    }
    mark_step(0);
}

#ifdef LB_TEST_SEAMS
extern "C" __declspec(dllexport) uint32_t lumenbrook_test_spec_copies() {
    return spec_copies;
}
// The passthrough text in effect, as the rules read it.
extern "C" __declspec(dllexport) const char *lumenbrook_test_passthrough_text() {
    return spec_cache;
}
extern "C" __declspec(dllexport) void lumenbrook_test_observe_tick_steps(void(__cdecl *o)(int)) {
    step_observer = o;
}
extern "C" __declspec(dllexport) const tick_step *lumenbrook_test_tick_schedule() {
    return schedule;
}
#endif

// lb_godot_windows_probe: another process on the same Wine desktop as a running Godot for
// Windows. It makes a foreign window, looks at Godot's windows from outside (styles, z-order,
// layered alpha), moves the cursor, covers the monitor, sends session messages, and reads the
// variables the extension publishes from the report file the staged project's test autoload
// writes (lb_report.gd).
//
//     lb_godot_windows_probe.exe <scenario> <report file>
//
// It prints "ready [<handle>]" once its own windows exist (the driver starts Godot then; the
// handle is the window an embedded run is given with --wid), a line per check, and "probe:
// passed" at the end when nothing failed (exit 0; 1 when something failed).
#include <windows.h>
#include <wtsapi32.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

int failures = 0;

void say(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    vprintf(fmt, ap);
    va_end(ap);
    printf("\n");
    fflush(stdout);
}

void check(bool ok, const char *what) {
    say("%s: %s", ok ? "ok" : "FAILED", what);
    if (!ok) ++failures;
}

// Dispatches this process's messages (its windows must answer) while waiting up to ms.
bool wait_for(const std::function<bool()> &done, DWORD ms) {
    DWORD start = GetTickCount();
    for (;;) {
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&m);
            DispatchMessageW(&m);
        }
        if (done()) return true;
        if (GetTickCount() - start > ms) return false;
        Sleep(20);
    }
}

void pump(DWORD ms) {
    wait_for([] { return false; }, ms);
}

// ---- the report -----------------------------------------------------------------------------

std::string report_path;

// The variables of the last whole report, NAME -> value (unset ones absent). The autoload
// replaces the file by a rename, so an open may fail for a moment: try again then.
std::map<std::string, std::string> report() {
    std::map<std::string, std::string> vars;
    for (int attempt = 0; attempt < 100 && vars.empty(); ++attempt) {
        if (attempt > 0) Sleep(10);
        std::ifstream f(report_path);
        std::string line;
        while (std::getline(f, line)) {
            size_t eq = line.find('=');
            if (eq != std::string::npos) vars[line.substr(0, eq)] = line.substr(eq + 1);
        }
    }
    return vars;
}

std::string var(const char *name) {
    auto vars = report();
    auto it = vars.find(name);
    return it == vars.end() ? std::string("(unset)") : it->second;
}

bool wait_var(const char *name, const std::string &value, DWORD ms) {
    bool ok = wait_for([&] { return var(name) == value; }, ms);
    say("%s: %s is \"%s\" (want \"%s\")", ok ? "ok" : "FAILED", name, var(name).c_str(),
        value.c_str());
    if (!ok) ++failures;
    return ok;
}

// ---- Godot's windows ------------------------------------------------------------------------

const wchar_t *const frame_title = L"Lumenbrook desk: frame";
const wchar_t *const listed_title = L"Lumenbrook desk: listed";
const wchar_t *const overlay_title = L"Lumenbrook \u00B7 overlay";
const wchar_t *const main_title = L"Lumenbrook demo (DEBUG)";

// A top-level window of another process with this title.
HWND find_window(const wchar_t *title) {
    struct search {
        const wchar_t *title;
        HWND found;
    } s{title, nullptr};
    EnumWindows(
        [](HWND w, LPARAM p) -> BOOL {
            auto *s = reinterpret_cast<search *>(p);
            DWORD pid = 0;
            GetWindowThreadProcessId(w, &pid);
            wchar_t text[128] = {};
            GetWindowTextW(w, text, 128);
            if (pid != GetCurrentProcessId() && wcscmp(text, s->title) == 0) {
                s->found = w;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&s));
    return s.found;
}

// Every window of Godot's process (the one that owns w), top-level and child.
std::vector<HWND> windows_of_process(HWND w) {
    struct search {
        DWORD pid;
        std::vector<HWND> found;
    } s{0, {}};
    GetWindowThreadProcessId(w, &s.pid);
    auto add = [](HWND h, LPARAM p) -> BOOL {
        auto *s = reinterpret_cast<search *>(p);
        DWORD pid = 0;
        GetWindowThreadProcessId(h, &pid);
        if (pid == s->pid) s->found.push_back(h);
        return TRUE;
    };
    EnumWindows(add, reinterpret_cast<LPARAM>(&s));
    std::vector<HWND> tops = s.found;
    for (HWND t : tops)
        EnumChildWindows(t, add, reinterpret_cast<LPARAM>(&s));
    return s.found;
}

std::string title_of(HWND w) {
    wchar_t text[128] = {};
    GetWindowTextW(w, text, 128);
    char out[256] = {};
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out, sizeof out, nullptr, nullptr);
    return out;
}

uint32_t exstyle(HWND w) {
    return static_cast<uint32_t>(GetWindowLongPtrW(w, GWL_EXSTYLE));
}

bool topmost(HWND w) {
    return (exstyle(w) & WS_EX_TOPMOST) != 0;
}

// Place in the z-order from the top (0 = top), -1 when not a top-level window.
int z_place(HWND w) {
    int i = 0;
    for (HWND h = GetTopWindow(nullptr); h != nullptr; h = GetWindow(h, GW_HWNDNEXT), ++i)
        if (h == w) return i;
    return -1;
}

bool above(HWND a, HWND b) {
    int za = z_place(a), zb = z_place(b);
    return za >= 0 && zb >= 0 && za < zb;
}

// The layered alpha, or -1 when the window has no alpha attribute.
int alpha_of(HWND w) {
    BYTE alpha = 0;
    DWORD flags = 0;
    if (!GetLayeredWindowAttributes(w, nullptr, &alpha, &flags) || (flags & LWA_ALPHA) == 0)
        return -1;
    return alpha;
}

void describe(const char *name, HWND w) {
    RECT r{};
    GetWindowRect(w, &r);
    say("  %s %llu: exstyle 0x%08x style 0x%08x z %d alpha %d rect %ld,%ld,%ld,%ld", name,
        static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(w)), exstyle(w),
        static_cast<uint32_t>(GetWindowLongPtrW(w, GWL_STYLE)), z_place(w), alpha_of(w), r.left,
        r.top, r.right, r.bottom);
}

constexpr uint32_t desk_set = WS_EX_NOACTIVATE | WS_EX_LAYERED | WS_EX_TOOLWINDOW;
constexpr uint32_t ours = desk_set | WS_EX_TRANSPARENT | WS_EX_TOPMOST;

bool desk_styled(HWND w, bool passes) {
    uint32_t s = exstyle(w);
    return (s & desk_set) == desk_set && (s & WS_EX_APPWINDOW) == 0 &&
           ((s & WS_EX_TRANSPARENT) != 0) == passes &&
           (GetWindowLongPtrW(w, GWL_STYLE) & WS_VISIBLE) != 0;
}

// ---- this process's windows -----------------------------------------------------------------

HWND make_window(const wchar_t *title, DWORD style, int x, int y, int w, int h) {
    static bool registered = false;
    if (!registered) {
        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"LbProbe";
        wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH));
        RegisterClassW(&wc);
        registered = true;
    }
    HWND hwnd = CreateWindowExW(0, L"LbProbe", title, style | WS_VISIBLE, x, y, w, h, nullptr,
                                nullptr, GetModuleHandleW(nullptr), nullptr);
    pump(100);
    return hwnd;
}

// The demo's four windows, once Godot has made them and the extension reports itself active.
struct demo {
    HWND main, frame, listed, overlay;
};

bool find_demo(demo &d) {
    bool found = wait_for(
        [&] {
            d = {find_window(main_title), find_window(frame_title), find_window(listed_title),
                 find_window(overlay_title)};
            return d.main && d.frame && d.listed && d.overlay;
        },
        60000);
    check(found, "Godot's main window, both desk windows and the overlay exist");
    return found;
}

bool wait_state(const char *word) {
    std::string want = std::string(word) + " " LB_VERSION;
    return wait_var("LUMENBROOK_NATIVE_STATE", want, 90000);
}

// Screen point of a client point of w.
POINT screen_of(HWND w, int x, int y) {
    POINT p{x, y};
    ClientToScreen(w, &p);
    return p;
}

// ---- scenarios ------------------------------------------------------------------------------

// The demo run as an exported game: styles and z-order against a foreign window, the
// click-through following the cursor, idle seconds, the step-back under a full-screen window
// and back, lock and unlock.
void desk_run() {
    // The foreign window exists before Godot starts, so Godot's windows are made above it and
    // must be placed by the extension.
    HWND foreign = make_window(L"Foreign app", WS_POPUP, 900, 420, 300, 200);
    say("ready");
    if (!wait_state("active")) return;
    demo d{};
    if (!find_demo(d)) return;

    auto placed = [&] {
        return desk_styled(d.frame, true) && desk_styled(d.listed, false) &&
               desk_styled(d.overlay, true) && !topmost(d.frame) && topmost(d.listed) &&
               topmost(d.overlay) && above(foreign, d.frame) && above(d.listed, foreign) &&
               above(d.overlay, foreign);
    };
    // The cursor off every window of ours: the frame's click-through then follows "outside".
    SetCursorPos(1270, 10);
    wait_for(placed, 10000);
    describe("main", d.main);
    describe("frame", d.frame);
    describe("listed", d.listed);
    describe("overlay", d.overlay);
    describe("foreign", foreign);
    check(desk_styled(d.frame, true), "frame: desk styles, click-through with the cursor away");
    check(desk_styled(d.listed, false), "listed: desk styles, catching");
    check(desk_styled(d.overlay, true), "overlay: desk styles, click-through");
    check(!topmost(d.frame) && above(foreign, d.frame),
          "frame: not topmost, below the foreign window");
    check(topmost(d.listed) && above(d.listed, foreign),
          "listed: topmost, above the foreign window");
    check(topmost(d.overlay) && above(d.overlay, foreign),
          "overlay: topmost, above the foreign window");
    check((exstyle(d.main) & ours) == 0, "main window: none of the desk styles, not topmost");
    check(alpha_of(d.frame) == 255 && alpha_of(d.listed) == 255 && alpha_of(d.overlay) == 255,
          "desk windows and overlay: layered alpha 255");
    if (failures != 0) return;

    // Click-through over the frame and its hole (client pixels of the demo's shape).
    struct spot {
        const char *name;
        int x, y;
        bool passes;
    };
    const spot spots[] = {
        {"cursor over the frame", 40, 40, false},
        {"cursor over the hole", 240, 200, true},
        {"cursor over the frame's right edge", 440, 150, false},
        {"cursor outside the shape, inside the window", 5, 5, true},
        {"cursor over the frame again", 60, 280, false},
    };
    for (const spot &s : spots) {
        POINT p = screen_of(d.frame, s.x, s.y);
        SetCursorPos(p.x, p.y);
        bool follows = wait_for([&] { return desk_styled(d.frame, s.passes); }, 3000);
        say("%s: %s (client %d,%d, exstyle 0x%08x)", follows ? "ok" : "FAILED", s.name, s.x, s.y,
            exstyle(d.frame));
        if (!follows) ++failures;
    }

    // Idle seconds: published, growing while nothing happens, back down after input.
    std::string first = var("LUMENBROOK_IDLE_SEC");
    check(!first.empty() && first.find_first_not_of("0123456789") == std::string::npos,
          "LUMENBROOK_IDLE_SEC is a whole number");
    bool grew = wait_for([] { return atoi(var("LUMENBROOK_IDLE_SEC").c_str()) >= 3; }, 10000);
    say("%s: idle seconds grew to %s with no input", grew ? "ok" : "FAILED",
        var("LUMENBROOK_IDLE_SEC").c_str());
    if (!grew) ++failures;
    SetCursorPos(1270, 10);
    bool reset = wait_for([] { return atoi(var("LUMENBROOK_IDLE_SEC").c_str()) < 3; }, 6000);
    say("%s: idle seconds fell to %s after the cursor moved", reset ? "ok" : "FAILED",
        var("LUMENBROOK_IDLE_SEC").c_str());
    if (!reset) ++failures;

    // Another app full screen: listed windows go to the bottom, the overlay draws nothing.
    check(var("LUMENBROOK_FULL_SCREEN") == "0", "LUMENBROOK_FULL_SCREEN is 0");
    HWND cover = make_window(L"Full-screen app", WS_POPUP, 0, 0, GetSystemMetrics(SM_CXSCREEN),
                             GetSystemMetrics(SM_CYSCREEN));
    SetForegroundWindow(cover);
    check(wait_for([&] { return GetForegroundWindow() == cover; }, 5000),
          "the full-screen window is in the foreground");
    wait_var("LUMENBROOK_FULL_SCREEN", "1", 5000);
    bool held = wait_for([&] { return !topmost(d.listed) && alpha_of(d.overlay) == 0; }, 3000);
    describe("listed", d.listed);
    describe("overlay", d.overlay);
    check(held, "full screen: listed window not topmost, overlay alpha 0");
    check(above(cover, d.listed), "full screen: listed window below the full-screen window");
    DestroyWindow(cover);
    SetForegroundWindow(foreign);
    wait_var("LUMENBROOK_FULL_SCREEN", "0", 5000);
    bool back = wait_for(
        [&] {
            return topmost(d.listed) && alpha_of(d.overlay) == 255 && above(d.listed, foreign) &&
                   above(d.overlay, foreign) && above(foreign, d.frame);
        },
        3000);
    check(back, "after full screen: listed topmost again, overlay alpha 255, order as before");

    // Lock and unlock, sent to the window the extension registered for session notices.
    check(var("LUMENBROOK_MAC_SIGNALS") == "0 0 0 0", "LUMENBROOK_MAC_SIGNALS starts 0 0 0 0");
    DWORD session = 0;
    ProcessIdToSessionId(GetCurrentProcessId(), &session);
    SendMessageW(d.main, WM_WTSSESSION_CHANGE, WTS_SESSION_LOCK, session);
    wait_var("LUMENBROOK_MAC_SIGNALS", "0 0 1 0", 3000);
    SendMessageW(d.main, WM_WTSSESSION_CHANGE, WTS_SESSION_UNLOCK, session);
    wait_var("LUMENBROOK_MAC_SIGNALS", "0 0 1 1", 3000);
}

// --lumenbrook-snapshot: every window alpha 0, click-through, non-activating.
void snapshot_run() {
    say("ready");
    if (!wait_state("active")) return;
    demo d{};
    if (!find_demo(d)) return;
    const std::pair<const char *, HWND> all[] = {
        {"main", d.main}, {"frame", d.frame}, {"listed", d.listed}, {"overlay", d.overlay}};
    bool ok = wait_for(
        [&] {
            for (auto &[name, w] : all)
                if (!desk_styled(w, true) || alpha_of(w) != 0) return false;
            return true;
        },
        10000);
    for (auto &[name, w] : all)
        describe(name, w);
    check(ok, "snapshot: every window a layered, click-through, non-activating tool window, "
              "alpha 0");
    // The z-order rules are those of every run: the listed window and the overlay topmost, the
    // rest (the main window too, a desk window here) not.
    check(topmost(d.listed) && topmost(d.overlay) && !topmost(d.frame) && !topmost(d.main),
          "snapshot: the listed window and the overlay topmost, the others not");
    // Made off-screen, then placed by Godot itself where the app asked (SetWindowPos after
    // creation): the demo's positions, drawn with alpha 0.
    RECT r{};
    GetWindowRect(d.frame, &r);
    check(r.left == 80 && r.top == 80, "snapshot: Godot placed the frame at its position 80,80");
}

// --wid <a window of ours>: an embedded game, every window left as Godot made it.
void embedded_run() {
    HWND parent = make_window(L"Editor stand-in", WS_OVERLAPPEDWINDOW, 50, 50, 700, 500);
    say("ready %llu", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(parent)));
    if (!wait_state("embedded")) return;
    demo d{};
    if (!find_demo(d)) return;
    pump(1500); // ticks would have run by now, were there any
    bool untouched = true;
    for (HWND w : windows_of_process(d.frame)) {
        uint32_t s = exstyle(w);
        int a = alpha_of(w);
        bool left_alone =
            (s & (WS_EX_LAYERED | WS_EX_TOOLWINDOW | WS_EX_TRANSPARENT | WS_EX_TOPMOST)) == 0 &&
            a == -1;
        say("  %s %llu \"%s\": exstyle 0x%08x alpha %d", left_alone ? "ok" : "FAILED",
            static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(w)), title_of(w).c_str(), s,
            a);
        untouched = untouched && left_alone;
    }
    check(untouched, "embedded: no window of Godot's is layered, a tool window, click-through "
                     "or topmost");
    check(above(d.frame, parent) && above(d.listed, parent),
          "embedded: the desk windows where Godot put them (shown above the other windows)");
    check(var("LUMENBROOK_FULL_SCREEN") == "(unset)" && var("LUMENBROOK_IDLE_SEC") == "(unset)" &&
              var("LUMENBROOK_MAC_SIGNALS") == "(unset)",
          "embedded: no variable written but LUMENBROOK_NATIVE_STATE");
    // The demo's own writes stay: the extension does not answer them.
    DestroyWindow(parent);
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: lb_godot_windows_probe <desk|snapshot|embedded> <report file>\n");
        return 2;
    }
    report_path = argv[2];
    std::string scenario = argv[1];
    if (scenario == "desk")
        desk_run();
    else if (scenario == "snapshot")
        snapshot_run();
    else if (scenario == "embedded")
        embedded_run();
    else {
        fprintf(stderr, "no such scenario: %s\n", argv[1]);
        return 2;
    }
    if (failures == 0) say("probe: passed");
    return failures == 0 ? 0 : 1;
}

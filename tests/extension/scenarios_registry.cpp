// The window table and the creation hook: which windows are taken over, with which styles, and
// which window is the root.
#include "core_support.h"

#include <cstring>

namespace {

constexpr auto CORE = GDEXTENSION_INITIALIZATION_CORE;

// Initializes CORE with the two switches that change styles, as the rows ask.
void core_with(host::library &lib, bool snapshot, bool no_layered) {
    core::set_switch("LUMENBROOK_SNAPSHOT", snapshot ? "1" : nullptr);
    core::set_switch("LUMENBROOK_WIN_NO_LAYERED", no_layered ? "1" : nullptr);
    lib.init(CORE);
}

// Posts WM_CLOSE from outside and pumps; the engine of the receiver keeps its window.
void keep_windows_on_close() {
    host::on_message = [](HWND, UINT id, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (id == WM_CLOSE) return 0;
        return std::nullopt;
    };
}

bool close_reaches(HWND target, HWND expected) {
    host::clear_log();
    PostMessageW(target, WM_CLOSE, 0, 0);
    host::pump_until([&] { return host::received(expected, WM_CLOSE); }, 2000);
    return host::received(expected, WM_CLOSE) &&
           (target == expected || !host::received(target, WM_CLOSE));
}

} // namespace

// Desk, plain and overlay windows get exactly the extended style of the rules, without the
// layered bits when LUMENBROOK_WIN_NO_LAYERED is on, and a layered one gets alpha 255.
SCENARIO(registry_styles) {
    struct row {
        const char *what;
        DWORD created;   // dwExStyle at creation
        bool overlay;    // the overlay title is set through WM_SETTEXT afterwards
        bool no_layered; // LUMENBROOK_WIN_NO_LAYERED
        DWORD expected;  // the rule bits of the final extended style; ~0u: as the system made it
    };
    const row rows[] = {
        {"plain", 0, false, false, ~0u},
        {"plain, edge", WS_EX_WINDOWEDGE | WS_EX_APPWINDOW, false, false, ~0u},
        {"plain, layered by the engine", WS_EX_LAYERED | WS_EX_TRANSPARENT, false, false, ~0u},
        {"desk", WS_EX_NOACTIVATE, false, false, core::desk_style},
        {"desk, app window, transparent", WS_EX_NOACTIVATE | WS_EX_APPWINDOW | WS_EX_TRANSPARENT,
         false, false, core::desk_style},
        {"overlay", 0, true, false, core::overlay_style},
        {"overlay from a desk window", WS_EX_NOACTIVATE, true, false, core::overlay_style},
        {"plain, no layered", 0, false, true, ~0u},
        {"plain layered, no layered", WS_EX_LAYERED | WS_EX_TRANSPARENT, false, true,
         0}, // the mask applies to every style the extension applies, the plain one too
        {"desk, no layered", WS_EX_NOACTIVATE | WS_EX_TRANSPARENT, false, true,
         core::desk_style & core::unlayered},
        {"overlay, no layered", 0, true, true, core::overlay_style & core::unlayered},
    };
    host::library lib;
    lib.load();
    lib.entry();
    for (const row &r : rows) {
        core_with(lib, false, r.no_layered);
        HWND w = host::create_window({.title = L"window", .exstyle = r.created});
        REQUIRE(w != nullptr);
        if (r.overlay) SetWindowTextW(w, core::overlay_title);
        DWORD ex = host::exstyle(w);
        bool ok;
        if (r.expected == ~0u) {
            DWORD system = core::untouched_exstyle(r.created);
            ok = CHECK_EQ(ex, r.no_layered ? system & core::unlayered : system);
        } else {
            ok = CHECK_EQ(ex & core::replaced_set, r.expected);
        }
        if ((ex & WS_EX_LAYERED) && r.expected != ~0u)
            ok &= CHECK_EQ(host::layered_attributes(w),
                           std::optional<host::layered>({255, LWA_ALPHA}));
        if (r.no_layered) ok &= CHECK_EQ(ex & DWORD(WS_EX_LAYERED | WS_EX_TRANSPARENT), 0u);
        if (r.overlay) ok &= CHECK((ex & WS_EX_TOPMOST) != 0); // and held in the topmost band
        if (!ok) host::note("row: %s", r.what);
        host::destroy(w);
        lib.deinit(CORE);
    }

    // The overlay title given only at creation is not seen: the window is tracked as a plain
    // one, and becomes the overlay when the title is set through WM_SETTEXT.
    core_with(lib, false, false);
    HWND titled = host::create_window({.title = core::overlay_title});
    CHECK_EQ(host::exstyle(titled), core::untouched_exstyle(0));
    CHECK_EQ(core::mouse_activate(titled), LRESULT(MA_ACTIVATE));
    SetWindowTextW(titled, core::overlay_title);
    CHECK_EQ(host::exstyle(titled) & core::replaced_set, core::overlay_style);
    CHECK_EQ(core::mouse_activate(titled), LRESULT(MA_NOACTIVATE));
    lib.deinit(CORE);
}

// The alpha rules: at WM_CREATE a layered window gets its alpha unless it is 0 (snapshot mode);
// a window that becomes layered through WM_STYLECHANGED gets it also when it is 0.
SCENARIO(registry_alpha_rules) {
    struct row {
        bool snapshot;
        DWORD created;
        std::optional<host::layered> expected;
    };
    const row rows[] = {
        // Made layered by the restyle at WM_CREATE, so WM_STYLECHANGED sets the alpha.
        {false, WS_EX_NOACTIVATE, host::layered{255, LWA_ALPHA}},
        {true, 0, host::layered{0, LWA_ALPHA}},
        // Layered from its creation: only the rule of WM_CREATE applies, which skips alpha 0.
        {false, WS_EX_NOACTIVATE | WS_EX_LAYERED, host::layered{255, LWA_ALPHA}},
        {true, WS_EX_LAYERED, std::nullopt},
    };
    host::library lib;
    lib.load();
    lib.entry();
    for (const row &r : rows) {
        core_with(lib, r.snapshot, false);
        HWND w = host::create_window({.title = L"alpha", .exstyle = r.created});
        REQUIRE(w != nullptr);
        CHECK((host::exstyle(w) & WS_EX_LAYERED) != 0);
        if (!CHECK_EQ(host::layered_attributes(w), r.expected))
            host::note("snapshot %d, created with 0x%lx", r.snapshot, r.created);
        host::destroy(w);
        lib.deinit(CORE);
    }

    // The engine makes a plain window layered later: WM_STYLECHANGED gives it alpha 255.
    core_with(lib, false, false);
    HWND plain = host::create_window({.title = L"plain"});
    CHECK_EQ(host::layered_attributes(plain), std::nullopt);
    SetWindowLongPtrW(plain, GWL_EXSTYLE, LONG_PTR(host::exstyle(plain) | WS_EX_LAYERED));
    CHECK_EQ(host::layered_attributes(plain), std::optional<host::layered>({255, LWA_ALPHA}));
    lib.deinit(CORE);
}

// What cbt_proc writes into the creation parameters, seen by a WH_CBT hook installed after it
// (Wine itself ignores these edits and creates the window as first asked).
SCENARIO(registry_creation_parameters) {
    struct row {
        const char *what;
        bool snapshot, no_layered;
        DWORD created, style;
        const wchar_t *cls;
        DWORD expected; // dwExStyle after the extension's hook
        int x, y;       // position after it
    };
    const row rows[] = {
        {"desk", false, false, WS_EX_NOACTIVATE | WS_EX_APPWINDOW, WS_POPUP, L"Engine",
         core::desk_style, 30, 40},
        {"plain", false, false, WS_EX_TOPMOST, WS_POPUP, L"Engine", WS_EX_TOPMOST, 30, 40},
        {"desk, no layered", false, true, WS_EX_NOACTIVATE, WS_POPUP, L"Engine",
         core::desk_style & core::unlayered, 30, 40},
        {"snapshot", true, false, 0, WS_POPUP, L"Engine", core::overlay_style, -20000, -20000},
        {"snapshot, no layered", true, true, WS_EX_TOPMOST, WS_POPUP, L"Engine",
         (core::overlay_style & core::unlayered) | WS_EX_TOPMOST, -20000, -20000},
        {"snapshot, other class", true, false, 0, WS_POPUP, L"Engine2", 0, 30, 40},
    };
    host::register_class(L"Engine2");
    host::library lib;
    lib.load();
    lib.entry();
    for (const row &r : rows) {
        core_with(lib, r.snapshot, r.no_layered);
        host::observe_creations();
        host::creations().clear();
        HWND w = host::create_window({.title = L"params",
                                      .exstyle = r.created,
                                      .style = r.style,
                                      .x = 30,
                                      .y = 40,
                                      .w = 300,
                                      .h = 200,
                                      .cls = r.cls});
        REQUIRE(w != nullptr);
        const host::creation *c = host::creation_of(w);
        REQUIRE(c != nullptr);
        bool ok = CHECK_EQ(c->before.dwExStyle, r.created);
        ok &= CHECK_EQ(c->after.dwExStyle, r.expected);
        ok &= CHECK_EQ(c->after.x, r.x);
        ok &= CHECK_EQ(c->after.y, r.y);
        ok &= CHECK_EQ(c->after.cx, 300);
        ok &= CHECK_EQ(c->after.cy, 200);
        if (!ok) host::note("row: %s", r.what);
        host::destroy(w);
        lib.deinit(CORE);
    }
}

// Only top-level windows of the class "Engine" exactly are taken over: a child window, a longer
// class name, and the thread's IME window are left alone; so is a class whose name differs only
// in case (Win32 class names are case-insensitive, so that class can exist only in a process
// where "Engine" is not registered; GetClassNameW then gives its own spelling).
SCENARIO(registry_ignored_windows) {
    host::register_class(L"EngineWindow");
    host::register_class(L"Engine2");
    host::library lib;
    lib.load();
    lib.start(CORE);
    HWND root = host::create_window({.title = L"root", .exstyle = WS_EX_NOACTIVATE});
    REQUIRE(root != nullptr);
    CHECK_EQ(host::exstyle(root) & core::replaced_set, core::desk_style);

    struct row {
        const wchar_t *cls;
        bool child;
    };
    const row rows[] = {{L"Engine", true}, {L"EngineWindow", false}, {L"Engine2", false}};
    for (const row &r : rows) {
        HWND w = host::create_window({.title = L"ignored",
                                      .exstyle = WS_EX_NOACTIVATE,
                                      .style = r.child ? DWORD(WS_CHILD) : DWORD(WS_POPUP),
                                      .parent = r.child ? root : nullptr,
                                      .cls = r.cls});
        REQUIRE(w != nullptr);
        host::clear_log();
        bool ok = CHECK_EQ(host::exstyle(w),
                           core::untouched_exstyle(WS_EX_NOACTIVATE, r.child ? WS_CHILD : WS_POPUP,
                                                   r.child ? root : nullptr));
        // The engine answers its WM_MOUSEACTIVATE itself: nothing stands in between.
        core::mouse_activate(w);
        ok &= CHECK_EQ(host::count(w, WM_MOUSEACTIVATE), 1);
        if (!ok) host::note("class %ls, child %d", r.cls, r.child);
        host::destroy(w);
    }
    for (HWND w : host::z_order())
        if (host::class_of(w) == L"IME") CHECK_EQ(host::exstyle(w) & WS_EX_LAYERED, 0u);

    host::destroy(root);
    REQUIRE(UnregisterClassW(L"Engine", GetModuleHandleW(nullptr)));
    host::register_class(L"ENGINE");
    HWND upper =
        host::create_window({.title = L"upper", .exstyle = WS_EX_NOACTIVATE, .cls = L"ENGINE"});
    REQUIRE(upper != nullptr);
    CHECK(host::class_of(upper) == L"ENGINE");
    host::clear_log();
    CHECK_EQ(host::exstyle(upper), core::untouched_exstyle(WS_EX_NOACTIVATE));
    CHECK_EQ(core::mouse_activate(upper), LRESULT(MA_ACTIVATE));
    CHECK_EQ(host::count(upper, WM_MOUSEACTIVATE), 1);
    lib.stop(CORE);
}

// The 65th window while 64 are tracked: one line each time, and the window stays as the
// engine made it. A freed entry is taken by the next new window.
SCENARIO(registry_table_full) {
    host::library lib;
    lib.load();
    lib.start(CORE);
    std::vector<HWND> tracked;
    for (int i = 0; i < 64; ++i) {
        HWND w = host::create_window({.title = L"desk", .exstyle = WS_EX_NOACTIVATE});
        REQUIRE(w != nullptr);
        tracked.push_back(w);
    }
    for (HWND w : tracked)
        CHECK_EQ(host::exstyle(w) & core::replaced_set, core::desk_style);

    size_t mark = host::err_mark();
    HWND refused = host::create_window({.title = L"65th", .exstyle = WS_EX_NOACTIVATE});
    CHECK_EQ(host::err_since(mark), core::table_full_line);
    CHECK_EQ(host::exstyle(refused), core::untouched_exstyle(WS_EX_NOACTIVATE));
    host::clear_log();
    CHECK_EQ(core::mouse_activate(refused), LRESULT(MA_ACTIVATE)); // DefWindowProcW's answer
    CHECK_EQ(host::count(refused, WM_MOUSEACTIVATE), 1);
    HWND refused2 = host::create_window({.title = L"66th", .exstyle = WS_EX_NOACTIVATE});
    CHECK_EQ(host::err_since(mark), core::table_full_line + core::table_full_line);

    // Free one entry in the middle; the next new window takes it, without a line.
    host::destroy(tracked[20]);
    mark = host::err_mark();
    HWND reuse = host::create_window({.title = L"reuse", .exstyle = WS_EX_NOACTIVATE});
    CHECK_EQ(host::err_since(mark), std::string());
    CHECK_EQ(host::exstyle(reuse) & core::replaced_set, core::desk_style);
    CHECK_EQ(core::mouse_activate(reuse), LRESULT(MA_NOACTIVATE));
    // Full again.
    HWND refused3 = host::create_window({.title = L"65th again", .exstyle = WS_EX_NOACTIVATE});
    CHECK_EQ(host::err_since(mark), core::table_full_line);
    CHECK_EQ(host::exstyle(refused3), core::untouched_exstyle(WS_EX_NOACTIVATE));
    host::destroy(refused);
    host::destroy(refused2);
    lib.stop(CORE);
}

// The first tracked window is the root; after it dies, only a newly tracked window becomes
// root, never one of the older ones. Seen through close routing.
SCENARIO(registry_root_window) {
    host::register_class(L"Other");
    host::library lib;
    lib.load();
    lib.start(CORE);
    keep_windows_on_close();
    HWND untracked = host::create_window({.title = L"other class", .cls = L"Other"});
    HWND first = host::create_window({.title = L"first"});
    HWND second = host::create_window({.title = L"second", .exstyle = WS_EX_NOACTIVATE});
    HWND third = host::create_window({.title = L"third"});
    REQUIRE(untracked && first && second && third);
    CHECK(close_reaches(second, first));
    CHECK(close_reaches(third, first));
    CHECK(close_reaches(first, first));

    host::destroy(first);
    // No root: every close reaches its own window.
    CHECK(close_reaches(second, second));
    CHECK(close_reaches(third, third));

    HWND fourth = host::create_window({.title = L"fourth", .exstyle = WS_EX_NOACTIVATE});
    REQUIRE(fourth != nullptr);
    CHECK(close_reaches(second, fourth));
    CHECK(close_reaches(third, fourth));
    CHECK(close_reaches(untracked, untracked));
    host::on_message = nullptr;
    lib.stop(CORE);
}

// Windows made before the hook existed are adopted at the first tick: styles by the rules, the
// overlay known by its title, positions kept; windows of another process are left alone; a
// window already tracked by the hook is not tracked twice.
static void adoption(bool snapshot) {
    if (!host::args().empty() && host::args()[0] == L"child") {
        // A foreign process with an "Engine" window of its own.
        HWND w = host::create_window({.title = L"foreign", .exstyle = WS_EX_NOACTIVATE});
        host::say("%llu", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(w)));
        host::pump(30000); // until the parent ends it
        return;
    }
    host::child foreign;
    REQUIRE(
        foreign.start(snapshot ? L"registry_adoption_snapshot child" : L"registry_adoption child"));
    std::optional<std::string> line = foreign.read_line(20000);
    REQUIRE(line.has_value());
    HWND other = reinterpret_cast<HWND>(uintptr_t(std::stoull(*line)));
    DWORD other_style = host::exstyle(other);

    core::set_switch("LUMENBROOK_SNAPSHOT", snapshot ? "1" : nullptr);
    HWND desk =
        host::create_window({.title = L"desk", .exstyle = WS_EX_NOACTIVATE, .x = 11, .y = 12});
    HWND plain = host::create_window({.title = L"plain", .x = 13, .y = 14});
    HWND overlay = host::create_window({.title = core::overlay_title, .x = 15, .y = 16});
    // Already styled as the rules ask: its restyle makes no call and sends no style message.
    HWND ready = host::create_window({.title = L"ready", .exstyle = core::desk_style});
    REQUIRE(desk && plain && overlay && ready);
    REQUIRE_EQ(host::exstyle(ready), core::desk_style);
    DWORD plain_before = host::exstyle(plain);
    host::library lib;
    lib.load();
    lib.start(GDEXTENSION_INITIALIZATION_CORE);
    HWND hooked = host::create_window({.title = L"hooked", .exstyle = WS_EX_NOACTIVATE});
    // Nothing adopted before the first tick.
    CHECK_EQ(host::exstyle(desk), core::untouched_exstyle(WS_EX_NOACTIVATE));
    lib.init(GDEXTENSION_INITIALIZATION_SERVERS);
    lib.init(GDEXTENSION_INITIALIZATION_SCENE);
    host::clear_log();
    CHECK(host::pump_until([&] { return (host::exstyle(desk) & WS_EX_LAYERED) != 0; }, 5000));
    host::pump(100);
    if (!snapshot) {
        CHECK_EQ(host::count(ready, WM_STYLECHANGING), 0);
        CHECK_EQ(host::exstyle(ready), core::desk_style);
        CHECK_EQ(core::mouse_activate(ready), LRESULT(MA_NOACTIVATE)); // it was adopted
    }

    DWORD desk_rules = snapshot ? core::overlay_style : core::desk_style;
    CHECK_EQ(host::exstyle(desk) & core::replaced_set, desk_rules);
    CHECK_EQ(host::exstyle(overlay) & core::replaced_set, core::overlay_style);
    if (snapshot)
        CHECK_EQ(host::exstyle(plain) & core::replaced_set, core::overlay_style);
    else
        CHECK_EQ(host::exstyle(plain), plain_before);
    BYTE alpha = snapshot ? 0 : 255;
    CHECK_EQ(host::layered_attributes(desk), std::optional<host::layered>({alpha, LWA_ALPHA}));
    CHECK_EQ(host::layered_attributes(overlay), std::optional<host::layered>({alpha, LWA_ALPHA}));
    // Adopted windows stay where they are, also in snapshot mode.
    RECT r{};
    GetWindowRect(desk, &r);
    CHECK_EQ(r.left, 11);
    CHECK_EQ(r.top, 12);
    GetWindowRect(overlay, &r);
    CHECK_EQ(r.left, 15);
    CHECK_EQ(r.top, 16);
    // The overlay is known by its title: it never activates and answers MA_NOACTIVATE.
    CHECK_EQ(core::mouse_activate(overlay), LRESULT(MA_NOACTIVATE));
    CHECK_EQ(core::mouse_activate(plain), LRESULT(snapshot ? MA_NOACTIVATE : MA_ACTIVATE));
    // The hooked window passes each message once to the engine (tracked once, not twice).
    host::clear_log();
    SendMessageW(hooked, WM_USER + 9, 0, 0);
    CHECK_EQ(host::count(hooked, WM_USER + 9), 1);
    // The other process's window is not touched.
    CHECK_EQ(host::exstyle(other), other_style);
    foreign.kill();
    lib.stop(GDEXTENSION_INITIALIZATION_SCENE);
}

SCENARIO(registry_adoption) {
    adoption(false);
}
SCENARIO(registry_adoption_snapshot) {
    adoption(true);
}

// Subclassing fails (the seam answers 0 with an error): the entry is given back, the window
// keeps the engine's behaviour and does not become root, and the table has room for 64 others.
namespace {
win32_calls real_calls;
int failures_left = 0;

LONG_PTR WINAPI refusing_set_window_long_ptr(HWND w, int index, LONG_PTR value) {
    if (index == GWLP_WNDPROC && failures_left > 0) {
        --failures_left;
        SetLastError(ERROR_ACCESS_DENIED);
        return 0;
    }
    return real_calls.set_window_long_ptr(w, index, value);
}
} // namespace

SCENARIO(registry_subclass_failure) {
    host::library lib;
    lib.load(host::build::seams);
    win32_calls *seams = lib.seams();
    real_calls = *seams;
    seams->set_window_long_ptr = refusing_set_window_long_ptr;
    lib.start(CORE);
    keep_windows_on_close();

    failures_left = 1;
    size_t mark = host::err_mark();
    HWND refused = host::create_window({.title = L"refused", .exstyle = WS_EX_NOACTIVATE});
    REQUIRE(refused != nullptr);
    CHECK_EQ(failures_left, 0);
    CHECK_EQ(host::exstyle(refused), core::untouched_exstyle(WS_EX_NOACTIVATE));
    host::clear_log();
    CHECK_EQ(core::mouse_activate(refused), LRESULT(MA_ACTIVATE));
    CHECK_EQ(host::err_since(mark), std::string());

    // The next window becomes root, so closes go to it and not to the refused window.
    HWND root = host::create_window({.title = L"root"});
    HWND other = host::create_window({.title = L"other"});
    CHECK(close_reaches(other, root));
    CHECK(close_reaches(refused, refused));

    // 62 more make 64 tracked windows: none is refused, so the failed entry was given back.
    std::vector<HWND> more;
    for (int i = 0; i < 62; ++i)
        more.push_back(host::create_window({.title = L"more", .exstyle = WS_EX_NOACTIVATE}));
    CHECK_EQ(host::err_since(mark), std::string());
    CHECK_EQ(host::exstyle(more.back()) & core::replaced_set, core::desk_style);
    HWND extra = host::create_window({.title = L"65th", .exstyle = WS_EX_NOACTIVATE});
    CHECK_EQ(host::err_since(mark), core::table_full_line);
    host::destroy(extra);
    host::on_message = nullptr;
    lib.stop(CORE);
}

// overlays_to_top, reached through the tick when a desk window becomes listed on top: every
// overlay goes to the top of the topmost band in table order, so the last one ends highest.
SCENARIO(registry_overlays_to_top) {
    host::library lib;
    lib.load();
    lib.start(GDEXTENSION_INITIALIZATION_SCENE);
    HWND first = host::create_window({.title = L"first overlay", .show = true});
    HWND second = host::create_window({.title = L"second overlay", .show = true});
    HWND desk = host::create_window({.title = L"desk", .exstyle = WS_EX_NOACTIVATE, .show = true});
    REQUIRE(first && second && desk);
    SetWindowTextW(first, core::overlay_title);
    SetWindowTextW(second, core::overlay_title);
    // The engine raises the first one last, so the order is the other way round for now.
    SetWindowPos(first, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    host::pump(200);
    CHECK(host::above(first, second));
    host::env_set("LUMENBROOK_WIN_ON_TOP",
                  std::to_string(reinterpret_cast<uintptr_t>(desk)).c_str());
    CHECK(host::pump_until([&] { return (host::exstyle(desk) & WS_EX_TOPMOST) != 0; }, 5000));
    host::pump(100);
    CHECK(host::above(second, first));
    CHECK(host::above(first, desk));
    CHECK((host::exstyle(first) & WS_EX_TOPMOST) != 0);
    CHECK((host::exstyle(second) & WS_EX_TOPMOST) != 0);
    lib.stop(GDEXTENSION_INITIALIZATION_SCENE);
}

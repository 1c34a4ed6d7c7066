// Tick step 1: windows made before the creation hook are adopted at the first tick, and
// the root window is registered for session notifications.
//
// Real windows, the real environment and real child processes under Wine; where Wine cannot
// produce a situation the test build's seam table answers instead (tick_support.h).
#include "tick_support.h"
#include <string>

using namespace tick_test;

// Engine windows made before CORE are adopted at the first tick with their kind and style (the
// overlay by the title it was created with); other classes and other processes' windows are not.
SCENARIO(tick_adopts_engine_windows_made_before_core) {
    if (!host::args().empty()) return window_child();
    host::register_class(L"Other");
    HWND desk = desk_window();
    HWND plain = host::create_window({.title = L"plain", .x = 320, .show = true});
    HWND overlay = host::create_window({.title = overlay_title, .x = 540, .show = true});
    HWND other = host::create_window(
        {.title = L"other", .exstyle = WS_EX_NOACTIVATE, .cls = L"Other", .show = true});
    host::child c;
    HWND foreign = spawn_window(c, L"tick_adopts_engine_windows_made_before_core",
                                L"Engine 0x08000000 700 100 100 100 noact");
    REQUIRE(foreign != nullptr);
    const DWORD plain_before = host::exstyle(plain);
    const DWORD overlay_before = host::exstyle(overlay);
    REQUIRE_EQ(host::exstyle(desk) & replaced_set, DWORD(WS_EX_NOACTIVATE));

    host::library lib;
    lib.load();
    lib.start();
    REQUIRE(
        host::pump_until([] { return host::env_get("LUMENBROOK_IDLE_SEC").has_value(); }, 10000));

    struct expectation {
        const char *name;
        HWND w;
        DWORD ex; // bits of replaced_set after adoption
    };
    const expectation rows[] = {
        {"desk window", desk, desk_set},
        {"overlay titled at creation", overlay, desk_set | WS_EX_TRANSPARENT},
        {"plain window", plain, plain_before & replaced_set},
        {"other class", other, WS_EX_NOACTIVATE},
        {"other process", foreign, WS_EX_NOACTIVATE},
    };
    for (const expectation &r : rows) {
        host::note("%s", r.name);
        CHECK_EQ(host::exstyle(r.w) & replaced_set, r.ex);
    }
    CHECK_EQ(host::layered_attributes(desk), std::optional<host::layered>({255, LWA_ALPHA}));
    CHECK_EQ(host::layered_attributes(overlay), std::optional<host::layered>({255, LWA_ALPHA}));
    CHECK_NE(overlay_before & WS_EX_TRANSPARENT, DWORD(WS_EX_TRANSPARENT));

    // The desk window takes part in passthrough, so it was adopted as a desk window.
    host::env_set("LUMENBROOK_WIN_PASSTHROUGH", (handle_text(desk) + " pass").c_str());
    CHECK(host::pump_until([&] { return transparent(desk); }, 5000));

    // Only tracked windows follow a change of title to the overlay's: the plain window does,
    // the other class and the other process's window do not.
    for (HWND w : {plain, other, foreign})
        SetWindowTextW(w, overlay_title);
    host::pump(300);
    CHECK_EQ(host::exstyle(plain) & replaced_set, desk_set | WS_EX_TRANSPARENT);
    CHECK_EQ(host::exstyle(other) & replaced_set, DWORD(WS_EX_NOACTIVATE));
    CHECK_EQ(host::exstyle(foreign) & replaced_set, DWORD(WS_EX_NOACTIVATE));
    PostMessageW(foreign, WM_CLOSE, 0, 0);
    CHECK_EQ(c.wait(20000), std::optional<DWORD>(0));
}

// The first tick registers the root window for session notifications, once: not when no window
// is tracked by then (nor later, when one is), and never in snapshot mode. Each case runs in a
// child process of its own, since the first tick comes once per process.
SCENARIO(tick_session_registration) {
    enum when { before_core, after_start, none_at_first_tick };
    struct row {
        const char *name;
        when window;
        bool snapshot;
        bool registered;
    };
    const row rows[] = {
        {"engine window made before CORE", before_core, false, true},
        {"engine window made by the hook before the first tick", after_start, false, true},
        {"no engine window at the first tick", none_at_first_tick, false, false},
        {"snapshot mode", before_core, true, false},
    };
    if (!host::args().empty()) { // one row, in the child
        const row &r = rows[std::stoi(host::args()[0])];
        HWND w = r.window == before_core ? host::create_window({.title = L"root"}) : nullptr;
        host::library lib;
        load_with_seams(lib);
        lib.start();
        if (r.window == after_start) w = host::create_window({.title = L"root"});
        REQUIRE(wait_ticks(1));
        if (r.window == none_at_first_tick) {
            w = host::create_window({.title = L"root"});
            REQUIRE(wait_ticks(3));
        }
        if (r.registered) {
            REQUIRE_EQ(registrations.size(), size_t(1));
            CHECK_EQ(registrations[0].first, w);
            CHECK_EQ(registrations[0].second, DWORD(NOTIFY_FOR_THIS_SESSION));
        } else {
            CHECK_EQ(registrations.size(), size_t(0));
        }
        return;
    }
    for (size_t i = 0; i < std::size(rows); ++i) {
        host::note("%s", rows[i].name);
        host::env_set("LUMENBROOK_SNAPSHOT", rows[i].snapshot ? "1" : nullptr);
        std::string out;
        CHECK_EQ(host::run_child(L"tick_session_registration " + std::to_wstring(i), &out),
                 std::optional<DWORD>(0));
        if (out.find("FAILED") != std::string::npos) host::note("child: %s", out.c_str());
    }
}

// With no engine window at the first tick nothing is adopted; windows made later are still
// taken over by the creation hook and handled by later ticks.
SCENARIO(tick_first_tick_without_engine_windows) {
    host::register_class(L"Other");
    HWND other = host::create_window(
        {.title = L"other", .exstyle = WS_EX_NOACTIVATE, .cls = L"Other", .show = true});
    host::library lib;
    lib.load();
    lib.start();
    REQUIRE(
        host::pump_until([] { return host::env_get("LUMENBROOK_IDLE_SEC").has_value(); }, 10000));
    CHECK_EQ(host::exstyle(other) & replaced_set, DWORD(WS_EX_NOACTIVATE));

    HWND desk = desk_window();
    CHECK_EQ(host::exstyle(desk) & replaced_set, desk_set);
    host::env_set("LUMENBROOK_WIN_PASSTHROUGH", (handle_text(desk) + " pass").c_str());
    CHECK(host::pump_until([&] { return transparent(desk); }, 5000));
    CHECK_EQ(host::exstyle(other) & replaced_set, DWORD(WS_EX_NOACTIVATE));
}

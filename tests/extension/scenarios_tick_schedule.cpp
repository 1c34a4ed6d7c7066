// The tick as a whole: which steps run on which tick, and what snapshot mode leaves out.
//
// Real windows, the real environment and real child processes under Wine; where Wine cannot
// produce a situation the test build's seam table answers instead (tick_support.h).
#include "tick_support.h"
#include <string>
#include <vector>

using namespace tick_test;

// The schedule by tick number: the on-top list and the passthrough every tick, the bottom-keeping
// pass on n % 4 == 0, the full-screen probe on n % 15 == 0 and the idle update on n % 30 == 0,
// in this order within a tick, seen through the calls each step makes.
SCENARIO(tick_schedule) {
    host::library lib;
    load_with_seams(lib);
    HWND d = desk_window(); // a desk window for the bottom-keeping pass to look at
    logging = true;
    lib.start();
    REQUIRE(wait_ticks(65, 30000));
    logging = false;
    // One segment per tick, from its on-top read to the next.
    std::vector<std::string> per_tick;
    for (char e : events) {
        if (e == 'T') per_tick.emplace_back();
        if (!per_tick.empty()) per_tick.back() += e;
    }
    REQUIRE(per_tick.size() >= 61);
    for (size_t n = 0; n <= 60; ++n) {
        std::string expected = "T";
        if (n % 4 == 0) expected += "S";
        expected += "P";
        if (n % 15 == 0) expected += "Q";
        // The probe asks for the shell window only when a foreground window is known.
        std::string got = per_tick[n];
        if (n % 15 == 0) {
            size_t q = got.find('Q');
            if (q != std::string::npos && q + 1 < got.size() && got[q + 1] == 'S')
                got.erase(q + 1, 1);
        }
        if (n % 30 == 0) expected += "I";
        if (got != expected)
            host::fail("tick %zu made the calls %s, expected %s", n, got.c_str(), expected.c_str());
    }
    CHECK(host::alive(d));
}

// Snapshot mode: adoption without registration, every desk and overlay window passes clicks,
// alpha 0 is left alone, and neither LUMENBROOK_FULL_SCREEN (after its first "0") nor
// LUMENBROOK_IDLE_SEC is ever written; only the on-top list and the passthrough run each tick.
SCENARIO(tick_snapshot_mode) {
    host::env_set("LUMENBROOK_SNAPSHOT", "1");
    HWND early = host::create_window({.title = L"early", .show = true});
    HWND early_overlay = host::create_window({.title = overlay_title, .x = 400, .show = true});
    host::library lib;
    load_with_seams(lib);
    notification_state = QUNS_RUNNING_D3D_FULL_SCREEN; // would be full screen outside snapshot
    logging = true;
    lib.start();
    CHECK(is_full_screen_published("0"));
    HWND later = host::create_window({.title = L"later", .exstyle = WS_EX_NOACTIVATE});
    host::env_set("LUMENBROOK_FULL_SCREEN", "untouched");
    host::env_set("LUMENBROOK_WIN_PASSTHROUGH",
                  (handle_text(early) + " catch\n" + handle_text(later) + " catch").c_str());
    REQUIRE(wait_ticks(2 * idle_ticks + 2, 30000));
    for (HWND w : {early, early_overlay, later}) {
        CHECK_EQ(host::exstyle(w) & replaced_set, desk_set | WS_EX_TRANSPARENT);
        CHECK_EQ(host::layered_attributes(w), std::optional<host::layered>({0, LWA_ALPHA}));
    }
    CHECK_EQ(host::env_get("LUMENBROOK_FULL_SCREEN"), std::optional<std::string>("untouched"));
    CHECK_EQ(host::env_get("LUMENBROOK_IDLE_SEC"), std::nullopt);
    CHECK_EQ(events.find_first_of("SQI"), std::string::npos);

    // A lost alpha attribute is not repaired: the windows' alpha is 0.
    SetLayeredWindowAttributes(early, RGB(1, 2, 3), 0, LWA_COLORKEY);
    REQUIRE(wait_ticks(3));
    std::optional<host::layered> got = host::layered_attributes(early);
    REQUIRE(got.has_value());
    CHECK_EQ(got->flags & LWA_ALPHA, DWORD(0));
    logging = false;
}

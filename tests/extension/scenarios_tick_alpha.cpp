// Tick step 2: the alpha repair of layered windows.
//
// Real windows, the real environment and real child processes under Wine; where Wine cannot
// produce a situation the test build's seam table answers instead (tick_support.h).
#include "tick_support.h"
using namespace tick_test;

// A tracked layered window that lost LWA_ALPHA gets its alpha back, whatever its kind; one whose
// alpha attribute is merely different, and one whose entry alpha is 0, are left alone.
SCENARIO(tick_alpha_repair) {
    host::library lib;
    load_with_seams(lib);
    lib.start();
    HWND desk = desk_window();
    HWND overlay = overlay_window();
    HWND layered_plain =
        host::create_window({.title = L"plain layered", .exstyle = WS_EX_LAYERED, .show = true});
    REQUIRE(wait_ticks(2));

    const host::layered repaired{255, LWA_ALPHA};
    struct row {
        const char *name;
        HWND w;
        COLORREF key;
        BYTE alpha;
        DWORD flags;
        host::layered expected;
    };
    const row rows[] = {
        {"desk, colour key only", desk, RGB(1, 2, 3), 0, LWA_COLORKEY, repaired},
        {"overlay, no flags", overlay, 0, 0, 0, repaired},
        {"plain layered window", layered_plain, RGB(9, 9, 9), 0, LWA_COLORKEY, repaired},
        {"desk, another alpha", desk, 0, 100, LWA_ALPHA, {100, LWA_ALPHA}},
    };
    for (const row &r : rows) {
        host::note("%s", r.name);
        SetLayeredWindowAttributes(r.w, r.key, r.alpha, r.flags);
        REQUIRE(wait_ticks(2));
        std::optional<host::layered> got = host::layered_attributes(r.w);
        REQUIRE(got.has_value());
        CHECK_EQ(got->alpha, r.expected.alpha);
        CHECK_EQ(got->flags & LWA_ALPHA, r.expected.flags & LWA_ALPHA);
    }

    // Behind a full-screen application the overlay's alpha is 0: a lost attribute stays lost.
    notification_state = QUNS_RUNNING_D3D_FULL_SCREEN;
    REQUIRE(host::pump_until([&] { return is_full_screen_published("1"); }, 5000));
    REQUIRE(wait_ticks(1));
    CHECK_EQ(host::layered_attributes(overlay), std::optional<host::layered>({0, LWA_ALPHA}));
    SetLayeredWindowAttributes(overlay, RGB(1, 2, 3), 0, LWA_COLORKEY);
    REQUIRE(wait_ticks(3));
    std::optional<host::layered> got = host::layered_attributes(overlay);
    REQUIRE(got.has_value());
    CHECK_EQ(got->flags & LWA_ALPHA, DWORD(0));
}

// The demo project's windows made the way the real Godot 4.6.3 makes them (host::godot_window):
// unfocusable windows created topmost and hidden, titled afterwards, moved, sent HWND_NOTOPMOST
// with SWP_FRAMECHANGED, moved again and shown with SW_SHOWNA; the main window first. The end
// state is what the real Godot showed under Wine beside a foreign window of another process.
#include "tick_support.h"

#include <string>

using namespace tick_test;

namespace {

constexpr DWORD passes = WS_EX_TRANSPARENT;

struct demo_windows {
    HWND main, frame, listed, overlay;
};

// What the demo's main scene does: the main window, then the frame, the listed window and the
// overlay, each followed by the API script's writes.
demo_windows make_demo() {
    demo_windows d{};
    d.main = host::godot_window({.title = L"Lumenbrook demo (DEBUG)",
                                 .x = 396,
                                 .y = 237,
                                 .w = 488,
                                 .h = 227,
                                 .main = true});
    d.frame = host::godot_window(
        {.title = L"Lumenbrook desk: frame", .x = 80, .y = 80, .w = 480, .h = 320});
    host::env_set("LUMENBROOK_WIN_PASSTHROUGH",
                  (handle_text(d.frame) + " poly 20.0 20.0 460.0 20.0 460.0 300.0 20.0 300.0 "
                                          "20.0 20.0 240.0 70.0 130.0 250.0 350.0 250.0 240.0 70.0")
                      .c_str());
    d.listed = host::godot_window(
        {.title = L"Lumenbrook desk: listed", .x = 620, .y = 80, .w = 240, .h = 160});
    host::env_set("LUMENBROOK_WIN_ON_TOP", handle_text(d.listed).c_str());
    host::env_set("LUMENBROOK_WIN_PASSTHROUGH",
                  (handle_text(d.frame) +
                   " poly 20.0 20.0 460.0 20.0 460.0 300.0 20.0 300.0 "
                   "20.0 20.0 240.0 70.0 130.0 250.0 350.0 250.0 240.0 "
                   "70.0\n" +
                   handle_text(d.listed) + " catch")
                      .c_str());
    d.overlay = host::godot_window({.title = overlay_title, .x = 80, .y = 420, .w = 480, .h = 60});
    return d;
}

} // namespace

// A desk window that Godot creates topmost loses it at Godot's own HWND_NOTOPMOST, which the
// extension turns into the bottom; the overlay's turns into topmost (its title came first); the
// listed window goes topmost at the next tick. A foreign window made before them all ends
// above the frame and below the other two, as with the real Godot.
SCENARIO(godot_demo_windows) {
    if (!host::args().empty()) return window_child();
    host::child c;
    HWND foreign = spawn_window(c, L"godot_demo_windows", L"Other 0 900 420 300 200 show");
    REQUIRE(foreign != nullptr);
    host::library lib;
    load_with_seams(lib);
    lib.start();
    host::observe_creations();
    demo_windows d = make_demo();

    // Created topmost and hidden, as Godot asks; the extension keeps the topmost bit there.
    for (HWND w : {d.frame, d.listed, d.overlay}) {
        const host::creation *made = host::creation_of(w);
        REQUIRE(made != nullptr);
        CHECK_EQ(made->before.dwExStyle & DWORD(WS_EX_TOPMOST), DWORD(WS_EX_TOPMOST));
        CHECK_EQ(made->after.dwExStyle & desk_set, desk_set);
    }
    // Before any tick: Godot's own SetWindowPos(HWND_NOTOPMOST) has placed them.
    CHECK(!topmost(d.frame));
    CHECK(!topmost(d.listed)); // not listed yet: the list is read by the tick
    CHECK(topmost(d.overlay));

    // Godot draws its first frames before the app's state settles: half a second of messages
    // and ticks. (Under Wine, a restyle of a layered window within a few milliseconds of its
    // showing can raise it with no WM_WINDOWPOSCHANGING at all, which nothing in the window can
    // refuse; the real Godot never restyles that fast, and a host that did would measure Wine.)
    host::pump(500);
    REQUIRE(wait_ticks(3));
    CHECK_EQ(host::exstyle(d.main) & (desk_set | passes | DWORD(WS_EX_TOPMOST)), DWORD(0));
    CHECK_EQ(host::exstyle(d.frame) & (desk_set | DWORD(WS_EX_APPWINDOW)), desk_set);
    CHECK_EQ(host::exstyle(d.listed) & (desk_set | passes), desk_set);
    CHECK_EQ(host::exstyle(d.overlay) & (desk_set | passes), desk_set | passes);
    CHECK(!topmost(d.frame));
    CHECK(topmost(d.listed));
    CHECK(topmost(d.overlay));
    CHECK(host::above(foreign, d.frame));
    CHECK(host::above(d.listed, foreign));
    CHECK(host::above(d.overlay, foreign));
    for (HWND w : {d.frame, d.listed, d.overlay})
        CHECK_EQ(host::layered_attributes(w), std::optional<host::layered>({255, LWA_ALPHA}));
    CHECK((host::style(d.frame) & WS_VISIBLE) != 0);
    CHECK_EQ(host::err_since(0), std::string("Lumenbrook native: Per-Monitor V2 DPI could not be "
                                             "set (87)\n")); // Wine 8

    for (HWND w : {d.overlay, d.listed, d.frame, d.main})
        host::destroy(w);
    PostMessageW(foreign, WM_CLOSE, 0, 0);
    CHECK_EQ(c.wait(20000), std::optional<DWORD>(0));
}

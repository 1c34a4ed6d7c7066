// The 66 ms tick against real windows, the real environment and real child processes under
// Wine. Where Wine cannot produce a situation (notification states, cloaking, a shell window,
// environment values of 32767+ characters, a failing GetLastInputInfo or GetCursorPos), the
// test build's seam table answers instead; tick_support.h holds those fakes and the tick
// counter the scenarios wait on.
#include "tick_support.h"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

using namespace tick_test;

namespace {

const std::string lb = "Lumenbrook native: ";
const std::string held_line =
    lb + "another app is full screen: nothing on top, the overlay draws nothing\n";
const std::string released_line = lb + "no app full screen: on top and the overlay as asked\n";

HWND desk_window(int x = 100, int y = 100, int w = 200, int h = 150) {
    return host::create_window({.title = L"desk",
                                .exstyle = WS_EX_NOACTIVATE,
                                .x = x,
                                .y = y,
                                .w = w,
                                .h = h,
                                .show = true});
}

// An overlay as the host makes it: the title set through WM_SETTEXT after creation.
HWND overlay_window() {
    HWND o = host::create_window({.title = L"", .x = 500, .y = 300, .show = true});
    SetWindowTextW(o, overlay_title);
    return o;
}

bool is_full_screen_published(const char *value) {
    return host::env_get("LUMENBROOK_FULL_SCREEN") == std::optional<std::string>(value);
}

} // namespace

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

// The on-top list: a listed desk window goes topmost with the overlays above it, an unlisted one
// to the bottom, each change applied once; while the hold is on, a newly listed window ends at
// the bottom and no overlay is raised, and the release raises both.
SCENARIO(tick_on_top_list) {
    host::library lib;
    load_with_seams(lib);
    lib.start();
    HWND a = desk_window(100, 100);
    HWND b = desk_window(350, 100);
    HWND overlay = overlay_window();
    REQUIRE(wait_ticks(2));
    const std::string ha = handle_text(a);
    const uintptr_t va = reinterpret_cast<uintptr_t>(a);
    const std::string below = std::to_string(va - 1), beyond = std::to_string(va + 1);

    struct row {
        std::string text; // null text: the variable is removed
        bool unset;
        bool listed;
    };
    const std::vector<row> rows = {
        {ha, false, true},
        {"", false, false},
        {"[" + beyond + "; 000" + ha + "]", false, true},
        {below + "," + beyond, false, false},
        {"x" + ha + "y " + handle_text(b) + "0", false, true},
        {"", true, false},
        {ha + "0", false, false},
        {std::string(4095 - ha.size(), ' ') + ha, false, true},  // 4095 characters: used
        {std::string(4096 - ha.size(), ' ') + ha, false, false}, // 4096: the empty text
        {ha + "\t" + below, false, true},
        {"0" + ha.substr(0, ha.size() - 1), false, false},
    };
    bool was_listed = false;
    for (const row &r : rows) {
        host::note("on-top text of %zu characters%s", r.text.size(), r.unset ? " (unset)" : "");
        size_t mark = host::log().size();
        host::env_set("LUMENBROOK_WIN_ON_TOP", r.unset ? nullptr : r.text.c_str());
        REQUIRE(wait_ticks(bottom_pass_ticks + 1));
        CHECK_EQ(topmost(a), r.listed);
        CHECK(!topmost(b));
        std::vector<HWND> requests = z_requests(a, mark);
        if (r.listed == was_listed) {
            CHECK_EQ(requests.size(), size_t(0));
        } else {
            REQUIRE_EQ(requests.size(), size_t(1));
            CHECK_EQ(requests[0], r.listed ? HWND_TOPMOST : HWND_BOTTOM);
        }
        if (r.listed) {
            CHECK(host::above(overlay, a));
            CHECK(topmost(overlay));
            if (!was_listed) CHECK_EQ(z_requests(overlay, mark).size(), size_t(1));
        } else if (was_listed) {
            CHECK(at_bottom(a));
        }
        was_listed = r.listed;
    }

    // Hold on: the overlay's alpha goes to 0 and nothing is held on top.
    size_t err = host::err_mark();
    notification_state = QUNS_RUNNING_D3D_FULL_SCREEN;
    REQUIRE(host::pump_until([&] { return is_full_screen_published("1"); }, 5000));
    REQUIRE(wait_ticks(1));
    CHECK_EQ(host::err_since(err), held_line);
    CHECK(!topmost(a));
    size_t mark = host::log().size();
    host::env_set("LUMENBROOK_WIN_ON_TOP", ha.c_str());
    REQUIRE(wait_ticks(2));
    CHECK(!topmost(a));
    CHECK(at_bottom(a));
    std::vector<HWND> requests = z_requests(a, mark);
    REQUIRE_EQ(requests.size(), size_t(1));
    CHECK_EQ(requests[0], HWND_BOTTOM);
    CHECK_EQ(z_requests(overlay, mark).size(), size_t(0));

    // Released: the listed window goes topmost, the overlay above it, alpha back to 255.
    err = host::err_mark();
    notification_state = QUNS_ACCEPTS_NOTIFICATIONS;
    REQUIRE(host::pump_until([&] { return is_full_screen_published("0"); }, 5000));
    REQUIRE(wait_ticks(1));
    CHECK_EQ(host::err_since(err), released_line);
    CHECK(topmost(a));
    CHECK(host::above(overlay, a));
    CHECK_EQ(host::layered_attributes(overlay), std::optional<host::layered>({255, LWA_ALPHA}));
}

// Bottom-keeping: a desk window goes to the bottom when an ordinary foreign window lies anywhere
// below it; hidden, minimised, zero-size, own, shell, desktop-view and cloaked windows below it
// do not count, and a desk window listed on top stays where it is.
SCENARIO(tick_bottom_keeping) {
    if (!host::args().empty()) return window_child();
    host::register_class(L"Other");
    host::register_class(L"SHELLDLL_DefView");
    host::library lib;
    load_with_seams(lib);
    lib.start();
    REQUIRE(wait_ticks(1));

    enum below_kind {
        other_class,
        other_process,
        hidden,
        minimised,
        zero_size,
        own_plain,
        own_desk,
        shell,
        desktop_view,
        cloaked_window,
        other_class_desk_on_top,
    };
    struct row {
        const char *name;
        below_kind kind;
        bool goes_to_bottom;
    };
    const row rows[] = {
        {"ordinary window of another class", other_class, true},
        {"window of another process", other_process, true},
        {"hidden window", hidden, false},
        {"minimised window", minimised, false},
        {"zero-size window", zero_size, false},
        {"own plain window", own_plain, false},
        {"own desk window", own_desk, false},
        {"the shell window", shell, false},
        {"window with a SHELLDLL_DefView child", desktop_view, false},
        {"cloaked window", cloaked_window, false},
        {"foreign window below a desk window listed on top", other_class_desk_on_top, false},
    };
    for (const row &r : rows) {
        host::note("%s", r.name);
        HWND d = desk_window();
        host::child c;
        HWND f = nullptr;
        host::window_options o{.title = L"below",
                               .x = 600,
                               .y = 400,
                               .w = 120,
                               .h = 90,
                               .cls = L"Other",
                               .show = true};
        switch (r.kind) {
        case other_class:
        case shell:
        case cloaked_window:
        case other_class_desk_on_top:
            f = host::create_window(o);
            break;
        case other_process:
            f = spawn_window(c, L"tick_bottom_keeping", L"Other 0 600 400 120 90 noact");
            break;
        case hidden:
            o.show = false;
            f = host::create_window(o);
            break;
        case minimised:
            f = host::create_window(o);
            ShowWindow(f, SW_MINIMIZE);
            break;
        case zero_size:
            o.w = o.h = 0;
            f = host::create_window(o);
            break;
        case own_plain:
            o.cls = L"Engine";
            f = host::create_window(o);
            break;
        case own_desk:
            o.cls = L"Engine";
            o.exstyle = WS_EX_NOACTIVATE;
            f = host::create_window(o);
            break;
        case desktop_view:
            f = host::create_window(o);
            host::create_window({.style = WS_CHILD | WS_VISIBLE,
                                 .x = 0,
                                 .y = 0,
                                 .w = 50,
                                 .h = 50,
                                 .parent = f,
                                 .cls = L"SHELLDLL_DefView"});
            break;
        }
        REQUIRE(f != nullptr);
        if (r.kind == shell) shell_window = f;
        if (r.kind == cloaked_window) cloaked.insert(f);
        if (r.kind == other_class_desk_on_top) {
            host::env_set("LUMENBROOK_WIN_ON_TOP", handle_text(d).c_str());
            REQUIRE(wait_ticks(2));
            REQUIRE(topmost(d));
        }
        if (r.kind == minimised) CHECK(IsIconic(f));
        if (r.kind == zero_size) {
            RECT rc;
            GetWindowRect(f, &rc);
            CHECK(rc.right <= rc.left || rc.bottom <= rc.top);
        }
        // Put the window right below the desk window (an own desk window goes lower still).
        SetWindowPos(f, d, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        REQUIRE(host::above(d, f));
        HWND next_before = host::next_below(d);

        REQUIRE(wait_ticks(bottom_pass_ticks));
        if (r.goes_to_bottom) {
            CHECK(host::above(f, d));
            CHECK(at_bottom(d));
        } else {
            CHECK(host::above(d, f));
            CHECK_EQ(host::next_below(d), next_before);
        }

        shell_window.reset();
        cloaked.clear();
        host::env_set("LUMENBROOK_WIN_ON_TOP", nullptr);
        if (r.kind == other_process) {
            PostMessageW(f, WM_CLOSE, 0, 0);
            CHECK_EQ(c.wait(20000), std::optional<DWORD>(0));
        } else {
            host::destroy(f);
        }
        host::destroy(d);
        host::pump(50);
    }
}

// Several desk windows in one pass: each one with a foreign window anywhere below it goes to
// the bottom once, each one without stays, whatever the table order and the stacking. Wine's X11
// driver may restack the windows on its own while messages are pumped, so the z-order is taken
// at the start of the pass itself (its first call is GetShellWindow) and the decisions of that
// pass are checked against it.
SCENARIO(tick_bottom_keeping_stacks) {
    host::register_class(L"Other");
    host::library lib;
    load_with_seams(lib);
    lib.start();
    REQUIRE(wait_ticks(1));
    struct pass_start {
        bool wanted = false, taken = false;
        std::vector<HWND> z; // top to bottom
        size_t log_index = 0;
    } pass;
    logging = true;
    on_shell_query = [&] {
        if (!pass.wanted || pass.taken || events.size() < 2 || events[events.size() - 2] != 'T')
            return; // only the bottom-keeping pass asks right after the on-top read
        pass.z = host::z_order();
        pass.log_index = host::log().size();
        pass.taken = true;
    };
    // Top to bottom as built, and the order in which the desk windows are created. 'a' always
    // has the lowest table entry, then 'b', then 'c'; 'F' is a foreign window. Wine tends to
    // stack desk windows by creation, latest on top, whatever was asked.
    struct row {
        const char *stack, *created;
    };
    const row rows[] = {
        {"abF", "abc"},  {"baF", "abc"},  {"aFb", "abc"},  {"bFa", "abc"},   {"Fab", "abc"},
        {"abcF", "abc"}, {"aFbc", "abc"}, {"cFab", "abc"}, {"abFcF", "abc"}, {"FaFbFc", "abc"},
        {"abF", "ba"},   {"abcF", "cba"}, {"abcF", "bca"}, {"aFbc", "cab"},
    };
    for (const row &r : rows) {
        host::note("stack %s, created %s", r.stack, r.created);
        const std::string s = r.stack;
        // Placeholders hold the table entries in letter order; each desk window then takes the
        // entry its placeholder frees, whenever it is created.
        std::map<char, HWND> desks, placeholders;
        for (char k : std::string("abc"))
            placeholders[k] = host::create_window({.title = L"placeholder"});
        for (char k : std::string(r.created)) {
            if (s.find(k) == std::string::npos) continue;
            host::destroy(placeholders[k]);
            placeholders.erase(k);
            desks[k] = desk_window(100 + 150 * (k - 'a'), 100);
        }
        for (auto &[k, x] : placeholders)
            host::destroy(x);
        std::vector<HWND> foreign;
        for (char k : s) {
            HWND x = desks.count(k) ? desks[k] : nullptr;
            if (k == 'F') {
                x = host::create_window({.title = L"F",
                                         .x = 700,
                                         .y = 400,
                                         .w = 80,
                                         .h = 60,
                                         .cls = L"Other",
                                         .show = true});
                foreign.push_back(x);
            }
            // Sending each window to the bottom in turn builds the stack from the top down.
            SetWindowPos(x, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        }
        pass = pass_start{};
        pass.wanted = true;
        REQUIRE(host::pump_until([&] { return pass.taken; }, 10000));
        REQUIRE(wait_ticks(1));
        std::string seen; // the stack as the pass found it
        for (HWND z : pass.z) {
            for (auto &[k, x] : desks)
                if (x == z) seen += k;
            if (std::find(foreign.begin(), foreign.end(), z) != foreign.end()) seen += 'F';
        }
        host::note("at the pass: %s", seen.c_str());
        for (auto &[k, x] : desks) {
            // Expected from the z-order at the start of the pass: an own window moving to the
            // bottom never changes which foreign windows lie below another one.
            auto at = std::find(pass.z.begin(), pass.z.end(), x);
            bool goes = false;
            for (auto it = at; it != pass.z.end(); ++it)
                for (HWND f : foreign)
                    if (*it == f) goes = true;
            host::note("desk window %c, expected %s", k, goes ? "to go" : "to stay");
            CHECK_EQ(z_requests(x, pass.log_index).size(), size_t(goes ? 1 : 0));
        }
        for (auto &[k, x] : desks)
            host::destroy(x);
        for (HWND x : foreign)
            host::destroy(x);
        host::pump(50);
    }
    on_shell_query = nullptr;
    logging = false;
}

// Passthrough: WS_EX_TRANSPARENT follows the verdict for the pixel under the cursor, and changes
// only when the verdict does; the text is copied only when it changed. Values of 32767 and more
// characters come through the seam (Wine cannot store them).
SCENARIO(tick_passthrough) {
    host::library lib;
    load_with_seams(lib);
    auto spec_copies = lib.proc<uint32_t (*)()>("lumenbrook_test_spec_copies");
    REQUIRE(spec_copies != nullptr);
    lib.start();
    HWND d = desk_window(100, 100, 200, 150); // client origin (100, 100): a popup without frame
    REQUIRE(wait_ticks(2));
    POINT origin{0, 0};
    ClientToScreen(d, &origin);
    REQUIRE_EQ(origin.x, 100);
    REQUIRE_EQ(origin.y, 100);

    const std::string h = handle_text(d);
    const std::string poly = h + " poly 10 10 100 10 100 100 10 100";
    auto padded = [&](size_t length) { // "<d> pass", then blank lines up to `length` characters
        std::string s = h + " pass\n";
        s.resize(length, '\n');
        return s;
    };
    enum source { unset, env, seam };
    struct row {
        const char *name;
        source from;
        std::string text;
        POINT cursor; // screen coordinates
        bool passes;
    };
    const POINT inside{150, 150}, outside{250, 200}, elsewhere{110, 240};
    const std::vector<row> rows = {
        {"no variable", unset, "", inside, false},
        {"pass", env, h + " pass", inside, true},
        {"catch", env, h + " catch", inside, false},
        {"another window's line only", env, std::to_string(uintptr_t(d) + 1) + " pass", inside,
         false},
        {"poly, cursor inside", env, poly, inside, false},
        {"poly, cursor outside", env, poly, outside, true},
        {"poly, cursor elsewhere outside", env, poly, elsewhere, true},
        {"poly, cursor back inside", env, poly, inside, false},
        {"poly after a comment, CRLF", env, "# shapes\r\n" + poly + "\r\n", inside, false},
        {"pass, then filler: 32766 characters", env, padded(32766), inside, true},
        {"32767 characters", seam, padded(32767), inside, true},
        {"32768 characters: the empty text", seam, padded(32768), inside, false},
        {"40000 characters: the empty text", seam, padded(40000), outside, false},
        {"empty value", env, "", outside, false},
    };
    std::string in_effect;
    bool passing = false;
    bool first = true;
    for (const row &r : rows) {
        host::note("%s", r.name);
        env_override.erase("LUMENBROOK_WIN_PASSTHROUGH");
        if (r.from == seam) env_override["LUMENBROOK_WIN_PASSTHROUGH"] = r.text;
        host::env_set("LUMENBROOK_WIN_PASSTHROUGH", r.from == env ? r.text.c_str() : nullptr);
        SetCursorPos(r.cursor.x, r.cursor.y);
        const std::string effective = r.text.size() >= 32768 ? "" : r.text;
        const uint32_t copies = spec_copies();
        const size_t mark = host::log().size();
        REQUIRE(wait_ticks(3));
        CHECK_EQ(transparent(d), r.passes);
        if (!first) {
            CHECK_EQ(exstyle_changes(d, mark), r.passes != passing ? 1 : 0);
            CHECK_EQ(spec_copies() - copies, effective != in_effect ? 1u : 0u);
        }
        in_effect = effective;
        passing = r.passes;
        first = false;
    }
    env_override.clear();

    // Two polygon windows and a failing GetCursorPos: one call per tick, and both pass.
    HWND d2 = desk_window(400, 100, 200, 150);
    host::env_set("LUMENBROOK_WIN_PASSTHROUGH",
                  (poly + "\n" + handle_text(d2) + " poly 0 0 200 0 200 150 0 150").c_str());
    SetCursorPos(150, 150); // inside d's polygon, outside d2 (whose polygon is all of it)
    REQUIRE(wait_ticks(2));
    CHECK(!transparent(d));
    uint64_t t0 = ticks;
    int c0 = cursor_calls;
    REQUIRE(wait_ticks(4));
    CHECK_EQ(uint64_t(cursor_calls - c0), ticks - t0);
    cursor_fails = true;
    REQUIRE(wait_ticks(1));
    t0 = ticks;
    c0 = cursor_calls;
    REQUIRE(wait_ticks(4));
    CHECK_EQ(uint64_t(cursor_calls - c0), ticks - t0);
    CHECK(transparent(d));
    CHECK(transparent(d2));
    cursor_fails = false;

    // No polygon anywhere: the cursor is not fetched at all.
    host::env_set("LUMENBROOK_WIN_PASSTHROUGH", (h + " catch").c_str());
    REQUIRE(wait_ticks(1));
    c0 = cursor_calls;
    REQUIRE(wait_ticks(4));
    CHECK_EQ(cursor_calls, c0);
}

// A foreign popup covering the monitor in the foreground is another application full screen:
// published within about a second, one line per change, overlays transparent and listed desk
// windows at the bottom, unless the app asks to be shown over it; all back when it goes.
SCENARIO(tick_full_screen) {
    if (!host::args().empty()) return window_child();
    host::library lib;
    load_with_seams(lib);
    lib.start();
    HWND a = desk_window(100, 100);
    HWND overlay = overlay_window();
    host::env_set("LUMENBROOK_WIN_ON_TOP", handle_text(a).c_str());
    REQUIRE(wait_ticks(2));
    REQUIRE(topmost(a));
    REQUIRE(host::above(overlay, a));
    REQUIRE(wait_ticks(probe_ticks));
    REQUIRE(is_full_screen_published("0"));

    size_t err = host::err_mark();
    host::child c;
    HWND popup = spawn_window(c, L"tick_full_screen", L"Other 0 0 0 0 0 full");
    REQUIRE(popup != nullptr);
    REQUIRE(host::pump_until([&] { return GetForegroundWindow() == popup; }, 5000));
    CHECK(host::pump_until([&] { return is_full_screen_published("1"); }, 5000));
    REQUIRE(wait_ticks(1));
    CHECK_EQ(host::err_since(err), held_line);
    CHECK_EQ(host::layered_attributes(overlay), std::optional<host::layered>({0, LWA_ALPHA}));
    CHECK(!topmost(a));

    // The same verdict on later probes writes nothing and touches nothing.
    size_t mark = host::log().size();
    REQUIRE(wait_ticks(2 * probe_ticks));
    CHECK_EQ(host::err_since(err), held_line);
    CHECK_EQ(z_requests(a, mark).size(), size_t(0));
    CHECK_EQ(z_requests(overlay, mark).size(), size_t(0));

    struct row {
        const char *name;
        const char *show_over; // null: removed
        bool hold;
    };
    const row rows[] = {
        {"show over: 1", "1", false},
        {"show over: 8 characters", "1       ", true},
        {"show over: 1, again", "1", false},
        {"show over: true", "true", true},
        {"show over: 1, once more", "1", false},
    };
    bool hold = true;
    for (const row &r : rows) {
        host::note("%s", r.name);
        err = host::err_mark();
        host::env_set("LUMENBROOK_SHOW_OVER_FULL_SCREEN", r.show_over);
        REQUIRE(wait_ticks(probe_ticks + 1));
        CHECK(is_full_screen_published("1"));
        CHECK_EQ(host::err_since(err),
                 r.hold == hold ? std::string() : (r.hold ? held_line : released_line));
        CHECK_EQ(host::layered_attributes(overlay),
                 std::optional<host::layered>({BYTE(r.hold ? 0 : 255), LWA_ALPHA}));
        CHECK_EQ(topmost(a), !r.hold);
        if (!r.hold) CHECK(host::above(overlay, a));
        hold = r.hold;
    }

    // Back under the hold, then the popup goes.
    host::env_set("LUMENBROOK_SHOW_OVER_FULL_SCREEN", nullptr);
    REQUIRE(wait_ticks(probe_ticks + 1));
    CHECK(!topmost(a));
    err = host::err_mark();
    PostMessageW(popup, WM_CLOSE, 0, 0);
    CHECK_EQ(c.wait(20000), std::optional<DWORD>(0));
    CHECK(host::pump_until([&] { return is_full_screen_published("0"); }, 5000));
    REQUIRE(wait_ticks(1));
    CHECK_EQ(host::err_since(err), released_line);
    CHECK_EQ(host::layered_attributes(overlay), std::optional<host::layered>({255, LWA_ALPHA}));
    CHECK(topmost(a));
    CHECK(host::above(overlay, a));
    REQUIRE(wait_ticks(2 * probe_ticks));
    CHECK_EQ(host::err_since(err), released_line);
}

// LUMENBROOK_IDLE_SEC: published on the first tick, the whole seconds of lumenbrook_idle_seconds,
// rounded down, right across a wrap of the millisecond counter, "-1" when the input time cannot
// be read.
SCENARIO(tick_idle_seconds) {
    host::library lib;
    load_with_seams(lib);
    auto idle = lib.proc<int32_t (*)()>("lumenbrook_idle_seconds");
    REQUIRE(idle != nullptr);
    lib.start();
    REQUIRE(wait_ticks(1));
    // Wine's own answer: the same number, give or take the seconds between the two readings.
    std::optional<std::string> first = host::env_get("LUMENBROOK_IDLE_SEC");
    REQUIRE(first.has_value());
    const long published = std::stol(*first);
    const int32_t asked = idle();
    CHECK(published >= 0);
    CHECK(asked >= published && asked <= published + 5);

    struct row {
        bool fails;
        DWORD last_input, now;
        const char *text;
    };
    const row rows[] = {
        {false, 1000, 1999, "0"},
        {false, 1000, 2000, "1"},
        {false, 1000, 2999, "1"},
        {false, 5000, 5000, "0"},
        {false, 0xFFFFF830, 1500, "3"}, // 2000 ms before the wrap, 1500 ms after it
        {false, 0, 0xFFFFFFFF, "4294967"},
        {false, 1, 0, "4294967"}, // the last input one millisecond "after" now
        {true, 0, 0, "-1"},
    };
    for (const row &r : rows) {
        input_fails = r.fails;
        last_input = r.last_input;
        now = r.now;
        host::note("last input %lu, now %lu%s", r.last_input, r.now, r.fails ? ", failing" : "");
        CHECK_EQ(std::to_string(idle()), std::string(r.text));
        host::env_set("LUMENBROOK_IDLE_SEC", nullptr);
        CHECK(host::pump_until([&] { return host::env_get("LUMENBROOK_IDLE_SEC").has_value(); },
                               10000));
        CHECK_EQ(host::env_get("LUMENBROOK_IDLE_SEC"), std::optional<std::string>(r.text));
    }
}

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

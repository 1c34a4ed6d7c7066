// desk_proc, the tracked windows' procedure: close routing, session end, activation, z-order,
// style changes, day signals and the end of a window, asserted on what reaches the engine.
#include "core_support.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr auto CORE = GDEXTENSION_INITIALIZATION_CORE;
constexpr UINT z_flags = SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE;

void core_with(host::library &lib, bool snapshot, bool trace = false) {
    core::set_switch("LUMENBROOK_SNAPSHOT", snapshot ? "1" : nullptr);
    core::set_switch("LUMENBROOK_WIN_TRACE", trace ? "1" : nullptr);
    lib.init(CORE);
}

// The engine keeps its windows on WM_CLOSE (so one scenario can close many times) unless the
// window is listed in `closable`.
std::vector<HWND> closable;
void engine_keeps_windows() {
    host::on_message = [](HWND w, UINT id, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (id == WM_CLOSE && std::find(closable.begin(), closable.end(), w) == closable.end())
            return 0;
        return std::nullopt;
    };
}

std::optional<std::string> signals() {
    return host::env_get("LUMENBROOK_MAC_SIGNALS");
}

} // namespace

// WM_CLOSE from outside to a non-root window goes to the root instead; the window's own system
// close closes it; the root's own close and closes while no root exists pass.
SCENARIO(proc_close_routing) {
    if (!host::args().empty() && host::args()[0] == L"post") { // another process posts it
        HWND target = reinterpret_cast<HWND>(uintptr_t(std::stoull(host::args()[1])));
        ExitProcess(PostMessageW(target, WM_CLOSE, 0, 0) ? 0 : 1);
    }
    host::library lib;
    lib.load();
    lib.start(CORE);
    engine_keeps_windows();
    HWND root = host::create_window({.title = L"root"});
    HWND desk = host::create_window({.title = L"desk", .exstyle = WS_EX_NOACTIVATE});
    HWND plain = host::create_window({.title = L"plain"});
    REQUIRE(root && desk && plain);

    // Posted by another program.
    host::clear_log();
    std::wstring args =
        L"proc_close_routing post " + std::to_wstring(reinterpret_cast<uintptr_t>(desk));
    CHECK_EQ(host::run_child(args), std::optional<DWORD>(0));
    CHECK(host::pump_until([&] { return host::received(root, WM_CLOSE); }, 3000));
    host::pump(50);
    CHECK_EQ(host::count(desk, WM_CLOSE), 0);
    CHECK_EQ(host::count(root, WM_CLOSE), 1);
    CHECK_EQ(host::messages(root, WM_CLOSE)[0].depth, 0); // arrived through the queue

    // Sent: desk_proc answers 0 and the root gets it later, posted.
    host::clear_log();
    CHECK_EQ(SendMessageW(plain, WM_CLOSE, 0, 0), LRESULT(0));
    CHECK_EQ(host::count(root, WM_CLOSE), 0);
    host::pump_until([&] { return host::received(root, WM_CLOSE); }, 2000);
    CHECK_EQ(host::count(plain, WM_CLOSE), 0);
    CHECK_EQ(host::count(root, WM_CLOSE), 1);

    // The root's own close reaches it.
    host::clear_log();
    PostMessageW(root, WM_CLOSE, 0, 0);
    host::pump(100);
    CHECK_EQ(host::count(root, WM_CLOSE), 1);

    // A system close the engine handles itself leaves closing at 0 again: the next close from
    // outside is redirected as before.
    host::on_message = [](HWND, UINT id, WPARAM wparam, LPARAM) -> std::optional<LRESULT> {
        if (id == WM_CLOSE || (id == WM_SYSCOMMAND && (wparam & 0xFFF0) == SC_CLOSE)) return 0;
        return std::nullopt;
    };
    host::clear_log();
    SendMessageW(desk, WM_SYSCOMMAND, SC_CLOSE, 0);
    PostMessageW(desk, WM_CLOSE, 0, 0);
    host::pump(100);
    CHECK_EQ(host::count(desk, WM_CLOSE), 0);
    CHECK_EQ(host::count(root, WM_CLOSE), 1);
    engine_keeps_windows();

    // The window's own SC_CLOSE (also with the low four bits set) closes that window: the
    // system's WM_CLOSE reaches its engine inside WM_SYSCOMMAND, nothing goes to the root.
    struct row {
        HWND w;
        WPARAM command;
    };
    const row rows[] = {{desk, SC_CLOSE | 0x3}, {plain, SC_CLOSE}};
    for (const row &r : rows) {
        closable.push_back(r.w);
        host::clear_log();
        SendMessageW(r.w, WM_SYSCOMMAND, r.command, 0);
        CHECK(!host::alive(r.w));
        auto closes = host::messages(r.w, WM_CLOSE);
        REQUIRE_EQ(closes.size(), 1u);
        CHECK_EQ(closes[0].depth, 1); // sent from the default handling of WM_SYSCOMMAND
        host::pump(50);
        CHECK_EQ(host::count(root, WM_CLOSE), 0);
    }

    // No root: a close to any remaining window reaches that window.
    HWND late = host::create_window({.title = L"late"});
    closable.push_back(root);
    PostMessageW(root, WM_CLOSE, 0, 0);
    host::pump_until([&] { return !host::alive(root); }, 2000);
    REQUIRE(!host::alive(root));
    host::clear_log();
    PostMessageW(late, WM_CLOSE, 0, 0);
    host::pump(100);
    CHECK_EQ(host::count(late, WM_CLOSE), 1);
    host::on_message = nullptr;
    lib.stop(CORE);
}

// WM_ENDSESSION with wParam 1 on the root writes its line and closes the root before the send
// returns; with wParam 0, or on another window, it is only passed on.
SCENARIO(proc_end_session) {
    host::library lib;
    lib.load();
    lib.start(CORE);
    HWND root = host::create_window({.title = L"root"});
    HWND other = host::create_window({.title = L"other", .exstyle = WS_EX_NOACTIVATE});
    REQUIRE(root && other);
    struct row {
        HWND w;
        WPARAM ending;
    };
    const row only_passed[] = {{root, 0}, {other, 1}, {other, 0}};
    size_t mark = host::err_mark();
    for (const row &r : only_passed) {
        host::clear_log();
        SendMessageW(r.w, WM_ENDSESSION, r.ending, ENDSESSION_LOGOFF);
        CHECK_EQ(host::count(r.w, WM_ENDSESSION), 1);
        CHECK_EQ(host::count(root, WM_CLOSE), 0);
        CHECK(host::alive(root));
        CHECK(host::alive(other));
    }
    CHECK_EQ(host::err_since(mark), std::string());

    host::clear_log();
    SendMessageW(root, WM_ENDSESSION, 1, ENDSESSION_LOGOFF);
    CHECK(!host::alive(root)); // closed synchronously
    CHECK_EQ(host::err_since(mark), core::session_end_line);
    auto root_messages = host::messages(root);
    std::vector<UINT> order;
    for (const host::message &m : root_messages)
        if (m.id == WM_CLOSE || m.id == WM_NCDESTROY || m.id == WM_ENDSESSION)
            order.push_back(m.id);
    // The root's close is handled first, then WM_ENDSESSION is passed on as always.
    CHECK(order == std::vector<UINT>({WM_CLOSE, WM_NCDESTROY, WM_ENDSESSION}));
    CHECK(host::alive(other));
    lib.stop(CORE);
}

// WM_MOUSEACTIVATE is answered MA_NOACTIVATE exactly for desk and overlay windows and in
// snapshot mode; otherwise the engine answers. A real click on a shown desk window does not
// activate it (Wine honours only this answer, not WS_EX_NOACTIVATE).
SCENARIO(proc_mouse_activate) {
    struct row {
        const char *what;
        bool snapshot;
        DWORD created;
        bool overlay;
        bool answered;
    };
    const row rows[] = {
        {"plain", false, 0, false, false},
        {"desk", false, WS_EX_NOACTIVATE, false, true},
        {"overlay", false, 0, true, true},
        {"plain in snapshot mode", true, 0, false, true},
    };
    host::library lib;
    lib.load();
    lib.entry();
    for (const row &r : rows) {
        core_with(lib, r.snapshot);
        HWND w = host::create_window({.title = L"w", .exstyle = r.created});
        if (r.overlay) SetWindowTextW(w, core::overlay_title);
        host::clear_log();
        LRESULT answer = core::mouse_activate(w);
        bool ok = CHECK_EQ(answer, r.answered ? LRESULT(MA_NOACTIVATE) : LRESULT(MA_ACTIVATE));
        ok &= CHECK_EQ(host::count(w, WM_MOUSEACTIVATE), r.answered ? 0 : 1);
        if (!ok) host::note("row: %s", r.what);
        host::destroy(w);
        lib.deinit(CORE);
    }

    // Real clicks: the plain window is activated, the desk window is not, and both get the
    // button messages.
    core_with(lib, false);
    HWND plain = host::create_window(
        {.title = L"plain", .style = WS_POPUP, .x = 50, .y = 50, .w = 200, .h = 200, .show = true});
    HWND desk = host::create_window({.title = L"desk",
                                     .exstyle = WS_EX_NOACTIVATE,
                                     .style = WS_POPUP,
                                     .x = 400,
                                     .y = 50,
                                     .w = 200,
                                     .h = 200,
                                     .show = true});
    REQUIRE(plain && desk);
    host::pump(100);
    auto click = [](int x, int y) {
        SetCursorPos(x, y);
        mouse_event(MOUSEEVENTF_LEFTDOWN, 0, 0, 0, 0);
        mouse_event(MOUSEEVENTF_LEFTUP, 0, 0, 0, 0);
    };
    host::clear_log();
    click(150, 150);
    CHECK(host::pump_until([&] { return host::received(plain, WM_LBUTTONUP); }, 3000));
    CHECK(GetForegroundWindow() == plain);
    host::clear_log();
    click(500, 150);
    CHECK(host::pump_until([&] { return host::received(desk, WM_LBUTTONUP); }, 3000));
    CHECK(host::received(desk, WM_LBUTTONDOWN));
    CHECK_EQ(host::count(desk, WM_MOUSEACTIVATE), 0); // answered before the engine
    CHECK(GetForegroundWindow() == plain);
    CHECK_EQ(host::count(desk, WM_ACTIVATE), 0);
    host::destroy(plain);
    host::destroy(desk);
    lib.deinit(CORE);
}

// The z-order rule: a desk window stays at the bottom against the engine's own SetWindowPos,
// a plain one goes where asked; SWP_NOACTIVATE is added for desk windows; with tracing on,
// one line per WM_WINDOWPOSCHANGING of a tracked window, byte for byte, and none otherwise.
SCENARIO(proc_z_order_and_trace) {
    host::library lib;
    lib.load();
    lib.entry();
    core_with(lib, false, true);
    HWND plain = host::create_window({.title = L"plain", .show = true});
    HWND desk = host::create_window({.title = L"desk", .exstyle = WS_EX_NOACTIVATE, .show = true});
    REQUIRE(plain && desk);
    host::pump(50);

    struct row {
        const char *what;
        bool on_desk;
        HWND after;
        UINT flags;
        long long chosen;    // what the rule hands on
        UINT engine_flags;   // the flags as they reach the engine
        bool desk_at_bottom; // afterwards
    };
    const row rows[] = {
        {"desk asks for the top", true, HWND_TOP, SWP_NOMOVE | SWP_NOSIZE, 1,
         SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE, true},
        {"desk asks for topmost", true, HWND_TOPMOST, z_flags, 1, z_flags, true},
        {"desk moves without z change", true, HWND_TOP, SWP_NOZORDER | SWP_NOSIZE, 0,
         SWP_NOZORDER | SWP_NOSIZE | SWP_NOACTIVATE, true},
        {"plain to the bottom", false, HWND_BOTTOM, z_flags, 1, z_flags, false},
        {"plain to the top, activating", false, HWND_TOP, SWP_NOMOVE | SWP_NOSIZE, 0,
         SWP_NOMOVE | SWP_NOSIZE, true},
    };
    for (const row &r : rows) {
        HWND w = r.on_desk ? desk : plain;
        host::clear_log();
        size_t mark = host::err_mark();
        SetWindowPos(w, r.after, 60, 70, 0, 0, r.flags);
        auto changing = host::messages(w, WM_WINDOWPOSCHANGING);
        bool ok = true;
        if (CHECK(!changing.empty())) {
            ok &= CHECK_EQ(reinterpret_cast<intptr_t>(changing[0].pos.hwndInsertAfter),
                           intptr_t(r.chosen));
            ok &= CHECK_EQ(changing[0].pos.flags & 0xFF, r.engine_flags);
        }
        // One trace line per WM_WINDOWPOSCHANGING, with the flags as the caller gave them.
        int all_changing = 0;
        for (const host::message &m : host::log())
            all_changing += m.id == WM_WINDOWPOSCHANGING;
        ok &= CHECK_EQ(all_changing, 1);
        ok &=
            CHECK_EQ(host::err_since(mark), core::trace_line(w, r.on_desk ? KIND_DESK : KIND_PLAIN,
                                                             reinterpret_cast<intptr_t>(r.after),
                                                             r.flags, r.chosen, 0, 0));
        ok &= CHECK_EQ(host::next_below(desk) == nullptr, r.desk_at_bottom);
        if (!ok) host::note("row: %s", r.what);
    }
    CHECK(host::above(plain, desk));

    // BringWindowToTop (activating) leaves a desk window at the bottom.
    BringWindowToTop(desk);
    host::pump(50);
    CHECK(host::next_below(desk) == nullptr);
    CHECK(host::above(plain, desk));

    // No other message writes a trace line.
    size_t mark = host::err_mark();
    SetWindowTextW(desk, L"renamed");
    SetWindowLongPtrW(plain, GWL_EXSTYLE, LONG_PTR(host::exstyle(plain) | WS_EX_TOOLWINDOW));
    core::mouse_activate(desk);
    SendMessageW(plain, WM_USER, 0, 0);
    CHECK_EQ(host::err_since(mark), std::string());

    // A desk window the app lists on top: the tick's request for the topmost band is granted,
    // and the line shows the wish.
    host::env_set("LUMENBROOK_WIN_ON_TOP",
                  std::to_string(reinterpret_cast<uintptr_t>(desk)).c_str());
    mark = host::err_mark();
    lib.init(GDEXTENSION_INITIALIZATION_SERVERS);
    lib.init(GDEXTENSION_INITIALIZATION_SCENE);
    CHECK(host::pump_until([&] { return (host::exstyle(desk) & WS_EX_TOPMOST) != 0; }, 5000));
    host::pump(300);
    CHECK_EQ(host::err_since(mark), core::trace_line(desk, KIND_DESK, -1, z_flags, -1, 1, 0));
    CHECK_EQ(host::z_order().front(), desk);
    lib.stop(GDEXTENSION_INITIALIZATION_SCENE);
}

// The engine changing a window's extended style changes its kind; the overlay keeps its kind
// through style changes and loses it with its title; WS_VISIBLE is never taken away.
SCENARIO(proc_style_changes) {
    host::library lib;
    lib.load();
    lib.entry();
    struct row {
        const char *what;
        bool no_layered;
        DWORD created;
        bool overlay;
        DWORD add, remove;     // the engine's change of GWL_EXSTYLE
        DWORD expected;        // the rule bits (replaced set) afterwards
        LRESULT mouseactivate; // the answer afterwards
    };
    const row rows[] = {
        {"desk loses WS_EX_NOACTIVATE", false, WS_EX_NOACTIVATE, false, 0, WS_EX_NOACTIVATE,
         0x00080080, MA_ACTIVATE},
        {"desk loses it, no layered", true, WS_EX_NOACTIVATE, false, WS_EX_TRANSPARENT,
         WS_EX_NOACTIVATE, 0x00000080, MA_ACTIVATE},
        {"plain gains WS_EX_NOACTIVATE", false, 0, false, WS_EX_NOACTIVATE | WS_EX_APPWINDOW, 0,
         core::desk_style, MA_NOACTIVATE},
        {"plain takes any style", false, 0, false, WS_EX_APPWINDOW | WS_EX_TRANSPARENT, 0,
         WS_EX_APPWINDOW | WS_EX_TRANSPARENT, MA_ACTIVATE},
        {"overlay loses every bit", false, 0, true, 0, ~0u, core::overlay_style, MA_NOACTIVATE},
        {"overlay, no layered", true, 0, true, WS_EX_APPWINDOW, WS_EX_NOACTIVATE,
         core::overlay_style & core::unlayered, MA_NOACTIVATE},
    };
    for (const row &r : rows) {
        core::set_switch("LUMENBROOK_WIN_NO_LAYERED", r.no_layered ? "1" : nullptr);
        lib.init(CORE);
        HWND w = host::create_window({.title = L"w", .exstyle = r.created});
        if (r.overlay) SetWindowTextW(w, core::overlay_title);
        host::clear_log();
        DWORD asked = (host::exstyle(w) | r.add) & ~r.remove;
        SetWindowLongPtrW(w, GWL_EXSTYLE, LONG_PTR(asked));
        bool ok = CHECK_EQ(host::exstyle(w) & core::replaced_set, r.expected);
        // The engine sees the rewritten request.
        auto changing = host::messages(w, WM_STYLECHANGING);
        if (CHECK_EQ(changing.size(), 1u))
            ok &= CHECK_EQ(changing[0].ss.styleNew & core::replaced_set, r.expected);
        ok &= CHECK_EQ(core::mouse_activate(w), r.mouseactivate);
        if (!ok) host::note("row: %s", r.what);
        host::destroy(w);
        lib.deinit(CORE);
    }
    core::set_switch("LUMENBROOK_WIN_NO_LAYERED", nullptr);
    lib.init(CORE);

    // A plain window that becomes a desk window gets its alpha at WM_STYLECHANGED.
    HWND plain = host::create_window({.title = L"plain"});
    SetWindowLongPtrW(plain, GWL_EXSTYLE, LONG_PTR(host::exstyle(plain) | WS_EX_NOACTIVATE));
    CHECK_EQ(host::layered_attributes(plain), std::optional<host::layered>({255, LWA_ALPHA}));

    // The overlay loses its kind only with its title: then it is a desk window, without
    // WS_EX_TRANSPARENT, and the rules for desk windows hold.
    HWND overlay = host::create_window({.title = L"soon the overlay"});
    SetWindowTextW(overlay, core::overlay_title);
    CHECK_EQ(host::exstyle(overlay) & core::replaced_set, core::overlay_style);
    CHECK((host::exstyle(overlay) & WS_EX_TOPMOST) != 0);
    SetWindowTextW(overlay, core::overlay_title); // the same title again changes nothing
    CHECK_EQ(host::exstyle(overlay) & core::replaced_set, core::overlay_style);
    SetWindowTextW(overlay, L"Lumenbrook \u00B7 overlay "); // not exactly the title
    CHECK_EQ(host::exstyle(overlay) & core::replaced_set, core::desk_style);
    CHECK_EQ(core::mouse_activate(overlay), LRESULT(MA_NOACTIVATE));
    SetWindowPos(overlay, HWND_TOPMOST, 0, 0, 0, 0, z_flags);
    CHECK(host::next_below(overlay) == nullptr); // a desk window again: held at the bottom

    // WS_VISIBLE stays when a style change would take it away; other bits are as asked.
    HWND shown =
        host::create_window({.title = L"shown", .style = WS_POPUP | WS_BORDER, .show = true});
    host::clear_log();
    SetWindowLongPtrW(shown, GWL_STYLE, LONG_PTR(WS_POPUP));
    CHECK((host::style(shown) & WS_VISIBLE) != 0);
    CHECK_EQ(host::style(shown) & WS_BORDER, 0u);
    auto changing = host::messages(shown, WM_STYLECHANGING);
    if (CHECK_EQ(changing.size(), 1u))
        CHECK_EQ(changing[0].ss.styleNew, DWORD(WS_POPUP | WS_VISIBLE));
    host::destroy(shown);
    lib.deinit(CORE);
}

// Day signals: suspend and resume on the root only, lock and unlock on any tracked window,
// PBT_APMRESUMESUSPEND and other events ignored; published in index order; every message is
// passed on to the engine.
SCENARIO(proc_day_signals) {
    host::library lib;
    lib.load();
    lib.start(CORE);
    HWND root = host::create_window({.title = L"root"});
    HWND other = host::create_window({.title = L"other", .exstyle = WS_EX_NOACTIVATE});
    REQUIRE(root && other);
    CHECK_EQ(signals(), std::nullopt);
    struct row {
        HWND w;
        UINT message;
        WPARAM event;
        const char *expected; // LUMENBROOK_MAC_SIGNALS afterwards; null: still unset
    };
    const row rows[] = {
        {other, WM_POWERBROADCAST, PBT_APMSUSPEND, nullptr},      // not the root
        {root, WM_POWERBROADCAST, PBT_APMRESUMESUSPEND, nullptr}, // 7: ignored
        {root, WM_POWERBROADCAST, PBT_APMPOWERSTATUSCHANGE, nullptr},
        {root, WM_WTSSESSION_CHANGE, WTS_SESSION_LOGON, nullptr},
        {root, WM_POWERBROADCAST, PBT_APMSUSPEND, "1 0 0 0"},
        {root, WM_POWERBROADCAST, PBT_APMSUSPEND, "2 0 0 0"},
        {root, WM_POWERBROADCAST, PBT_APMRESUMEAUTOMATIC, "2 1 0 0"},
        {other, WM_POWERBROADCAST, PBT_APMRESUMEAUTOMATIC, "2 1 0 0"},
        {other, WM_WTSSESSION_CHANGE, WTS_SESSION_LOCK, "2 1 1 0"},
        {root, WM_WTSSESSION_CHANGE, WTS_SESSION_UNLOCK, "2 1 1 1"},
        {root, WM_WTSSESSION_CHANGE, WTS_SESSION_REMOTE_CONTROL, "2 1 1 1"},
    };
    for (const row &r : rows) {
        host::clear_log();
        SendMessageW(r.w, r.message, r.event, 1);
        bool ok = CHECK_EQ(host::count(r.w, r.message), 1);
        ok &=
            CHECK_EQ(signals(), r.expected ? std::optional<std::string>(r.expected) : std::nullopt);
        if (!ok)
            host::note("message 0x%x, event %llu", r.message,
                       static_cast<unsigned long long>(r.event));
    }
    // Posted ones count the same, and the plain export adds to the same counters.
    PostMessageW(other, WM_WTSSESSION_CHANGE, WTS_SESSION_LOCK, 1);
    host::pump(50);
    CHECK_EQ(signals(), std::optional<std::string>("2 1 2 1"));
    core::day_signal(lib, SIGNAL_RESUME);
    CHECK_EQ(signals(), std::optional<std::string>("2 2 2 1"));

    // Without a root no power event counts; a newly tracked window becomes root, not `other`.
    host::destroy(root);
    SendMessageW(other, WM_POWERBROADCAST, PBT_APMSUSPEND, 0);
    CHECK_EQ(signals(), std::optional<std::string>("2 2 2 1"));
    HWND next = host::create_window({.title = L"next root"});
    SendMessageW(other, WM_POWERBROADCAST, PBT_APMSUSPEND, 0);
    CHECK_EQ(signals(), std::optional<std::string>("2 2 2 1"));
    SendMessageW(next, WM_POWERBROADCAST, PBT_APMSUSPEND, 0);
    CHECK_EQ(signals(), std::optional<std::string>("3 2 2 1"));
    lib.stop(CORE);
}

// WM_NCDESTROY: the engine handles it first, then the window gets its previous procedure back
// and the entry is freed, also for a window destroyed inside another message's handling.
namespace {
win32_calls real_calls;
struct long_ptr_call {
    HWND w;
    int index;
    LONG_PTR value;
    size_t log_size; // messages logged before the call
};
std::vector<long_ptr_call> long_ptr_calls;

LONG_PTR WINAPI recording_set_window_long_ptr(HWND w, int index, LONG_PTR value) {
    long_ptr_calls.push_back({w, index, value, host::log().size()});
    return real_calls.set_window_long_ptr(w, index, value);
}
} // namespace

SCENARIO(proc_window_end) {
    host::library lib;
    lib.load(host::build::seams);
    win32_calls *seams = lib.seams();
    real_calls = *seams;
    seams->set_window_long_ptr = recording_set_window_long_ptr;
    lib.start(CORE);
    engine_keeps_windows();
    HWND root = host::create_window({.title = L"root"});
    REQUIRE(root != nullptr);
    const LONG_PTR engine_proc = LONG_PTR(GetClassLongPtrW(root, GCLP_WNDPROC));

    // The previous procedure goes back after the engine's own WM_NCDESTROY.
    HWND w = host::create_window({.title = L"w", .exstyle = WS_EX_NOACTIVATE});
    REQUIRE(w != nullptr);
    CHECK_EQ(GetWindowLongPtrW(w, GWLP_WNDPROC) == engine_proc, false); // subclassed
    long_ptr_calls.clear();
    host::clear_log();
    host::destroy(w);
    std::vector<host::message> ended = host::messages(w);
    REQUIRE(!ended.empty());
    CHECK_EQ(ended.back().id, UINT(WM_NCDESTROY));
    REQUIRE_EQ(long_ptr_calls.size(), 1u);
    CHECK(long_ptr_calls[0].w == w);
    CHECK_EQ(long_ptr_calls[0].index, GWLP_WNDPROC);
    CHECK_EQ(long_ptr_calls[0].value, engine_proc);
    CHECK_EQ(long_ptr_calls[0].log_size, host::log().size()); // after the engine's handling

    // Fill the table; a window destroyed inside the handling of another message frees its
    // entry, so a new window finds room.
    std::vector<HWND> windows;
    for (int i = 0; i < 63; ++i)
        windows.push_back(host::create_window({.title = L"fill", .exstyle = WS_EX_NOACTIVATE}));
    size_t mark = host::err_mark();
    HWND victim = windows[30];
    host::on_message = [victim](HWND hwnd, UINT id, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (id == WM_USER + 1 && hwnd == victim) {
            DestroyWindow(hwnd); // re-entry: WM_NCDESTROY arrives inside this message
            return 5;
        }
        if (id == WM_CLOSE) return 0;
        return std::nullopt;
    };
    CHECK_EQ(SendMessageW(victim, WM_USER + 1, 0, 0), LRESULT(5));
    CHECK(!host::alive(victim));
    HWND fresh = host::create_window({.title = L"fresh", .exstyle = WS_EX_NOACTIVATE});
    CHECK_EQ(host::err_since(mark), std::string());
    CHECK_EQ(host::exstyle(fresh) & core::replaced_set, core::desk_style);

    // A system close whose handling destroys the window, after which the engine at once makes
    // a new window in the freed entry: that window starts with closing 0, so a close from
    // outside is still redirected to the root.
    HWND closing = windows[40];
    HWND reborn = nullptr;
    host::on_message = [&](HWND hwnd, UINT id, WPARAM wparam,
                           LPARAM lparam) -> std::optional<LRESULT> {
        if (id == WM_CLOSE && hwnd == closing) {
            DefWindowProcW(hwnd, id, wparam, lparam); // destroys it
            reborn = host::create_window({.title = L"reborn", .exstyle = WS_EX_NOACTIVATE});
            return 0;
        }
        if (id == WM_CLOSE) return 0;
        return std::nullopt;
    };
    SendMessageW(closing, WM_SYSCOMMAND, SC_CLOSE, 0);
    CHECK(!host::alive(closing));
    REQUIRE(reborn != nullptr);
    CHECK_EQ(host::err_since(mark), std::string());
    host::clear_log();
    PostMessageW(reborn, WM_CLOSE, 0, 0);
    host::pump(100);
    CHECK_EQ(host::count(reborn, WM_CLOSE), 0);
    CHECK_EQ(host::count(root, WM_CLOSE), 1);

    // The engine destroys a window while it handles its WM_SETTEXT and makes a new overlay in
    // the freed entry: what desk_proc does after passing WM_SETTEXT on must not touch the
    // new window, which stays the overlay.
    HWND renamed = windows[50];
    HWND newcomer = nullptr;
    host::on_message = [&](HWND hwnd, UINT id, WPARAM wparam,
                           LPARAM lparam) -> std::optional<LRESULT> {
        if (id == WM_SETTEXT && hwnd == renamed) {
            LRESULT r = DefWindowProcW(hwnd, id, wparam, lparam);
            DestroyWindow(hwnd);
            newcomer = host::create_window({.title = L"newcomer"});
            SetWindowTextW(newcomer, core::overlay_title);
            return r;
        }
        if (id == WM_CLOSE) return 0;
        return std::nullopt;
    };
    SetWindowTextW(renamed, core::overlay_title);
    REQUIRE(newcomer != nullptr);
    CHECK(!host::alive(renamed));
    CHECK_EQ(host::exstyle(newcomer) & core::replaced_set, core::overlay_style);
    CHECK_EQ(core::mouse_activate(newcomer), LRESULT(MA_NOACTIVATE));
    CHECK_EQ(host::err_since(mark), std::string());

    // The root's end: after it no close is redirected any more.
    host::destroy(root);
    host::clear_log();
    PostMessageW(reborn, WM_CLOSE, 0, 0);
    host::pump(100);
    CHECK_EQ(host::count(reborn, WM_CLOSE), 1);
    host::on_message = nullptr;
    lib.stop(CORE);
}

// Churn soak: the extension under everything an app and the desktop throw at it for a while.
//
// For a bounded time (20 s here; "soak_churn --seconds N [--seed S]" by hand) the scenario keeps
// up to 64 engine windows alive and churns them at random (fixed seed): creates and destroys desk,
// plain and overlay windows (sometimes one more than the table holds), retitles overlays to and
// from the overlay title, rewrites every input variable on every round (about once a tick) with
// good, odd and over-long texts, moves the cursor, sends close, style and z-order requests and
// day signals to the windows from outside the extension (from the host itself and from a second
// process, soak_outsider), lets a foreign full-screen popup come and go, and runs whole
// deinitialization and initialization cycles. Throughout, the engine ignores closes, as Godot
// does (it asks the app instead of destroying the window). A crash prints its call chain.
//
// Checks: the host never crashes (the scenario reaches its end); every stderr line is one the
// extension may write here, each counted line as often as its cause happened, the full-screen
// lines alternating; whether each new window was taken over matches the table's state; the day
// counts published equal those sent; and afterwards, all windows destroyed, 64 new windows are
// all tracked and the 65th finds the table full: no entry leaked.
#include "core_support.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int table_size = 64;
constexpr size_t longest_env_value = 32766; // the longest value Wine's environment keeps whole
const std::string held_line =
    core::prefix + "another app is full screen: nothing on top, the overlay draws nothing\n";
const std::string released_line =
    core::prefix + "no app full screen: on top and the overlay as asked\n";

enum class role { desk, plain, overlay };

struct soak_window {
    HWND hwnd;
    role kind;
    bool tracked;
};

// Tracked windows pass through the extension's procedure: their procedure is not the class's.
bool subclassed(HWND w) {
    return static_cast<ULONG_PTR>(GetWindowLongPtrW(w, GWLP_WNDPROC)) !=
           GetClassLongPtrW(w, GCLP_WNDPROC);
}

std::string handle_text(HWND w) {
    return std::to_string(reinterpret_cast<uintptr_t>(w));
}

struct soak {
    std::mt19937 rng;
    host::library *lib;
    std::vector<soak_window> wins;
    HWND root = nullptr; // the first window; kept for the whole run
    HWND full_screen = nullptr;
    ULONGLONG full_screen_until = 0;
    bool initialized = true;
    int tracked_alive = 0;
    int table_full_lines = 0;  // expected "more than 64 windows" lines
    int session_end_lines = 0; // expected "ending the session" lines
    int dpi_lines = 1;         // one per initialization at CORE
    uint32_t day[4] = {0, 0, 0, 0};
    long rounds = 0, created = 0, destroyed = 0, cycles = 0, retitled = 0, requests = 0;

    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }
    bool chance(int percent) { return pick(100) < percent; }

    HWND make(role r) {
        DWORD ex = r == role::plain ? (chance(50) ? 0u : DWORD(WS_EX_APPWINDOW)) : WS_EX_NOACTIVATE;
        const int x = pick(1100), y = pick(600);
        HWND w = host::create_window({.title = L"engine window",
                                      .exstyle = ex,
                                      .style = WS_POPUP,
                                      .x = x,
                                      .y = y,
                                      .w = 40 + pick(300),
                                      .h = 40 + pick(200),
                                      .show = chance(70)});
        if (w == nullptr) {
            host::fail("CreateWindowExW failed in round %ld", rounds);
            return nullptr;
        }
        ++created;
        const bool expect = initialized && tracked_alive < table_size;
        if (initialized && !expect) ++table_full_lines;
        const bool got = subclassed(w);
        if (got != expect)
            host::fail("round %ld: window %s tracked %d, expected %d (table holds %d)", rounds,
                       host::show(w).c_str(), got, expect, tracked_alive);
        if (got) ++tracked_alive;
        if (r == role::overlay) SetWindowTextW(w, core::overlay_title);
        wins.push_back({w, r, got});
        return w;
    }

    void destroy_one() {
        if (wins.size() < 2) return;
        const size_t i = 1 + size_t(pick(int(wins.size()) - 1)); // never the root (index 0)
        if (wins[i].tracked) --tracked_alive;
        DestroyWindow(wins[i].hwnd);
        wins.erase(wins.begin() + long(i));
        ++destroyed;
    }

    HWND any() { return wins[size_t(pick(int(wins.size())))].hwnd; }
    bool tracked(HWND w) const {
        for (const soak_window &x : wins)
            if (x.hwnd == w) return x.tracked;
        return false;
    }

    void retitle() {
        soak_window &w = wins[size_t(pick(int(wins.size())))];
        if (w.kind == role::plain) return;
        const bool to_overlay = chance(50);
        SetWindowTextW(w.hwnd, to_overlay ? core::overlay_title : L"Lumenbrook \u00B7 overlay ");
        w.kind = to_overlay ? role::overlay : role::desk;
        ++retitled;
    }

    // Text pieces are appended to one string (GCC 12 warns falsely on "literal" + string).
    void add_number(std::string &out) {
        out += ' ';
        switch (pick(6)) {
        case 0:
            out += std::to_string(pick(400));
            return;
        case 1:
            out += std::to_string(pick(1000));
            out += '.';
            out += std::to_string(pick(10));
            return;
        case 2:
            out += '-';
            out += std::to_string(pick(50));
            return;
        case 3:
            out += "1e";
            out += std::to_string(pick(3));
            return;
        case 4:
            out += "nan";
            return;
        default:
            out += std::to_string(pick(2000) - 500);
        }
    }

    void add_shape_line(std::string &out, HWND w) {
        if (chance(10)) out += " \t";
        out += handle_text(w);
        switch (pick(6)) {
        case 0:
            out += " pass";
            break;
        case 1:
            out += " catch";
            break;
        case 2:
            out += " hello";
            break;
        default: {
            out += " poly";
            const int n = chance(10) ? 1024 + pick(20) : pick(40);
            for (int i = 0; i < n; ++i)
                add_number(out);
        }
        }
        out += chance(20) ? "\r\n" : "\n";
    }

    void rewrite_inputs() {
        // The on-top list: some of the desk windows, with assorted separators.
        static const char *separators[] = {" ", ",", "; ", "\n", "x", "  "};
        std::string on_top;
        if (chance(3)) {
            on_top.assign(4096 + size_t(pick(100)), '7'); // too long: counts as empty
        } else {
            for (const soak_window &w : wins)
                if (w.kind == role::desk && chance(30))
                    on_top += (chance(10) ? "000" : "") + handle_text(w.hwnd) + separators[pick(6)];
        }
        host::env_set("LUMENBROOK_WIN_ON_TOP", chance(5) ? nullptr : on_top.c_str());

        std::string pass;
        if (chance(2)) {
            pass.assign(longest_env_value, 'x');
        } else {
            for (const soak_window &w : wins)
                if (chance(80)) add_shape_line(pass, w.hwnd);
            if (chance(10)) pass += "# a comment line\n";
            // Wine stores at most 32766 characters, and far longer values make its
            // SetEnvironmentVariableA fault inside ntdll: cut the text (mid-line is fine input).
            if (pass.size() > longest_env_value) pass.resize(longest_env_value);
        }
        host::env_set("LUMENBROOK_WIN_PASSTHROUGH", chance(3) ? "" : pass.c_str());

        static const char *flags[] = {"1", "0", "", "11", "1 ", nullptr, "yes"};
        host::env_set("LUMENBROOK_SHOW_OVER_FULL_SCREEN", flags[pick(7)]);
    }

    void outside_request() {
        HWND w = any();
        ++requests;
        switch (pick(9)) {
        case 0:
            PostMessageW(w, WM_CLOSE, 0, 0);
            break; // redirected to the root, or the root's own
        case 1:
            SendMessageW(w, WM_SYSCOMMAND, SC_CLOSE, 0);
            break; // the window's own close
        case 2: {
            static const HWND after[] = {HWND_TOP, HWND_BOTTOM, HWND_TOPMOST, HWND_NOTOPMOST};
            UINT flags = SWP_NOMOVE | SWP_NOSIZE | (chance(50) ? SWP_NOACTIVATE : 0u) |
                         (chance(10) ? SWP_NOZORDER : 0u);
            SetWindowPos(w, chance(20) ? any() : after[pick(4)], 0, 0, 0, 0, flags);
            break;
        }
        case 3: {
            const LONG_PTR ex = GetWindowLongPtrW(w, GWL_EXSTYLE);
            static const DWORD bits[] = {WS_EX_NOACTIVATE, WS_EX_LAYERED,    WS_EX_TRANSPARENT,
                                         WS_EX_APPWINDOW,  WS_EX_TOOLWINDOW, WS_EX_TOPMOST};
            SetWindowLongPtrW(w, GWL_EXSTYLE, ex ^ LONG_PTR(bits[pick(6)]));
            break;
        }
        case 4: {
            const LONG_PTR st = GetWindowLongPtrW(w, GWL_STYLE);
            SetWindowLongPtrW(w, GWL_STYLE, chance(50) ? (st & ~LONG_PTR(WS_VISIBLE)) : st);
            break;
        }
        case 5:
            SetForegroundWindow(w);
            break;
        case 6: { // counted on the root only
            const bool suspend = chance(50);
            HWND to = chance(70) ? root : w;
            PostMessageW(to, WM_POWERBROADCAST, suspend ? PBT_APMSUSPEND : PBT_APMRESUMEAUTOMATIC,
                         0);
            if (to == root) ++day[suspend ? 0 : 1];
            break;
        }
        case 7: { // counted on any tracked window
            const bool lock = chance(50);
            SendMessageW(w, WM_WTSSESSION_CHANGE, lock ? WTS_SESSION_LOCK : WTS_SESSION_UNLOCK, 1);
            if (tracked(w)) ++day[lock ? 2 : 3];
            break;
        }
        default:
            SendMessageW(w, WM_MOUSEACTIVATE, WPARAM(w), MAKELPARAM(HTCLIENT, WM_LBUTTONDOWN));
        }
    }

    void cycle() {
        lib->stop();
        initialized = false;
        ++cycles;
        for (int i = 0, n = pick(3); i < n && wins.size() < size_t(table_size); ++i)
            make(role(pick(3))); // made while the hook is gone: not taken over
        host::pump(DWORD(pick(100)));
        lib->start();
        initialized = true;
        ++dpi_lines;
    }

    void full_screen_popup() {
        if (full_screen != nullptr) {
            if (GetTickCount64() >= full_screen_until) {
                DestroyWindow(full_screen);
                full_screen = nullptr;
            }
            return;
        }
        if (!chance(2)) return;
        full_screen = host::create_window({.title = L"game",
                                           .style = WS_POPUP,
                                           .x = 0,
                                           .y = 0,
                                           .w = GetSystemMetrics(SM_CXSCREEN),
                                           .h = GetSystemMetrics(SM_CYSCREEN),
                                           .cls = L"Foreign",
                                           .show = true});
        if (full_screen != nullptr) SetForegroundWindow(full_screen);
        full_screen_until = GetTickCount64() + 1200 + DWORD(pick(1500));
    }
};

// A crash is what the soak looks for: name the faulting address and the call chain with their
// modules before the process dies, so that the failure says where it happened.
LONG WINAPI report_crash(EXCEPTION_POINTERS *info) {
    auto where = [](void *address) {
        HMODULE module = nullptr;
        char name[MAX_PATH] = "?";
        if (GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                   GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                               static_cast<LPCSTR>(address), &module))
            GetModuleFileNameA(module, name, sizeof name);
        std::fprintf(stdout, "  %p  %s+0x%llx\n", address, name,
                     static_cast<unsigned long long>(static_cast<char *>(address) -
                                                     reinterpret_cast<char *>(module)));
    };
    std::fprintf(stdout, "CRASH: exception 0x%08lx at\n", info->ExceptionRecord->ExceptionCode);
    where(info->ExceptionRecord->ExceptionAddress);
    // Walk the faulting thread's stack from the exception's context.
    CONTEXT context = *info->ContextRecord;
    for (int frame = 0; frame < 32 && context.Rip != 0; ++frame) {
        DWORD64 image_base = 0;
        PRUNTIME_FUNCTION function = RtlLookupFunctionEntry(context.Rip, &image_base, nullptr);
        if (function == nullptr) {
            context.Rip = *reinterpret_cast<DWORD64 *>(context.Rsp); // a leaf function
            context.Rsp += 8;
        } else {
            void *handler_data = nullptr;
            DWORD64 establisher = 0;
            RtlVirtualUnwind(UNW_FLAG_NHANDLER, image_base, context.Rip, function, &context,
                             &handler_data, &establisher, nullptr);
        }
        if (context.Rip != 0) where(reinterpret_cast<void *>(context.Rip));
    }
    std::fflush(stdout);
    return EXCEPTION_EXECUTE_HANDLER; // end the process with the exception code
}

// Parses "--seconds N" and "--seed S" from the scenario's arguments.
unsigned long arg(const wchar_t *name, unsigned long fallback) {
    const auto &a = host::args();
    for (size_t i = 0; i + 1 < a.size(); ++i)
        if (a[i] == name) return std::wcstoul(a[i + 1].c_str(), nullptr, 10);
    return fallback;
}

} // namespace

SCENARIO(soak_churn) {
    const unsigned long seconds = arg(L"--seconds", 20);
    const unsigned long seed = arg(L"--seed", 20261220);
    SetUnhandledExceptionFilter(report_crash);
    host::register_class(L"Foreign");
    // The engine answers a close by asking the app, not by destroying the window (as Godot does).
    int root_closes = 0;
    soak s{std::mt19937(seed), nullptr, {}, nullptr};
    host::on_message = [&](HWND w, UINT msg, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (msg != WM_CLOSE) return std::nullopt;
        if (w == s.root) ++root_closes;
        return 0;
    };
    host::library lib;
    lib.load();
    lib.start();
    s.lib = &lib;
    const size_t err_start = 0;

    s.root = s.make(role::desk);
    REQUIRE(s.root != nullptr && s.wins[0].tracked);
    host::child outsider;
    REQUIRE(outsider.start(L"soak_outsider --parent " + std::to_wstring(GetCurrentProcessId()) +
                           L" --seconds " + std::to_wstring(seconds) + L" --seed " +
                           std::to_wstring(seed + 1)));
    const ULONGLONG end = GetTickCount64() + seconds * 1000;
    bool filling = true;
    while (GetTickCount64() < end) {
        ++s.rounds;
        // The window count swings between a few and one more than the table holds.
        if (int(s.wins.size()) >= table_size + 1) filling = false;
        if (int(s.wins.size()) <= 4) filling = true;
        for (int i = 0, n = s.pick(5); i < n; ++i) {
            if (s.chance(filling ? 80 : 20))
                s.make(role(s.pick(3)));
            else
                s.destroy_one();
        }
        if (s.chance(15)) s.retitle();
        for (int i = 0, n = s.pick(4); i < n; ++i)
            s.outside_request();

        if (s.chance(1)) {
            ++s.session_end_lines;
            SendMessageW(s.root, WM_ENDSESSION, 1, 0);
        }
        s.rewrite_inputs();
        SetCursorPos(s.pick(1280), s.pick(720));
        s.full_screen_popup();
        if (s.chance(1)) s.cycle();
        host::pump(DWORD(5 + s.pick(30))); // rounds a little shorter than the 66 ms tick
    }
    if (s.full_screen != nullptr) DestroyWindow(s.full_screen);
    // The outsider's own clock ends its run a moment after ours; it must end well and by itself.
    const std::string outsider_said = outsider.read_all(30000);
    CHECK_EQ(outsider.wait(10000), std::optional<DWORD>(0));
    host::note("%s", outsider_said.substr(0, outsider_said.find_last_not_of("\r\n") + 1).c_str());
    host::pump(100);

    // The day counts. A re-initialization republishes "0 0 0 0" without resetting the counters,
    // so one more lock brings the published text up to the counters' true values.
    SendMessageW(s.root, WM_WTSSESSION_CHANGE, WTS_SESSION_LOCK, 1);
    ++s.day[2];
    char day_text[64];
    std::snprintf(day_text, sizeof day_text, "%u %u %u %u", s.day[0], s.day[1], s.day[2], s.day[3]);
    CHECK_EQ(host::env_get("LUMENBROOK_MAC_SIGNALS"), std::optional<std::string>(day_text));

    // stderr: only lines the run explains, each as often as its cause.
    const std::string err = host::err_since(err_start);
    int dpi = 0, full = 0, end_lines = 0, held = 0, released = 0, other = 0;
    std::string last_fs;
    for (size_t at = 0; at < err.size();) {
        size_t nl = err.find('\n', at);
        if (nl == std::string::npos) nl = err.size() - 1;
        const std::string line = err.substr(at, nl + 1 - at);
        at = nl + 1;
        if (line == core::wine_dpi_line) {
            ++dpi;
        } else if (line == core::table_full_line) {
            ++full;
        } else if (line == core::session_end_line) {
            ++end_lines;
        } else if (line == held_line || line == released_line) {
            if (line == last_fs)
                host::fail("two full-screen lines alike in a row: %s", line.c_str());
            if (last_fs.empty() && line != held_line)
                host::fail("the first full-screen line is %s", line.c_str());
            last_fs = line;
            ++(line == held_line ? held : released);
        } else {
            ++other;
            host::fail("unexpected stderr line: %s", host::show(line).c_str());
        }
    }
    CHECK_EQ(dpi, s.dpi_lines);
    CHECK_EQ(full, s.table_full_lines);
    CHECK_EQ(end_lines, s.session_end_lines);
    CHECK_EQ(other, 0);
    CHECK(root_closes >= s.session_end_lines);

    // Afterwards: every window gone, then 64 new ones are all tracked, and the 65th is not.
    for (const soak_window &w : s.wins)
        DestroyWindow(w.hwnd);
    host::pump(200);
    const size_t mark = host::err_mark();
    std::vector<HWND> fresh;
    int tracked = 0;
    for (int i = 0; i < table_size; ++i) {
        HWND w = host::create_window(
            {.exstyle = i % 3 == 1 ? 0u : DWORD(WS_EX_NOACTIVATE), .x = 10 * i, .y = 5 * i});
        if (i % 3 == 2) SetWindowTextW(w, core::overlay_title);
        fresh.push_back(w);
        tracked += subclassed(w) ? 1 : 0;
    }
    HWND extra = host::create_window({.exstyle = WS_EX_NOACTIVATE});
    CHECK_EQ(tracked, table_size);
    CHECK(!subclassed(extra));
    CHECK_EQ(host::err_since(mark), core::table_full_line);
    host::pump(300);
    for (int i = 0; i < table_size; ++i) {
        const DWORD want_ex =
            i % 3 == 1 ? 0u : (i % 3 == 2 ? core::overlay_style : core::desk_style);
        if ((host::exstyle(fresh[size_t(i)]) & core::replaced_set) !=
            (want_ex & core::replaced_set))
            host::fail("new window %d has exstyle 0x%08lx", i, host::exstyle(fresh[size_t(i)]));
    }
    host::note(
        "soak: %lu s, seed %lu: %ld rounds, %ld windows made, %ld destroyed, %ld retitles, "
        "%ld requests from the host itself, %ld deinit/init cycles, %d table-full lines, %d+%d "
        "full-screen lines",
        seconds, seed, s.rounds, s.created, s.destroyed, s.retitled, s.requests, s.cycles, full,
        held, released);
    for (HWND w : fresh)
        DestroyWindow(w);
    DestroyWindow(extra);
    host::pump(50);
    lib.stop();
}

// The outsider: another process that, for a while, sends close, style and z-order requests to
// the engine windows of the process --parent names, as other apps and the shell do. soak_churn
// starts it as its child; it is registered by hand, not with SCENARIO, so that it is no CTest
// test of its own.
static void soak_outsider();
static host::registration registration_soak_outsider("soak_outsider", soak_outsider);
static void soak_outsider() {
    const DWORD parent = DWORD(arg(L"--parent", 0));
    const unsigned long seconds = arg(L"--seconds", 20);
    std::mt19937 rng(std::mt19937::result_type(arg(L"--seed", 1)));
    auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
    REQUIRE(parent != 0);
    struct found {
        DWORD pid;
        std::vector<HWND> windows;
    } f{parent, {}};
    long requests = 0;
    const ULONGLONG end = GetTickCount64() + seconds * 1000;
    while (GetTickCount64() < end) {
        f.windows.clear();
        EnumWindows(
            [](HWND w, LPARAM lp) -> BOOL {
                auto *into = reinterpret_cast<found *>(lp);
                DWORD pid = 0;
                GetWindowThreadProcessId(w, &pid);
                wchar_t cls[16];
                if (pid == into->pid && GetClassNameW(w, cls, 16) > 0 &&
                    std::wstring(cls) == L"Engine")
                    into->windows.push_back(w);
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&f));
        if (!f.windows.empty()) {
            HWND w = f.windows[size_t(pick(int(f.windows.size())))];
            DWORD_PTR answer = 0;
            ++requests;
            switch (pick(7)) {
            case 0:
                PostMessageW(w, WM_CLOSE, 0, 0);
                break;
            case 1:
                PostMessageW(w, WM_SYSCOMMAND, SC_CLOSE, 0);
                break;
            case 2: {
                static const HWND after[] = {HWND_TOP, HWND_BOTTOM, HWND_TOPMOST, HWND_NOTOPMOST};
                SetWindowPos(w, after[pick(4)], 0, 0, 0, 0,
                             SWP_NOMOVE | SWP_NOSIZE | (pick(2) ? SWP_NOACTIVATE : 0u));
                break;
            }
            case 3: {
                static const DWORD bits[] = {WS_EX_NOACTIVATE, WS_EX_LAYERED, WS_EX_TRANSPARENT,
                                             WS_EX_APPWINDOW, WS_EX_TOOLWINDOW};
                const LONG_PTR ex = GetWindowLongPtrW(w, GWL_EXSTYLE);
                SetWindowLongPtrW(w, GWL_EXSTYLE, ex ^ LONG_PTR(bits[pick(5)]));
                break;
            }
            case 4:
                SetForegroundWindow(w);
                break;
            case 5:
                BringWindowToTop(w);
                break;
            default:
                SendMessageTimeoutW(w, WM_MOUSEACTIVATE, WPARAM(w),
                                    MAKELPARAM(HTCLIENT, WM_LBUTTONDOWN), SMTO_ABORTIFHUNG, 1000,
                                    &answer);
            }
        }
        Sleep(DWORD(5 + pick(25)));
    }
    host::say("outsider: %ld requests", requests);
}

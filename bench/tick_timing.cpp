// How long one tick takes, and how many Win32 calls it makes, measured by hand (not a CTest test,
// and nothing is asserted). Under Xvfb:
//
//     tools/wine-run build/win64/bin/lb_tick_timing.exe measure_tick_timing [ticks [adopt]]
//     tools/wine-run build/win64/bin/lb_tick_timing.exe measure_tick_calls [ticks]
//
// Both track 64 windows (60 desk windows, 8 of them listed on top, and 4 overlays) with a
// passthrough text of about 32 KiB of long polygon lines and the cursor over one of the desk
// windows. Before every tenth tick (n % 10 == 3) the tool writes another passthrough text (one
// polygon point moved), so those ticks show the cost of a changed text; the others are the
// steady state. The host's own message loop times every WM_TIMER dispatch of the extension's
// thread timer with QueryPerformanceCounter.
//
// measure_tick_timing loads the shipped DLL and prints the median, the 99th percentile and the
// maximum, for the steady ticks that run only the every-tick steps, for those that also run the
// bottom-keeping pass (n % 4 == 0), the full-screen probe (n % 15 == 0) and the idle update
// (n % 30 == 0), and for the text-changed ticks; and the first tick, which adopts nothing (every
// window is made after the creation hook) or, with "adopt", all 64 windows made before the start.
//
// measure_tick_calls loads the test build, which tells the tool where each tick step starts, and
// counts the Win32 calls the DLL makes: every function it imports from the system DLLs that the
// tick uses is replaced in its import table, and every entry of its seam table, by a counting
// wrapper. It prints per step the median and p99 time and the calls per tick, for steady ticks
// and for text-changed ticks (a build without the step observer gives the whole tick only), and
// what one passthrough read (wide and 8-bit) and one of each call a tick keeps (the cursor, the
// alpha check) cost here on their own.
#include "host/host.h"

#include <dwmapi.h>
#include <shellapi.h>
#include <wtsapi32.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int desk_windows = 60;
constexpr int overlays = 4;
constexpr int listed = 8;
constexpr size_t line_length = 530; // 60 lines of this length: about 32 KiB

struct stats {
    size_t n = 0;
    double median = 0, p99 = 0, max = 0;
};

stats summarise(std::vector<double> v) {
    stats s;
    s.n = v.size();
    if (v.empty()) return s;
    std::sort(v.begin(), v.end());
    s.median = v[v.size() / 2];
    s.p99 = v[std::min(v.size() - 1, (v.size() * 99 + 99) / 100 - 1)];
    s.max = v.back();
    return s;
}

void print(const char *name, const std::vector<double> &v) {
    stats s = summarise(v);
    host::say("%-34s %5zu ticks  median %8.3f ms  p99 %8.3f ms  max %8.3f ms", name, s.n, s.median,
              s.p99, s.max);
}

double now_ms() {
    static LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return double(t.QuadPart) * 1000.0 / double(frequency.QuadPart);
}

void print_load() {
    char line[128] = "";
    if (FILE *f = std::fopen("/proc/loadavg", "r")) { // Wine maps the Unix root as Z:
        if (!std::fgets(line, sizeof line, f)) line[0] = '\0';
        std::fclose(f);
    } else if (FILE *z = std::fopen("Z:\\proc\\loadavg", "r")) {
        if (!std::fgets(line, sizeof line, z)) line[0] = '\0';
        std::fclose(z);
    }
    line[strcspn(line, "\n")] = '\0';
    host::say("load average: %s", line[0] ? line : "(unknown)");
}

// The 64 windows, the on-top list and the passthrough text; `moved` is the text written before
// each text-changed tick.
struct setup {
    std::vector<HWND> desks;
    std::string passthrough, moved;
    bool is_moved = false; // `moved` is the text in the environment

    // Before tick n: every tenth tick (n % 10 == 3) gets the other text. That is never a tick of
    // the bottom-keeping, probe or idle schedule.
    static bool text_changes_before(size_t n) { return n % 10 == 3; }
    void before_tick(size_t n) {
        if (!text_changes_before(n)) return;
        is_moved = !is_moved;
        host::env_set("LUMENBROOK_WIN_PASSTHROUGH", (is_moved ? moved : passthrough).c_str());
    }
};

setup make_windows() {
    setup s;
    std::string on_top;
    for (int i = 0; i < desk_windows; ++i) {
        int x = 20 + (i % 10) * 120, y = 20 + (i / 10) * 110;
        HWND w = host::create_window({.title = L"desk",
                                      .exstyle = WS_EX_NOACTIVATE,
                                      .x = x,
                                      .y = y,
                                      .w = 110,
                                      .h = 100,
                                      .show = true});
        s.desks.push_back(w);
        std::string line = std::to_string(reinterpret_cast<uintptr_t>(w)) + " poly";
        for (int k = 0; line.size() < line_length; ++k) {
            char point[32];
            // A many-sided star-ish outline inside the 110x100 client area.
            int px = 55 + ((k * 37) % 50) * ((k & 1) ? 1 : -1);
            int py = 50 + ((k * 23) % 45) * ((k & 2) ? 1 : -1);
            std::snprintf(point, sizeof point, " %d.5 %d.25", px, py);
            line += point;
        }
        s.passthrough += line + "\n";
        if (i < listed) on_top += std::to_string(reinterpret_cast<uintptr_t>(w)) + ",";
    }
    s.moved = s.passthrough;
    s.moved[s.moved.find(" poly ") + 6] = '9'; // the first window's first x, a little further
    for (int i = 0; i < overlays; ++i) {
        HWND o = host::create_window({.title = L"", .x = 300 + 40 * i, .y = 600, .show = true});
        SetWindowTextW(o, L"Lumenbrook \u00B7 overlay");
    }
    host::env_set("LUMENBROOK_WIN_ON_TOP", on_top.c_str());
    host::env_set("LUMENBROOK_WIN_PASSTHROUGH", s.passthrough.c_str());
    SetCursorPos(20 + 120 * 3 + 50, 20 + 110 * 2 + 40);
    host::note("%d tracked windows, on-top text %zu characters, passthrough %zu characters",
               desk_windows + overlays, on_top.size(), s.passthrough.size());
    return s;
}

// Dispatches messages until `wanted` ticks ran; calls before(n) ahead of tick n and after(n, ms)
// once it ran.
template <class Before, class After> void run_ticks(size_t wanted, Before before, After after) {
    MSG msg;
    size_t n = 0;
    while (n < wanted && GetMessageW(&msg, nullptr, 0, 0) > 0) {
        if (msg.message != WM_TIMER || msg.hwnd != nullptr) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
            continue;
        }
        before(n);
        const double t0 = now_ms();
        DispatchMessageW(&msg);
        after(n, now_ms() - t0);
        ++n;
    }
}

void measure_tick_timing() {
    size_t wanted = 1200;
    if (!host::args().empty()) wanted = std::stoul(host::args()[0]);
    // "adopt": the windows exist before the extension starts, so the first tick adopts them all.
    const bool adopt = host::args().size() > 1 && host::args()[1] == L"adopt";
    host::library lib;
    setup s;
    if (adopt) s = make_windows();
    lib.load();
    lib.start();
    if (!adopt) s = make_windows();
    double first = 0;
    std::vector<double> plain, bottom, probe, idle, changed;
    run_ticks(
        wanted, [&](size_t n) { s.before_tick(n); },
        [&](size_t n, double ms) {
            if (n == 0)
                first = ms; // the first tick adopts and registers for session notifications
            else if (setup::text_changes_before(n))
                changed.push_back(ms);
            else if (n % 30 == 0)
                idle.push_back(ms);
            else if (n % 15 == 0)
                probe.push_back(ms);
            else if (n % 4 == 0)
                bottom.push_back(ms);
            else
                plain.push_back(ms);
        });
    print_load();
    host::say("first tick (n = 0)                       %8.3f ms (%s)", first,
              adopt ? "adopting all 64 windows" : "nothing to adopt");
    print("steady: every tick's steps only", plain);
    print("steady: + bottom-keeping (n%4)", bottom);
    print("steady: + probe (n%15, not n%30)", probe);
    print("steady: + probe and idle (n%30)", idle);
    print("text changed (n%10 == 3)", changed);
    for (HWND w : s.desks)
        host::destroy(w);
}

host::registration timing("measure_tick_timing", measure_tick_timing);

// ---- counting the DLL's Win32 calls
// --------------------------------------------------------------

constexpr int steps = 8; // 1 adoption .. 7 idle, and 0 for calls outside a tick
const char *const step_names[steps] = {"outside the tick", "1 adoption", "2 alpha repair",
                                       "3 on-top list",    "4 bottom",   "5 passthrough",
                                       "6 full screen",    "7 idle"};

int current_step = 0;                   // where the tick is, as the DLL tells it
std::array<uint64_t, steps> step_calls; // calls made during each step since the last reset
std::array<double, steps> step_started; // when the step began (QueryPerformanceCounter, ms)
std::array<double, steps> step_time;    // how long each step of the last tick took

void __cdecl on_step(int step) {
    const double t = now_ms();
    if (current_step != 0) step_time[size_t(current_step)] = t - step_started[size_t(current_step)];
    current_step = step;
    if (step != 0) step_started[size_t(step)] = t;
}

// A counting wrapper for one function type, one instance per counted function (index I).
template <int I, class F> struct counter;
template <int I, class R, class... A> struct counter<I, R(WINAPI *)(A...)> {
    static inline R(WINAPI *real)(A...) = nullptr;
    static R WINAPI call(A... a) {
        ++step_calls[size_t(current_step)];
        return real(a...);
    }
};

struct counted_import {
    const char *name; // the imported function
    void **real;      // the counter's pointer to the real function
    void *wrapper;    // the counter's call
};

#define LB_COUNTED(i, fn)                                                                          \
    counted_import {                                                                               \
#fn, reinterpret_cast < void **>(&counter <i, decltype(&fn)>::real),                       \
            reinterpret_cast < void *>(&counter <i, decltype(&fn)>::call)                          \
    }

const counted_import counted_imports[] = {
    LB_COUNTED(0, CallWindowProcW),
    LB_COUNTED(1, DefWindowProcW),
    LB_COUNTED(2, EnumWindows),
    LB_COUNTED(3, FindWindowExW),
    LB_COUNTED(4, GetAncestor),
    LB_COUNTED(5, GetClassNameW),
    LB_COUNTED(6, GetDesktopWindow),
    LB_COUNTED(7, GetForegroundWindow),
    LB_COUNTED(8, GetLayeredWindowAttributes),
    LB_COUNTED(9, GetMonitorInfoW),
    LB_COUNTED(10, GetWindow),
    LB_COUNTED(11, GetWindowLongPtrW),
    LB_COUNTED(12, GetWindowRect),
    LB_COUNTED(13, GetWindowTextW),
    LB_COUNTED(14, GetWindowThreadProcessId),
    LB_COUNTED(15, IsIconic),
    LB_COUNTED(16, IsWindowVisible),
    LB_COUNTED(17, MonitorFromWindow),
    LB_COUNTED(18, PostMessageW),
    LB_COUNTED(19, ScreenToClient),
    LB_COUNTED(20, SendMessageW),
    LB_COUNTED(21, SetLayeredWindowAttributes),
    LB_COUNTED(22, SetWindowLongPtrW),
    LB_COUNTED(23, SetWindowPos),
    LB_COUNTED(24, SetEnvironmentVariableA),
    LB_COUNTED(25, GetCurrentProcessId),
    LB_COUNTED(26, WideCharToMultiByte),
    LB_COUNTED(27, WTSUnRegisterSessionNotification),
    LB_COUNTED(28, ClientToScreen),
};

// Puts the counting wrappers into the module's import address table; returns how many.
int count_imports(HMODULE module) {
    auto *base = reinterpret_cast<BYTE *>(module);
    auto *dos = reinterpret_cast<IMAGE_DOS_HEADER *>(base);
    auto *nt = reinterpret_cast<IMAGE_NT_HEADERS *>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY &dir =
        nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    int patched = 0;
    for (auto *d = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR *>(base + dir.VirtualAddress);
         d->Name != 0; ++d) {
        auto *names = reinterpret_cast<IMAGE_THUNK_DATA *>(base + d->OriginalFirstThunk);
        auto *slots = reinterpret_cast<IMAGE_THUNK_DATA *>(base + d->FirstThunk);
        for (; names->u1.AddressOfData != 0; ++names, ++slots) {
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
            auto *by_name =
                reinterpret_cast<IMAGE_IMPORT_BY_NAME *>(base + names->u1.AddressOfData);
            for (const counted_import &c : counted_imports) {
                if (std::strcmp(reinterpret_cast<const char *>(by_name->Name), c.name) != 0)
                    continue;
                DWORD old = 0;
                VirtualProtect(&slots->u1.Function, sizeof(void *), PAGE_READWRITE, &old);
                *c.real = reinterpret_cast<void *>(slots->u1.Function);
                slots->u1.Function = reinterpret_cast<ULONG_PTR>(c.wrapper);
                VirtualProtect(&slots->u1.Function, sizeof(void *), old, &old);
                ++patched;
            }
        }
    }
    return patched;
}

// The seam table's entries, counted the same way (the DLL calls them through the table).
template <int I, class F> void count_entry(F &entry) {
    counter<100 + I, F>::real = entry;
    entry = &counter<100 + I, F>::call;
}

void count_seams(win32_calls *t) {
    count_entry<0>(t->get_proc_address);
    count_entry<1>(t->set_windows_hook_ex);
    count_entry<2>(t->set_window_long_ptr);
    count_entry<3>(t->query_notification_state);
    count_entry<4>(t->dwm_get_window_attribute);
    count_entry<5>(t->get_shell_window);
    count_entry<6>(t->get_environment_variable);
    count_entry<7>(t->get_last_input_info);
    count_entry<8>(t->get_tick_count);
    count_entry<9>(t->get_cursor_pos);
    count_entry<10>(t->register_session_notification);
}

// The entry added after those, in builds that have it (they also report their steps).
void count_newer_seams(win32_calls *t) {
    count_entry<11>(t->get_environment_variable_w);
}

struct per_step {
    std::array<std::vector<double>, steps> ms;    // each step's time, per tick
    std::array<std::vector<double>, steps> calls; // each step's calls, per tick
    std::vector<double> whole_ms, whole_calls;    // the whole tick
};

void record(per_step &p, double ms, bool observed) {
    uint64_t total = 0;
    for (int k = 1; k < steps; ++k) {
        total += step_calls[size_t(k)];
        if (observed) {
            p.ms[size_t(k)].push_back(step_time[size_t(k)]);
            p.calls[size_t(k)].push_back(double(step_calls[size_t(k)]));
        }
    }
    if (!observed) total += step_calls[0];
    p.whole_ms.push_back(ms);
    p.whole_calls.push_back(double(total));
}

double mean(const std::vector<double> &v) {
    double sum = 0;
    for (double x : v)
        sum += x;
    return v.empty() ? 0 : sum / double(v.size());
}

void print_steps(const char *title, const per_step &p, bool observed) {
    host::say("%s", title);
    if (observed) {
        for (int k = 1; k < steps; ++k) {
            stats s = summarise(p.ms[size_t(k)]);
            host::say("  %-18s median %8.4f ms  p99 %8.4f ms  calls per tick %8.2f", step_names[k],
                      s.median, s.p99, mean(p.calls[size_t(k)]));
        }
    }
    stats s = summarise(p.whole_ms);
    const double calls = mean(p.whole_calls);
    host::say("  %-18s median %8.4f ms  p99 %8.4f ms  calls per tick %8.2f (%.2f per window)",
              "whole tick", s.median, s.p99, calls, calls / double(desk_windows + overlays));
}

void measure_tick_calls() {
    size_t wanted = 600;
    if (!host::args().empty()) wanted = std::stoul(host::args()[0]);
    host::library lib;
    lib.load(host::build::seams);
    using observe_fn = void (*)(void(__cdecl *)(int));
    auto observe = lib.proc<observe_fn>("lumenbrook_test_observe_tick_steps");
    const bool observed = observe != nullptr;
    if (observed) observe(on_step);
    const int patched = count_imports(lib.module());
    count_seams(lib.seams());
    if (observed) count_newer_seams(lib.seams());
    host::note("%d imports and the seam table counted; steps %s", patched,
               observed ? "observed" : "not reported by this build");
    lib.start();
    setup s = make_windows();
    per_step steady, changed;
    run_ticks(
        wanted,
        [&](size_t n) {
            s.before_tick(n);
            step_calls.fill(0);
            step_time.fill(0);
        },
        [&](size_t n, double ms) {
            if (n < 2) return; // the first ticks settle the windows in
            record(setup::text_changes_before(n) ? changed : steady, ms, observed);
        });
    print_load();
    // What one read of the passthrough costs here, wide and 8-bit, beside the tick's figures.
    static wchar_t wide[32768];
    static char narrow[32768];
    double t0 = now_ms();
    for (int k = 0; k < 100; ++k)
        GetEnvironmentVariableW(L"LUMENBROOK_WIN_PASSTHROUGH", wide, 32768);
    double t1 = now_ms();
    static wchar_t copy[32768];
    wmemcpy(copy, wide, 32768);
    volatile int differ = 0;
    for (int k = 0; k < 100; ++k)
        differ = differ + wmemcmp(wide, copy, 32767);
    double t2 = now_ms();
    for (int k = 0; k < 100; ++k)
        GetEnvironmentVariableA("LUMENBROOK_WIN_PASSTHROUGH", narrow, 32768);
    double t3 = now_ms();
    host::say("one passthrough read: wide %.4f ms, a wmemcmp of it %.4f ms, 8-bit %.4f ms",
              (t1 - t0) / 100, (t2 - t1) / 100, (t3 - t2) / 100);
    // And the calls that each tick keeps, one by one.
    POINT p;
    BYTE alpha = 0;
    DWORD flags = 0;
    HWND w = s.desks[0];
    t0 = now_ms();
    for (int k = 0; k < 100; ++k)
        GetCursorPos(&p);
    t1 = now_ms();
    for (int k = 0; k < 100; ++k)
        GetLayeredWindowAttributes(w, nullptr, &alpha, &flags);
    t2 = now_ms();
    for (int k = 0; k < 100; ++k)
        GetWindowLongPtrW(w, GWL_EXSTYLE);
    t3 = now_ms();
    host::say("one call: GetCursorPos %.4f ms, GetLayeredWindowAttributes %.4f ms, "
              "GetWindowLongPtrW %.4f ms",
              (t1 - t0) / 100, (t2 - t1) / 100, (t3 - t2) / 100);
    print_steps("steady ticks (all schedules)", steady, observed);
    print_steps("text-changed ticks", changed, observed);
    for (HWND w : s.desks)
        host::destroy(w);
}

host::registration calls("measure_tick_calls", measure_tick_calls);

} // namespace

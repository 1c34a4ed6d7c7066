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
// steady state. The tick's schedule comes from the test build (lumenbrook_test_tick_schedule):
// the tool checks that no text-changed tick runs a step that does not run on every tick, and
// sorts the steady ticks by the steps they run. The host's own message loop times every
// WM_TIMER dispatch of the extension's thread timer with QueryPerformanceCounter.
//
// measure_tick_timing loads the shipped DLL and prints the median, the 99th percentile and the
// maximum of each kind of tick, and the first tick, which adopts nothing (every window is made
// after the creation hook) or, with "adopt", all 64 windows made before the start. Beside them it
// prints the floor of a steady tick: the calls such a tick keeps (64 times the style read and
// GetLayeredWindowAttributes, the wide reads of both lists and their compares, GetCursorPos),
// made by a timer procedure of the tool's own that runs in the same message loop as the
// extension's timer, at the same period, half a period apart. It prints that floor tick's median
// (its whole dispatch, as the tick's), the median of each of its parts (each timed on its own),
// the median dispatch of a third timer whose procedure does nothing, the ratio of the steady
// tick's median to the floor tick's, to the empty dispatch and the parts added up, and to the
// parts alone, and the same calls timed once more in a loop each, at the end, as the old way of
// taking the floor.
//
// measure_tick_calls loads the test build, which tells the tool where each tick step starts, and
// counts the Win32 calls the DLL makes, and the time spent inside them: every function it imports
// from the system DLLs that the tick uses is replaced in its import table, and every entry of its
// seam table, by a counting wrapper. It prints per step the median and p99 time, the time inside
// the calls and the rest (the step's own work), and the calls per tick, for steady ticks and for
// text-changed ticks.
#include "host/host.h"

#include <dwmapi.h>
#include <shellapi.h>
#include <wtsapi32.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <type_traits>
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
    host::say("%-44s %5zu ticks  median %8.3f ms  p99 %8.3f ms  max %8.3f ms", name, s.n, s.median,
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

// ---- the tick's schedule, as the test build gives it

std::array<tick_step, tick_steps> schedule{};

// Reads the schedule from the test build, which is loaded for that only and never started.
void read_schedule() {
    static host::library schedule_source;
    schedule_source.load(host::build::seams);
    auto get = schedule_source.proc<const tick_step *(*)()>("lumenbrook_test_tick_schedule");
    REQUIRE(get != nullptr);
    std::copy(get(), get() + tick_steps, schedule.begin());
}

// The steps that tick n runs besides the every-tick ones, as bits 1 << step.
unsigned periodic_steps(size_t n) {
    unsigned steps = 0;
    for (const tick_step &s : schedule)
        if (s.every_n_ticks != 1 && tick_step_runs(s, uint32_t(n), 0)) steps |= 1u << s.step;
    return steps;
}

// A name for each step, in the figures.
const char *step_name(int step) {
    switch (step) {
    case step_adoption:
        return "adoption";
    case step_alpha_repair:
        return "alpha repair";
    case step_on_top:
        return "on-top list";
    case step_bottom_keeping:
        return "bottom-keeping";
    case step_passthrough:
        return "passthrough";
    case step_full_screen:
        return "full-screen probe";
    case step_idle:
        return "idle";
    case step_count_tick:
        return "count";
    default:
        return "outside the tick";
    }
}

// The 64 windows, the on-top list and the passthrough text; `moved` is the text written before
// each text-changed tick.
struct setup {
    std::vector<HWND> desks;
    std::vector<HWND> tracked; // the desk windows and the overlays
    std::string passthrough, moved;
    bool is_moved = false; // `moved` is the text in the environment

    // Before tick n: every tenth tick (n % 10 == 3) gets the other text, so that its cost is
    // not mixed with a step's that does not run on every tick (checked against the schedule).
    static bool text_changes_before(size_t n) { return n % 10 == 3; }
    // False, after a line that says so, when a text-changed tick below `ticks` would run one of
    // those steps.
    static bool text_changes_unscheduled(size_t ticks) {
        for (size_t n = 1; n < ticks; ++n)
            if (text_changes_before(n) && periodic_steps(n) != 0) {
                host::fail("tick %zu gets a new text and runs a scheduled step", n);
                return false;
            }
        return true;
    }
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
        s.tracked.push_back(w);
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
        s.tracked.push_back(o);
    }
    host::env_set("LUMENBROOK_WIN_ON_TOP", on_top.c_str());
    host::env_set("LUMENBROOK_WIN_PASSTHROUGH", s.passthrough.c_str());
    SetCursorPos(20 + 120 * 3 + 50, 20 + 110 * 2 + 40);
    host::note("%d tracked windows, on-top text %zu characters, passthrough %zu characters",
               desk_windows + overlays, on_top.size(), s.passthrough.size());
    return s;
}

// ---- the floor of a steady tick

// The calls a steady tick keeps, and nothing else: for every tracked window the style read and
// GetLayeredWindowAttributes (the alpha repair), the wide reads of the on-top list and the
// passthrough text with their compares (the change tests), and GetCursorPos (the passthrough).
struct floor_calls {
    std::vector<HWND> windows;
    static inline wchar_t on_top[4096], on_top_last[4096];
    static inline wchar_t text[32768], text_last[32768];

    // Keeps what the lists hold now, as the tick's change tests do.
    void keep_lists() {
        GetEnvironmentVariableW(L"LUMENBROOK_WIN_ON_TOP", on_top_last, 4096);
        GetEnvironmentVariableW(L"LUMENBROOK_WIN_PASSTHROUGH", text_last, 32768);
    }
    int alpha_checks() const {
        int layered = 0;
        for (HWND w : windows) {
            if ((GetWindowLongPtrW(w, GWL_EXSTYLE) & WS_EX_LAYERED) == 0) continue;
            BYTE alpha = 0;
            DWORD flags = 0;
            layered += GetLayeredWindowAttributes(w, nullptr, &alpha, &flags) ? 1 : 0;
        }
        return layered;
    }
    static int on_top_test() {
        DWORD n = GetEnvironmentVariableW(L"LUMENBROOK_WIN_ON_TOP", on_top, 4096);
        return n < 4096 ? wmemcmp(on_top, on_top_last, n) : 1;
    }
    static DWORD text_read() {
        return GetEnvironmentVariableW(L"LUMENBROOK_WIN_PASSTHROUGH", text, 32768);
    }
    // As the tick's change test: a text that differs is kept for the next compare.
    static int text_compare(DWORD n) {
        if (n >= 32768) return 1;
        const int differ = wmemcmp(text, text_last, n);
        if (differ != 0) wmemcpy(text_last, text, n);
        return differ;
    }
    static int cursor() {
        POINT p;
        return GetCursorPos(&p);
    }
};

floor_calls floor_tick_calls;
volatile int floor_sink = 0;
UINT_PTR floor_timer = 0;          // the floor's thread timer, once set
std::vector<double> floor_tick_ms; // each dispatch of it
UINT_PTR empty_timer = 0;          // a thread timer whose procedure does nothing, once set
std::vector<double> empty_tick_ms; // each dispatch of it: what the dispatch itself costs

void CALLBACK empty_tick(HWND, UINT, UINT_PTR, DWORD) {}

// Each part of every floor tick, timed on its own.
enum floor_part { alpha_part, on_top_part, read_part, compare_part, cursor_part, floor_parts };
const char *const floor_part_names[floor_parts] = {"64 x (style, GetLayeredWindowAttributes)",
                                                   "on-top read and compare", "passthrough read",
                                                   "passthrough compare", "GetCursorPos"};
std::array<std::vector<double>, floor_parts> floor_part_ms;

void CALLBACK floor_tick(HWND, UINT, UINT_PTR, DWORD) {
    const floor_calls &c = floor_tick_calls;
    double t[floor_parts + 1];
    t[0] = now_ms();
    int sink = c.alpha_checks();
    t[1] = now_ms();
    sink += floor_calls::on_top_test();
    t[2] = now_ms();
    const DWORD n = floor_calls::text_read();
    t[3] = now_ms();
    sink += floor_calls::text_compare(n);
    t[4] = now_ms();
    sink += floor_calls::cursor();
    t[5] = now_ms();
    floor_sink = floor_sink + sink;
    for (int k = 0; k < floor_parts; ++k)
        floor_part_ms[size_t(k)].push_back(t[k + 1] - t[k]);
}

// The milliseconds of one call of f, from `repeat` calls in a row.
template <class F> double time_alone(F f, int repeat = 100) {
    const double t0 = now_ms();
    for (int k = 0; k < repeat; ++k)
        floor_sink = floor_sink + int(f());
    return (now_ms() - t0) / repeat;
}

// The calls of a steady tick timed one by one, each in a loop of its own (warm); returns their
// sum for one tick.
double floor_alone(const floor_calls &c) {
    const double windows = double(c.windows.size());
    const double alpha = time_alone([&] { return c.alpha_checks(); }, 20);
    const double on_top = time_alone(floor_calls::on_top_test);
    const double read = time_alone(floor_calls::text_read);
    const DWORD n = floor_calls::text_read();
    const double compare = time_alone([n] { return floor_calls::text_compare(n); });
    const double cursor = time_alone(floor_calls::cursor);
    host::say(
        "in a loop: %.0f x (style, GetLayeredWindowAttributes) %.4f ms (%.2f us each), on-top "
        "read and compare %.4f ms, passthrough read %.4f ms and compare %.4f ms, "
        "GetCursorPos %.4f ms",
        windows, alpha, 1000 * alpha / windows, on_top, read, compare, cursor);
    return alpha + on_top + read + compare + cursor;
}

// Dispatches messages until `wanted` ticks ran; calls before(n) ahead of tick n and after(n, ms)
// once it ran. The dispatches of the floor's timers (once set) are timed into floor_tick_ms and
// empty_tick_ms.
template <class Before, class After> void run_ticks(size_t wanted, Before before, After after) {
    MSG msg;
    size_t n = 0;
    while (n < wanted && GetMessageW(&msg, nullptr, 0, 0) > 0) {
        const bool timer = msg.message == WM_TIMER && msg.hwnd == nullptr;
        if (timer && msg.wParam != 0 && (msg.wParam == floor_timer || msg.wParam == empty_timer)) {
            const double t0 = now_ms();
            DispatchMessageW(&msg);
            (msg.wParam == floor_timer ? floor_tick_ms : empty_tick_ms).push_back(now_ms() - t0);
            continue;
        }
        if (!timer) {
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

// The name of a kind of steady tick: the steps it runs besides the every-tick ones.
std::string tick_kind(unsigned steps) {
    std::string name = "steady:";
    if (steps == 0) return name + " every tick's steps only";
    for (const tick_step &s : schedule)
        if (steps & (1u << s.step))
            name += std::string(" + ") + step_name(s.step) + " (n % " +
                    std::to_string(s.every_n_ticks) + ")";
    return name;
}

void measure_tick_timing() {
    size_t wanted = 1200;
    if (!host::args().empty()) wanted = std::stoul(host::args()[0]);
    // "adopt": the windows exist before the extension starts, so the first tick adopts them all.
    const bool adopt = host::args().size() > 1 && host::args()[1] == L"adopt";
    read_schedule();
    if (!setup::text_changes_unscheduled(wanted)) return;
    host::library lib;
    setup s;
    if (adopt) s = make_windows();
    lib.load();
    lib.start();
    if (!adopt) s = make_windows();
    floor_tick_calls.windows = s.tracked;
    floor_tick_calls.keep_lists();
    double first = 0;
    std::map<unsigned, std::vector<double>> steady; // by the steps run besides the every-tick ones
    std::vector<double> changed;
    run_ticks(
        wanted, [&](size_t n) { s.before_tick(n); },
        [&](size_t n, double ms) {
            if (n == 0) {
                first = ms; // the first tick adopts and registers for session notifications
                // The floor's timers, at the tick's period, a quarter and half a period after
                // the tick.
                Sleep(tick_period_ms / 4);
                empty_timer = SetTimer(nullptr, 0, tick_period_ms, empty_tick);
                Sleep(tick_period_ms / 2 - tick_period_ms / 4);
                floor_timer = SetTimer(nullptr, 0, tick_period_ms, floor_tick);
            } else if (setup::text_changes_before(n)) {
                changed.push_back(ms);
            } else {
                steady[periodic_steps(n)].push_back(ms);
            }
        });
    KillTimer(nullptr, floor_timer);
    KillTimer(nullptr, empty_timer);
    print_load();
    host::say("first tick (n = 0)                       %8.3f ms (%s)", first,
              adopt ? "adopting all 64 windows" : "nothing to adopt");
    for (const auto &[steps, ms] : steady)
        print(tick_kind(steps).c_str(), ms);
    print("text changed (n % 10 == 3)", changed);
    print("floor tick (the kept calls only)", floor_tick_ms);
    print("empty timer procedure", empty_tick_ms);
    double calls = 0; // the medians of the floor tick's parts, added up
    for (int k = 0; k < floor_parts; ++k) {
        const double median = summarise(floor_part_ms[size_t(k)]).median;
        host::say("  floor part: %-40s median %8.4f ms", floor_part_names[k], median);
        calls += median;
    }
    const double tick = summarise(steady[0]).median;
    const double floor_median = summarise(floor_tick_ms).median;
    const double dispatch = summarise(empty_tick_ms).median;
    host::say("steady tick median %.4f ms; floor tick median %.4f ms: ratio %.3f; the empty "
              "dispatch %.4f ms and the parts' medians %.4f ms added up %.4f ms: ratio %.3f; the "
              "parts alone: ratio %.3f",
              tick, floor_median, tick / floor_median, dispatch, calls, dispatch + calls,
              tick / (dispatch + calls), tick / calls);
    const double loop = floor_alone(floor_tick_calls);
    host::say("the same calls in a loop each, added up %.4f ms: ratio %.3f", loop, tick / loop);
    print_load();
    for (HWND w : s.desks)
        host::destroy(w);
}

host::registration timing("measure_tick_timing", measure_tick_timing);

// ---- counting the DLL's Win32 calls ------------------------------------------------------------

constexpr int steps = tick_steps + 1; // the tick's steps by number, and 0 for outside a tick

int current_step = 0;                    // where the tick is, as the DLL tells it
int call_depth = 0;                      // counted calls under way (a call may lead to another)
std::array<uint64_t, steps> step_calls;  // calls made during each step since the last reset
std::array<double, steps> step_in_calls; // time inside the outermost calls of each step
std::array<double, steps> step_started;  // when the step began (QueryPerformanceCounter, ms)
std::array<double, steps> step_time;     // how long each step of the last tick took

void __cdecl on_step(int step) {
    const double t = now_ms();
    if (current_step != 0) step_time[size_t(current_step)] = t - step_started[size_t(current_step)];
    current_step = step;
    if (step != 0) step_started[size_t(step)] = t;
}

// A counting wrapper for one function type, one instance per counted function (key I).
template <auto I, class F> struct counter;
template <auto I, class R, class... A> struct counter<I, R(WINAPI *)(A...)> {
    static inline R(WINAPI *real)(A...) = nullptr;
    static R WINAPI call(A... a) {
        const size_t step = size_t(current_step);
        ++step_calls[step];
        if (call_depth++ != 0) {
            R r = real(a...);
            --call_depth;
            return r;
        }
        const double t0 = now_ms();
        R r = real(a...);
        step_in_calls[step] += now_ms() - t0;
        --call_depth;
        return r;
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

// Every entry of the seam table, counted the same way (the DLL calls them through the table).
template <auto Entry> void count_entry(win32_calls *t) {
    using F = std::remove_reference_t<decltype(t->*Entry)>;
    counter<Entry, F>::real = t->*Entry;
    t->*Entry = &counter<Entry, F>::call;
}

void count_seams(win32_calls *t) {
#define LB_COUNT_ENTRY(name, type, function) count_entry<&win32_calls::name>(t);
    LB_WIN32_CALLS(LB_COUNT_ENTRY)
#undef LB_COUNT_ENTRY
}

struct per_step {
    std::array<std::vector<double>, steps> ms;                 // each step's time, per tick
    std::array<std::vector<double>, steps> in_calls;           // the part inside its calls
    std::array<std::vector<double>, steps> calls;              // each step's calls, per tick
    std::vector<double> whole_ms, whole_in_calls, whole_calls; // the whole tick
};

void record(per_step &p, double ms) {
    uint64_t total = 0;
    double in_calls = 0;
    for (int k = 1; k < steps; ++k) {
        total += step_calls[size_t(k)];
        in_calls += step_in_calls[size_t(k)];
        p.ms[size_t(k)].push_back(step_time[size_t(k)]);
        p.in_calls[size_t(k)].push_back(step_in_calls[size_t(k)]);
        p.calls[size_t(k)].push_back(double(step_calls[size_t(k)]));
    }
    p.whole_ms.push_back(ms);
    p.whole_in_calls.push_back(in_calls);
    p.whole_calls.push_back(double(total));
}

double mean(const std::vector<double> &v) {
    double sum = 0;
    for (double x : v)
        sum += x;
    return v.empty() ? 0 : sum / double(v.size());
}

// Per step: the median time, the median inside the step's calls, the rest (the median of each
// tick's difference), and the calls per tick.
void print_steps(const char *title, const per_step &p) {
    host::say("%s (%zu ticks)", title, p.whole_ms.size());
    auto line = [](const char *name, const std::vector<double> &ms,
                   const std::vector<double> &in_calls, const std::vector<double> &calls) {
        std::vector<double> own(ms.size());
        for (size_t i = 0; i < ms.size(); ++i)
            own[i] = ms[i] - in_calls[i];
        host::say("  %-18s median %8.4f ms  in calls %8.4f ms  own %8.4f ms  p99 %8.4f ms  "
                  "calls per tick %8.2f",
                  name, summarise(ms).median, summarise(in_calls).median, summarise(own).median,
                  summarise(ms).p99, mean(calls));
    };
    for (int k = 1; k < steps; ++k) {
        const std::string name = std::to_string(k) + " " + step_name(k);
        line(name.c_str(), p.ms[size_t(k)], p.in_calls[size_t(k)], p.calls[size_t(k)]);
    }
    line("whole tick", p.whole_ms, p.whole_in_calls, p.whole_calls);
}

void measure_tick_calls() {
    size_t wanted = 600;
    if (!host::args().empty()) wanted = std::stoul(host::args()[0]);
    read_schedule();
    if (!setup::text_changes_unscheduled(wanted)) return;
    host::library lib;
    lib.load(host::build::seams);
    using observe_fn = void (*)(void(__cdecl *)(int));
    auto observe = lib.proc<observe_fn>("lumenbrook_test_observe_tick_steps");
    REQUIRE(observe != nullptr);
    observe(on_step);
    const int patched = count_imports(lib.module());
    count_seams(lib.seams());
    host::note("%d imports and the seam table counted", patched);
    lib.start();
    setup s = make_windows();
    per_step steady, scheduled, changed;
    run_ticks(
        wanted,
        [&](size_t n) {
            s.before_tick(n);
            step_calls.fill(0);
            step_in_calls.fill(0);
            step_time.fill(0);
        },
        [&](size_t n, double ms) {
            if (n < 2) return; // the first ticks settle the windows in
            if (setup::text_changes_before(n))
                record(changed, ms);
            else
                record(periodic_steps(n) == 0 ? steady : scheduled, ms);
        });
    print_load();
    floor_calls alone;
    alone.windows = s.tracked;
    alone.keep_lists();
    floor_alone(alone);
    static char narrow[32768];
    const double timer_read = time_alone(now_ms);
    const double narrow_read = time_alone(
        [] { return GetEnvironmentVariableA("LUMENBROOK_WIN_PASSTHROUGH", narrow, 32768); });
    host::say(
        "in a loop: 8-bit passthrough read %.4f ms; one timer read (inside every counted call's "
        "\"own\" share) %.5f ms",
        narrow_read, timer_read);
    print_steps("steady ticks, every tick's steps only", steady);
    print_steps("steady ticks with a scheduled step", scheduled);
    print_steps("text-changed ticks", changed);
    for (HWND w : s.desks)
        host::destroy(w);
}

host::registration calls("measure_tick_calls", measure_tick_calls);

} // namespace

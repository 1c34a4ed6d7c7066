// How long one tick takes, measured by hand (not a CTest test, and nothing is asserted):
//
//     tools/wine-run build/win64/bin/lb_tick_timing.exe measure_tick_timing [ticks]
//
// under Xvfb. The shipped DLL tracks 64 windows (60 desk windows, 8 of them listed on top, and
// 4 overlays) with a passthrough text of about 32 KiB of long polygon lines and the cursor over
// one of the desk windows. The host's own message loop times every WM_TIMER dispatch of the
// extension's thread timer with QueryPerformanceCounter and prints the median, the 99th
// percentile and the maximum, for all ticks and for the ticks that also run the bottom-keeping
// pass (n % 4 == 0), the full-screen probe (n % 15 == 0) and the idle update (n % 30 == 0).
#include "host/host.h"

#include <algorithm>
#include <cstdio>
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

void measure_tick_timing() {
    size_t wanted = 1200;
    if (!host::args().empty()) wanted = std::stoul(host::args()[0]);
    host::library lib;
    lib.load();
    lib.start();

    std::vector<HWND> desks;
    std::string on_top, passthrough;
    for (int i = 0; i < desk_windows; ++i) {
        int x = 20 + (i % 10) * 120, y = 20 + (i / 10) * 110;
        HWND w = host::create_window({.title = L"desk",
                                      .exstyle = WS_EX_NOACTIVATE,
                                      .x = x,
                                      .y = y,
                                      .w = 110,
                                      .h = 100,
                                      .show = true});
        desks.push_back(w);
        std::string line = std::to_string(reinterpret_cast<uintptr_t>(w)) + " poly";
        for (int k = 0; line.size() < line_length; ++k) {
            char point[32];
            // A many-sided star-ish outline inside the 110x100 client area.
            int px = 55 + ((k * 37) % 50) * ((k & 1) ? 1 : -1);
            int py = 50 + ((k * 23) % 45) * ((k & 2) ? 1 : -1);
            std::snprintf(point, sizeof point, " %d.5 %d.25", px, py);
            line += point;
        }
        passthrough += line + "\n";
        if (i < listed) on_top += std::to_string(reinterpret_cast<uintptr_t>(w)) + ",";
    }
    for (int i = 0; i < overlays; ++i) {
        HWND o = host::create_window({.title = L"", .x = 300 + 40 * i, .y = 600, .show = true});
        SetWindowTextW(o, L"Lumenbrook \u00B7 overlay");
    }
    host::env_set("LUMENBROOK_WIN_ON_TOP", on_top.c_str());
    host::env_set("LUMENBROOK_WIN_PASSTHROUGH", passthrough.c_str());
    SetCursorPos(20 + 120 * 3 + 50, 20 + 110 * 2 + 40);
    host::note("%d tracked windows, on-top text %zu characters, passthrough %zu characters",
               desk_windows + overlays, on_top.size(), passthrough.size());

    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    std::vector<double> all, plain, bottom, probe, idle;
    MSG msg;
    while (all.size() < wanted && GetMessageW(&msg, nullptr, 0, 0) > 0) {
        if (msg.message != WM_TIMER || msg.hwnd != nullptr) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
            continue;
        }
        LARGE_INTEGER t0, t1;
        QueryPerformanceCounter(&t0);
        DispatchMessageW(&msg);
        QueryPerformanceCounter(&t1);
        double ms = double(t1.QuadPart - t0.QuadPart) * 1000.0 / double(frequency.QuadPart);
        size_t n = all.size(); // the tick number: counting starts with the first tick
        all.push_back(ms);
        if (n == 0) continue; // the first tick also adopts and registers
        if (n % 30 == 0)
            idle.push_back(ms);
        else if (n % 15 == 0)
            probe.push_back(ms);
        else if (n % 4 == 0)
            bottom.push_back(ms);
        else
            plain.push_back(ms);
    }
    host::say("first tick (n = 0)                       %8.3f ms", all.empty() ? 0.0 : all[0]);
    print("all ticks", all);
    print("every tick's steps only", plain);
    print("+ bottom-keeping (n%4, not n%15)", bottom);
    print("+ probe (n%15, not n%30)", probe);
    print("+ probe and idle (n%30)", idle);
    for (HWND w : desks)
        host::destroy(w);
}

host::registration timing("measure_tick_timing", measure_tick_timing);

} // namespace

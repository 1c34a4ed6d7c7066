// windows_windows: the Win32 side of the extension, shared between its source files.
//
// One thread does everything: the GDExtension callbacks (windows_windows_entry.cpp), the WH_CBT
// creation hook and the window table (windows_windows_registry.cpp), every tracked window's
// procedure (windows_windows_proc.cpp), the 66 ms thread timer (windows_windows_tick.cpp) and the
// plain exports (windows_windows_exports.cpp). There are no locks and no atomics; all state is
// fixed static storage, zero (or the value given) at load. Nothing here is exported.
#pragma once

#include <windows.h>

#include <stdint.h>

#include "gdextension_entry.h"
#include "lb_desk.h"

constexpr int max_windows = 64; // size of the window table

// The record of one tracked window.
struct win_entry {
    HWND hwnd;         // the tracked window; null marks a free entry
    WNDPROC prev_proc; // the procedure desk_proc replaced; restored at WM_NCDESTROY
    int32_t kind;      // KIND_PLAIN, KIND_DESK or KIND_OVERLAY, always as lb_kind gives it
    int32_t on_top;    // listed in LUMENBROOK_WIN_ON_TOP (desk windows, kept by the tick)
    int32_t passes;    // clicks currently pass through (set by the tick from the shapes)
    int32_t closing;   // a system close (SC_CLOSE) of this window is being handled
    uint8_t alpha;     // layered opacity: 255, or 0 in snapshot mode and for overlays behind a
                       // full-screen app
};

// Extension-wide flags and handles (windows_windows_entry.cpp).
extern int snapshot_mode;   // snapshot mode: alpha 0, click-through, never activates
extern int layered_allowed; // 0 with LUMENBROOK_WIN_NO_LAYERED: no layered or transparent bits
extern int trace;           // 1: one z-order trace line per WM_WINDOWPOSCHANGING
extern int hold_on_top;     // 1 while another app is full screen (written only by the tick)
extern HHOOK cbt_hook;      // the thread's WH_CBT hook, or null
extern UINT_PTR tick_timer; // the thread timer that runs tick, or 0
extern uint32_t tick_count; // ticks run so far

// The window table (windows_windows_registry.cpp).
extern win_entry wins[max_windows];
extern HWND root_window; // first window tracked while no root exists

// Day-signal counters, indexed by SIGNAL_SUSPEND .. SIGNAL_UNLOCK (windows_windows_proc.cpp).
extern uint32_t day_counts[4];

// Registry (windows_windows_registry.cpp).
win_entry *track(HWND hwnd, uint32_t exstyle);
win_entry *find_entry(HWND hwnd); // first entry holding hwnd, or null
LRESULT CALLBACK cbt_proc(int code, WPARAM wparam, LPARAM lparam);
BOOL CALLBACK adopt_existing(HWND hwnd, LPARAM lparam);
int window_is_overlay(HWND hwnd);
void restyle(win_entry *entry);
void overlays_to_top();
uint32_t layered_mask(uint32_t exstyle); // drops the layered bits when layered_allowed is 0

// Window procedure and day signals (windows_windows_proc.cpp).
LRESULT CALLBACK desk_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
void count_day_signal(uint32_t index); // adds 1 (mod 2^32) and publishes LUMENBROOK_MAC_SIGNALS

// The periodic tick (windows_windows_tick.cpp).
void CALLBACK tick(HWND hwnd, UINT message, UINT_PTR id, DWORD time);
void refresh_on_top();

// A start-up flag: on when the variable holds 1 to 7 characters and is not exactly "0"
// (windows_windows_entry.cpp).
int env_set_flag(const char *name);

// Writes one diagnostic line "Lumenbrook native: ...\n" to standard error (printf format).
void diag(const char *format, ...);

// windows_windows: what the Win32 side's source files share, and nothing else.
//
// One thread does everything: the GDExtension callbacks and the thread timer's start and stop
// (entry.cpp), the WH_CBT creation hook and the window table (window_registry.cpp), every tracked
// window's procedure (window_proc.cpp), the tick that the thread timer runs (tick.cpp) and the
// four plain exports (exports.cpp). What they take from the Godot host besides the entry, its log
// (godot_log.cpp) and the process guard (process_guard.cpp), is declared in godot_host.h; what
// the test build opens to the test host, in seams.h. There are no locks and no atomics; all state
// is fixed static storage, zero (or the value given) at load, defined in the file that writes it.
// What only one file uses lives in that file. Nothing here is exported.
#pragma once

#include <windows.h>

#include <stdint.h>

#include "lb_desk.h"

constexpr int max_windows = 64; // size of the window table

// The flags of every z-order move: the z-order changes, nothing else, and nothing activates.
constexpr UINT z_order_only = SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE;

// The record of one tracked window.
struct win_entry {
    HWND hwnd;            // the tracked window; null marks a free entry
    WNDPROC prev_proc;    // the procedure desk_proc replaced; restored at WM_NCDESTROY
    int32_t kind;         // KIND_PLAIN, KIND_DESK or KIND_OVERLAY, always as lb_kind gives it
    int32_t on_top;       // listed in LUMENBROOK_WIN_ON_TOP (desk windows, kept by the tick)
    int32_t passes;       // clicks currently pass through (set by the tick from the shapes)
    int32_t closing;      // a system close (SC_CLOSE) of this window is being handled
    uint8_t alpha;        // layered opacity: 255, or 0 in snapshot mode and for overlays behind a
                          // full-screen app
    int32_t origin_known; // client_origin and client_step hold; cleared by desk_proc at every
                          // message after which the window may map points differently
    POINT client_origin;  // the screen point of client pixel (0, 0)
    int32_t client_step;  // screen x per client x: 1, or -1 in a mirrored (right-to-left) layout
};

// ---- entry.cpp: start-up switches and the creation hook's handle --------------------------------
extern int snapshot_mode;   // snapshot mode: alpha 0, click-through, never activates
extern int layered_allowed; // 0 with LUMENBROOK_WIN_NO_LAYERED: no layered or transparent bits
extern int trace;           // 1: one z-order trace line per WM_WINDOWPOSCHANGING
extern HHOOK cbt_hook;      // the thread's WH_CBT hook, or null

// Writes one diagnostic line "Lumenbrook native: ...\n" to standard error (printf format), and
// into Godot's log as a warning; diag_failure marks it as a failure (an error in Godot's log);
// diag_trace, for the z-order trace, writes to standard error only (a developer's terminal: one
// line per window move would flood Godot's debugger).
void diag(const char *format, ...);
void diag_failure(const char *format, ...);
void diag_trace(const char *format, ...);

// ---- window_registry.cpp: the window table and the operations on tracked windows ----------------
// The table and the root, read-only here: only the registry's functions change them.
extern const win_entry (&wins)[max_windows];
extern HWND const &root_window; // first window tracked while no root exists

const win_entry *find_entry(HWND hwnd); // first entry holding hwnd, or null
LRESULT CALLBACK cbt_proc(int code, WPARAM wparam, LPARAM lparam) noexcept;
BOOL CALLBACK adopt_existing(HWND hwnd, LPARAM lparam) noexcept; // EnumWindows: track if ours
// At the window's WM_NCDESTROY: its previous procedure back, the root cleared if it was the
// root, and last the entry freed.
void untrack(const win_entry *entry, WNDPROC prev);
int window_is_overlay(HWND hwnd);
// The extended style the rules want for a window of this kind and passthrough state, with the
// layered bits dropped when layered windows are switched off.
uint32_t wanted_exstyle(uint32_t exstyle, int32_t kind, int32_t passes);
void restyle(const win_entry *entry); // applies wanted_exstyle when it differs
void overlays_to_top();

// What the other files decide about a tracked entry, stored into it. Each is stored before the
// call that applies it, since that call's messages read it back.
void set_kind(const win_entry *entry, int32_t kind);       // desk_proc: title and style changes
void set_closing(const win_entry *entry, int32_t closing); // desk_proc: a system close
void set_on_top(const win_entry *entry, int32_t on_top);   // the tick: the on-top list
void set_passes(const win_entry *entry, int32_t passes);   // the tick: the passthrough
void set_alpha(const win_entry *entry, uint8_t alpha);     // the tick: overlays at full screen
// The window's client mapping, as the tick took it; forgotten by desk_proc at every message
// after which the window may map points differently (moves, sizes, style changes).
void set_client_mapping(const win_entry *entry, POINT origin, int32_t step);
void forget_client_mapping(const win_entry *entry);

// ---- window_proc.cpp: the tracked windows' procedure and the day signals ------------------------
LRESULT CALLBACK desk_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) noexcept;
void count_day_signal(uint32_t index); // adds 1 (mod 2^32) and publishes LUMENBROOK_MAC_SIGNALS

// ---- tick.cpp: the periodic tick ----------------------------------------------------------------
extern int hold_on_top; // 1 while another app is full screen
void CALLBACK tick(HWND hwnd, UINT message, UINT_PTR id, DWORD time) noexcept;

// ---- exports.cpp --------------------------------------------------------------------------------
int32_t idle_seconds(); // whole seconds since the user's last input anywhere, or -1

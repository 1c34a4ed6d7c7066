// lb_desk: the window policy of the extension as pure rules.
//
// Every function here takes plain values (style bits, flags, handles as integers, texts,
// rectangles, counters) and returns a verdict. None keeps state, touches a window or calls the
// window system, so the module builds and is tested on any platform. The windows_windows module
// gathers the inputs from Win32 and the environment and applies the results.
#pragma once

#include <stddef.h>
#include <stdint.h>

// Win32 values the rules use. Defined here with the system's numbers where the Windows headers
// are absent; window_rules.cpp checks at compile time that they agree where the headers are
// present.
#ifndef _WIN32
#define WS_EX_TRANSPARENT 0x00000020u
#define WS_EX_TOOLWINDOW 0x00000080u
#define WS_EX_APPWINDOW 0x00040000u
#define WS_EX_LAYERED 0x00080000u
#define WS_EX_NOACTIVATE 0x08000000u
#define WS_VISIBLE 0x10000000u
#define SWP_NOZORDER 0x0004u
#define HWND_TOPMOST ((uintptr_t)-1)
#define HWND_BOTTOM ((uintptr_t)1)
#define QUNS_BUSY 2
#define QUNS_RUNNING_D3D_FULL_SCREEN 3
#define QUNS_PRESENTATION_MODE 4
#endif

#ifdef __cplusplus
extern "C" {
#endif

// Window kinds, stored per tracked window.
enum {
    KIND_PLAIN = 0,   // left as the engine made it
    KIND_DESK = 1,    // non-activating desk window (or any non-overlay window in snapshot mode)
    KIND_OVERLAY = 2, // the window titled "Lumenbrook · overlay"
};

// Indices of the day-signal counters.
enum {
    SIGNAL_SUSPEND = 0,
    SIGNAL_RESUME = 1,
    SIGNAL_LOCK = 2,
    SIGNAL_UNLOCK = 3,
};

// Passthrough shape kinds.
enum {
    SHAPE_NONE = 0,  // no usable line: clicks are caught everywhere
    SHAPE_PASS = 1,  // clicks pass everywhere
    SHAPE_CATCH = 2, // clicks are caught everywhere
    SHAPE_POLY = 3,  // clicks are caught inside the polygon and pass outside it
};

// WS_EX_NOACTIVATE | WS_EX_LAYERED | WS_EX_TOOLWINDOW: what every styled window gets.
#define LB_DESK_SET 0x08080080u
// The desk set plus WS_EX_APPWINDOW and WS_EX_TRANSPARENT: what styling replaces.
#define LB_REPLACED_SET 0x080C00A0u

#define LB_SHAPE_CAPACITY 1024 // numbers in a polygon line: 512 points

// The variable that holds the passthrough shapes.
#define LB_PASSTHROUGH_VARIABLE "LUMENBROOK_WIN_PASSTHROUGH"
// The longest passthrough text the app can set: Windows allows 32767 characters for an
// environment variable's name, "=", its value and the terminator together. The API script
// refuses a longer text rather than have it cut.
#define LB_PASSTHROUGH_MAX_LENGTH (32767 - (sizeof(LB_PASSTHROUGH_VARIABLE) - 1) - 2)

// The overlay title "Lumenbrook · overlay" in UTF-8 (the middle dot is 0xC2 0xB7).
#define LB_OVERLAY_TITLE "Lumenbrook \xC2\xB7 overlay"

// A parsed passthrough line for one window.
typedef struct desk_shape {
    int32_t kind;                // SHAPE_NONE, SHAPE_PASS, SHAPE_CATCH or SHAPE_POLY
    int32_t points;              // polygon points, 0 to 512
    float xy[LB_SHAPE_CAPACITY]; // x0, y0, x1, y1, ... in client pixels
} desk_shape;

// Window kind from the extended style, the overlay title test and snapshot mode.
int lb_kind(uint32_t exstyle, int is_overlay, int snapshot);

// The extended style a tracked window must have.
uint32_t lb_exstyle(uint32_t exstyle, int kind, int passes, int snapshot);

// The window style to apply for a GWL_STYLE change: WS_VISIBLE is never taken away.
uint32_t lb_style(uint32_t old_style, uint32_t new_style);

// The hwndInsertAfter to use for a WM_WINDOWPOSCHANGING of a tracked window.
uintptr_t lb_insert_after(int kind, uintptr_t asked, uint32_t flags, int on_top_wish, int hold);

// 1 when a WM_CLOSE is to be redirected to the root window.
int lb_close_goes_to_root(int is_root, int root_exists, int closing);

// 1 when the UTF-8 title (may be null) is exactly the overlay title.
int lb_is_overlay_title(const char *title_utf8);

// 1 when the on-top list (may be null) holds the handle as a decimal number.
int lb_listed(const char *list, uintptr_t hwnd);

// 1 exactly for the text "1".
int lb_flag_on(const char *text);

// The full-screen verdict for the foreground window. Rectangles are left, top, right, bottom.
int lb_full_screen(uint32_t notification_state, int have_window, int own_window, int shell,
                   const int32_t window_rect[4], const int32_t monitor_rect[4]);

// Formats the four day counters as "%lu %lu %lu %lu"; returns the full text length.
int lb_day_signals_text(const uint32_t counts[4], char *buf, size_t size);

// Fills shape from the window's line of the passthrough text (may be null); returns shape->kind.
// The rule for one window. The tick reads all windows' shapes at once, through
// lb_passthrough_update, which gives the same shapes; this one is called by the tests, the fuzz
// targets and the benchmark only, as the reference the update is compared with.
int lb_shape_for(const char *text, uintptr_t hwnd, desk_shape *shape);

// Even-odd (PNPOLY) test of the point against the polygon of `points` vertices.
int lb_point_in_polygon(const float *xy, int points, float x, float y);

// 1 when a click at client pixel (x, y) passes through a window of this kind and shape.
int lb_passes(int kind, const desk_shape *shape, int x, int y);

// ---- the passthrough kept between changes of its text ------------------------------------------

// Fills shapes[i] for each of the `count` handles exactly as lb_shape_for(text, handles[i],
// &shapes[i]) does, reading the text once for all of them. Called by the tests only: it is the
// one pass of lb_passthrough_update, open so that it can be compared with lb_shape_for.
void lb_shapes_for(const char *text, const uintptr_t *handles, int count, desk_shape *shapes);

// What the cursor test needs of a shape besides its points: a box outside which no pixel is
// inside the polygon, so that most cursor positions need no walk along its edges.
typedef struct desk_bounds {
    int32_t usable; // 1: the box decides outside it; 0: every pixel gets the polygon test
    float top;      // no pixel centre with y < top or y >= bottom is inside
    float bottom;
    double left;  // nor with x < left or x > right: the polygon's x range widened by more than
    double right; // the rounding of the edge crossings can reach
} desk_bounds;

// The box of a shape (usable only for a polygon whose numbers are all finite and at most 2^24
// in magnitude).
void lb_bounds(const desk_shape *shape, desk_bounds *bounds);

// lb_passes with the box tested before the polygon: the same verdict for every input.
int lb_passes_bounded(int kind, const desk_shape *shape, const desk_bounds *bounds, int x, int y);

#define LB_PASSTHROUGH_WINDOWS 64 // windows whose shapes the passthrough cache keeps

// The shapes of up to LB_PASSTHROUGH_WINDOWS windows (by slot), kept while the passthrough text
// stays the same. Zero-initialised it holds nothing.
typedef struct desk_passthrough {
    uint32_t generation;                        // counts the texts given; 0 before the first
    uint32_t read_at[LB_PASSTHROUGH_WINDOWS];   // the generation a slot's shape was read at
    uintptr_t handle[LB_PASSTHROUGH_WINDOWS];   // the handle a slot's shape belongs to
    desk_shape shape[LB_PASSTHROUGH_WINDOWS];   // as lb_shape_for gives it for text and handle
    desk_bounds bounds[LB_PASSTHROUGH_WINDOWS]; // as lb_bounds gives it for the shape
} desk_passthrough;

// A new passthrough text is in effect: every shape is read again at the next update.
void lb_passthrough_new_text(desk_passthrough *cache);

// Brings slots 0 .. count - 1 up to date with the text in effect and handles[slot] (0 for a slot
// without a window): a slot whose handle changed or whose shape is from an older text is read
// again, all of them in one pass over the text; the others are not touched.
void lb_passthrough_update(desk_passthrough *cache, const char *text, const uintptr_t *handles,
                           int count);

#ifdef __cplusplus
}
#endif

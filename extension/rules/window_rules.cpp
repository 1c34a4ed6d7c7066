// lb_desk: the window rules (kinds, styles, insert-after, close routing, the
// overlay title, the on-top list, flags, full screen, the day-signal text). Pure functions of
// their arguments: no state, no window-system call, no allocation. See lb_desk.h for what each
// rule decides.
#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>
#endif

#include "lb_desk.h"
#include "number_reader.h"

#include <charconv>

#include <string.h>

namespace {

using namespace lb_numbers;

// The numbers the rules are written against. Where the Windows headers are present they must
// agree with them (checked below); elsewhere lb_desk.h defines the same names with these values.
constexpr uint32_t ex_transparent = 0x20u;
constexpr uint32_t ex_toolwindow = 0x80u;
constexpr uint32_t ex_appwindow = 0x40000u;
constexpr uint32_t ex_layered = 0x80000u;
constexpr uint32_t ex_noactivate = 0x8000000u;
constexpr uint32_t style_visible = 0x10000000u;
constexpr uint32_t swp_nozorder = 0x0004u;
constexpr uintptr_t insert_topmost = ~static_cast<uintptr_t>(0); // HWND_TOPMOST, (HWND)-1
constexpr uintptr_t insert_bottom = 1;                           // HWND_BOTTOM, (HWND)1
constexpr uint32_t quns_busy = 2;
constexpr uint32_t quns_running_d3d_full_screen = 3;
constexpr uint32_t quns_presentation_mode = 4;

constexpr uint32_t desk_set = ex_noactivate | ex_layered | ex_toolwindow;
constexpr uint32_t replaced_set = desk_set | ex_appwindow | ex_transparent;

static_assert(WS_EX_TRANSPARENT == ex_transparent);
static_assert(WS_EX_TOOLWINDOW == ex_toolwindow);
static_assert(WS_EX_APPWINDOW == ex_appwindow);
static_assert(WS_EX_LAYERED == ex_layered);
static_assert(WS_EX_NOACTIVATE == ex_noactivate);
static_assert(WS_VISIBLE == style_visible);
static_assert(SWP_NOZORDER == swp_nozorder);
static_assert(QUNS_BUSY == quns_busy);
static_assert(QUNS_RUNNING_D3D_FULL_SCREEN == quns_running_d3d_full_screen);
static_assert(QUNS_PRESENTATION_MODE == quns_presentation_mode);
#ifndef _WIN32
// On Windows these two are pointer constants, which a constant expression cannot look into; the
// Windows unit tests compare them with the rules' results instead.
static_assert(HWND_TOPMOST == insert_topmost);
static_assert(HWND_BOTTOM == insert_bottom);
#endif
static_assert(desk_set == LB_DESK_SET && desk_set == 0x8080080u);
static_assert(replaced_set == LB_REPLACED_SET && ~replaced_set == 0xF7F3FF5Fu);
static_assert(sizeof(uintptr_t) == 8, "window handles are compared in 64 bits");

constexpr char overlay_title[] = LB_OVERLAY_TITLE;
static_assert(sizeof(overlay_title) == 21 + 1);

// The longest day-signal text: four counters of ten digits ("4294967295") and three spaces.
constexpr size_t day_signals_chars = 4 * 10 + 3;

// The on-top list read as the rule reads it: a conversion at each position, one character on
// where none is possible. One started in white space reads what one started just after it reads,
// so stepping over it is the same, and only a sign or a digit can start a number.
int listed_by_scan(const char *list, uint64_t handle) {
    for (const char *p = list; *p != '\0';) {
        uint64_t value = 0;
        const bool may_start = is_digit(*p) || *p == '+' || *p == '-';
        const char *end = may_start ? read_handle(p, &value) : nullptr;
        if (end == nullptr) {
            ++p;
        } else if (value == handle) {
            return 1;
        } else {
            p = end;
        }
    }
    return 0;
}

constexpr int handle_digits = 20; // 2^64 - 1 in decimal

// Whether the scan reads the handle (below 2^64 - 1) from the number whose digits include the
// handle's digits at [found, end): a number ends at its last digit and starts at its first digit
// or at a sign just before it, and the scan starts a conversion at every such start (no number
// can hold a sign or a digit that begins it). So the handle is read there when zeros alone come
// before its digits in that run of digits, and the reader says so from the run's start.
bool reads_as_handle(const char *list, const char *found, const char *end, uint64_t handle) {
    if (is_digit(*end)) {
        return false; // a longer number
    }
    const char *start = found;
    while (start != list && start[-1] == '0') {
        --start;
    }
    if (start != list && is_digit(start[-1])) {
        return false; // a larger number
    }
    if (start != list && (start[-1] == '+' || start[-1] == '-')) {
        --start;
    }
    uint64_t value = 0;
    return read_handle(start, &value) != nullptr && value == handle;
}

} // namespace

extern "C" {

int lb_kind(uint32_t exstyle, int is_overlay, int snapshot) {
    if (is_overlay) {
        return KIND_OVERLAY;
    }
    if (snapshot || (exstyle & ex_noactivate) != 0) {
        return KIND_DESK;
    }
    return KIND_PLAIN;
}

uint32_t lb_exstyle(uint32_t exstyle, int kind, int passes, int snapshot) {
    if (kind == KIND_PLAIN && !snapshot) {
        return exstyle;
    }
    uint32_t style = (exstyle & ~replaced_set) | desk_set;
    if (passes || snapshot || kind == KIND_OVERLAY) {
        style |= ex_transparent;
    }
    return style;
}

uint32_t lb_style(uint32_t old_style, uint32_t new_style) {
    return new_style | (old_style & style_visible);
}

uintptr_t lb_insert_after(int kind, uintptr_t asked, uint32_t flags, int on_top_wish, int hold) {
    if ((flags & swp_nozorder) != 0) {
        return asked;
    }
    switch (kind) {
    case KIND_OVERLAY:
        return insert_topmost;
    case KIND_DESK:
        return on_top_wish && !hold ? insert_topmost : insert_bottom;
    default:
        return asked;
    }
}

int lb_close_goes_to_root(int is_root, int root_exists, int closing) {
    return root_exists && !is_root && !closing ? 1 : 0;
}

int lb_is_overlay_title(const char *title_utf8) {
    if (title_utf8 == nullptr) {
        return 0;
    }
    return strcmp(title_utf8, overlay_title) == 0 ? 1 : 0;
}

int lb_listed(const char *list, uintptr_t hwnd) {
    if (list == nullptr || hwnd == 0) {
        return 0;
    }
    const uint64_t handle = hwnd;
    if (handle == UINT64_MAX) {
        return listed_by_scan(list, handle); // any number beyond it reads as it too
    }
    // The number that reads as the handle without a minus sign is its digits after zeros: each
    // place they stand is read again as the scan reads it there.
    char digits[handle_digits + 1];
    *std::to_chars(digits, digits + handle_digits, handle).ptr = '\0';
    for (const char *found = strstr(list, digits); found != nullptr;
         found = strstr(found + 1, digits)) {
        if (reads_as_handle(list, found, found + strlen(digits), handle)) {
            return 1;
        }
    }
    // With one, any handle has a form: "-5" is 2^64 - 5. Every minus sign starts a conversion.
    for (const char *minus = strchr(list, '-'); minus != nullptr; minus = strchr(minus + 1, '-')) {
        uint64_t value = 0;
        if (read_handle(minus, &value) != nullptr && value == handle) {
            return 1;
        }
    }
    return 0;
}

int lb_flag_on(const char *text) {
    return text != nullptr && text[0] == '1' && text[1] == '\0' ? 1 : 0;
}

int lb_full_screen(uint32_t notification_state, int have_window, int own_window, int shell,
                   const int32_t window_rect[4], const int32_t monitor_rect[4]) {
    if (notification_state - quns_busy <= quns_presentation_mode - quns_busy) {
        return 1;
    }
    if (own_window || shell || !have_window) {
        return 0;
    }
    const int32_t *w = window_rect;
    const int32_t *m = monitor_rect;
    return w[0] <= m[0] && w[1] <= m[1] && w[2] >= m[2] && w[3] >= m[3] && m[0] < m[2] &&
                   m[1] < m[3]
               ? 1
               : 0;
}

int lb_day_signals_text(const uint32_t counts[4], char *buf, size_t size) {
    char text[day_signals_chars + 1];
    char *o = text;
    for (int i = 0; i < 4; ++i) {
        if (i != 0) {
            *o++ = ' ';
        }
        o = std::to_chars(o, text + sizeof(text), counts[i]).ptr; // what "%lu" writes
    }
    const size_t length = static_cast<size_t>(o - text);
    if (size != 0) {
        const size_t kept = length < size - 1 ? length : size - 1;
        memcpy(buf, text, kept);
        buf[kept] = '\0';
    }
    return static_cast<int>(length);
}

} // extern "C"

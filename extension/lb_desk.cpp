// lb_desk: the window policy rules. Pure functions of their arguments: no state, no window-system
// call, no allocation. See lb_desk.h for what each rule decides.
#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>
#endif

#include "lb_desk.h"

#include <float.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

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

// The white space that strtoull and strtof skip in the "C" locale: space, \t, \n, \v, \f, \r.
constexpr bool is_space(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}
// The same without the line feed: what may lie before a number that still ends on its own line.
constexpr bool is_space_in_line(char c) {
    return c == ' ' || c == '\t' || (c >= '\v' && c <= '\r');
}
// The passthrough text's blanks: space, tab and carriage return.
constexpr bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}
constexpr bool is_digit(char c) {
    return static_cast<unsigned char>(c - '0') < 10u;
}
constexpr bool is_line_end(char c) {
    return c == '\n' || c == '\0';
}

// Digits of a decimal number as strtoull reads them once it stands on the first digit: a value
// beyond 2^64 - 1 reads as 2^64 - 1 (and then a minus sign does not negate it).
struct decimal {
    uint64_t value;  // the number's value, saturated
    bool saturated;  // the digits exceeded 2^64 - 1
    const char *end; // just after the last digit
};

decimal read_digits(const char *p) {
    constexpr uint64_t limit_div10 = UINT64_MAX / 10; // 1844674407370955161
    constexpr unsigned limit_mod10 = UINT64_MAX % 10; // 5
    uint64_t v = 0;
    bool saturated = false;
    for (; is_digit(*p); ++p) {
        const unsigned d = static_cast<unsigned>(*p - '0');
        if (v < limit_div10 || (v == limit_div10 && d <= limit_mod10)) {
            v = v * 10 + d;
        } else {
            saturated = true;
        }
    }
    return {saturated ? UINT64_MAX : v, saturated, p};
}

// The value strtoull(s, ..., 10) gives for a sign (or none) at s followed by digits; `sign` is the
// character at s.
uint64_t signed_value(char sign, const decimal &d) {
    if (sign == '-' && !d.saturated) {
        return 0 - d.value; // negation modulo 2^64
    }
    return d.value;
}

// Powers of ten that single precision holds exactly (5^10 < 2^24).
constexpr float exact_pow10[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f, 1e6f, 1e7f, 1e8f, 1e9f, 1e10f};
constexpr int exact_pow10_max = 10;
constexpr uint64_t exact_mantissa_max = uint64_t{1} << 24;

// Converts the number at p, which is not white space, exactly as strtof(p, &end) does: the value
// goes to *out and the result is the end (p when nothing was converted). Plain decimal numbers of
// at most 24 bits of digits and a small power of ten are done here, as one correctly rounded
// multiplication or division of two exact single-precision values, which is strtof's result
// (Clinger's fast path); every other form is left to strtof. Started on a character that is not
// white space, strtof never reads past a line feed or the terminating NUL: neither can be part of
// a number.
const char *read_float(const char *p, float *out) {
#if defined(FLT_EVAL_METHOD) && FLT_EVAL_METHOD == 0
    const char *s = p;
    const bool negative = *s == '-';
    if (*s == '+' || *s == '-') {
        ++s;
    }
    if (!(s[0] == '0' && (s[1] == 'x' || s[1] == 'X'))) { // the hexadecimal form goes to strtof
        uint64_t w = 0;   // significant digits, without leading zeros
        int digits = 0;   // how many digits w holds
        int exponent = 0; // w times ten to this power is the number
        bool any = false; // a digit was seen in the mantissa
        bool fits = true; // w holds every significant digit
        for (; is_digit(*s); ++s) {
            any = true;
            if (w != 0 || *s != '0') {
                if (digits < 19) {
                    w = w * 10 + static_cast<unsigned>(*s - '0');
                    ++digits;
                } else {
                    fits = false;
                }
            }
        }
        if (*s == '.') {
            ++s;
            for (; is_digit(*s); ++s) {
                any = true;
                if (w != 0 || *s != '0') {
                    if (digits < 19) {
                        w = w * 10 + static_cast<unsigned>(*s - '0');
                        ++digits;
                    } else {
                        fits = false;
                    }
                }
                --exponent;
            }
        }
        if (any && fits) {
            if (*s == 'e' || *s == 'E') {
                const char *e = s + 1;
                const bool exp_negative = *e == '-';
                if (*e == '+' || *e == '-') {
                    ++e;
                }
                if (is_digit(*e)) {
                    int x = 0;
                    for (; is_digit(*e); ++e) {
                        if (x < 100000) {
                            x = x * 10 + (*e - '0');
                        }
                    }
                    exponent += exp_negative ? -x : x;
                    s = e;
                }
            }
            if (w == 0) {
                *out = negative ? -0.0f : 0.0f;
                return s;
            }
            if (w <= exact_mantissa_max && exponent >= -exact_pow10_max &&
                exponent <= exact_pow10_max) {
                const float m = static_cast<float>(static_cast<int32_t>(w));
                const float v =
                    exponent < 0 ? m / exact_pow10[-exponent] : m * exact_pow10[exponent];
                *out = negative ? -v : v;
                return s;
            }
        }
    }
#endif
    char *end = nullptr;
    *out = strtof(p, &end);
    return end;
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
    const char *p = list;
    while (*p != '\0') {
        // A conversion started anywhere in a run of white space reaches the same character q, so
        // when it reads no digit there the next start worth trying is the one after q.
        const char *q = p;
        while (is_space(*q)) {
            ++q;
        }
        const char *s = q;
        if (*s == '+' || *s == '-') {
            ++s;
        }
        if (!is_digit(*s)) {
            if (*q == '\0') {
                return 0;
            }
            p = q + 1;
            continue;
        }
        const decimal d = read_digits(s);
        if (signed_value(*q, d) == handle) {
            return 1;
        }
        p = d.end;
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
    // unsigned long holds every 32-bit value on every platform, so the widening keeps the value.
    return snprintf(buf, size, "%lu %lu %lu %lu", static_cast<unsigned long>(counts[0]),
                    static_cast<unsigned long>(counts[1]), static_cast<unsigned long>(counts[2]),
                    static_cast<unsigned long>(counts[3]));
}

int lb_shape_for(const char *text, uintptr_t hwnd, desk_shape *shape) {
    shape->kind = SHAPE_NONE;
    shape->points = 0;
    if (text == nullptr || hwnd == 0 || *text == '\0') {
        return SHAPE_NONE;
    }
    const uint64_t handle = hwnd;
    const char *line = text;
    const char *p = nullptr;
    for (;;) {
        // Blanks, then the white space strtoull skips itself. A line feed there means that any
        // number found would end on a later line, so this line has none.
        p = line;
        while (is_space_in_line(*p)) {
            ++p;
        }
        const char *s = p;
        if (*s == '+' || *s == '-') {
            ++s;
        }
        if (is_digit(*s)) {
            const decimal d = read_digits(s);
            if (signed_value(*p, d) == handle) {
                p = d.end;
                break;
            }
            p = d.end;
        }
        const char *feed = strchr(p, '\n');
        if (feed == nullptr || feed[1] == '\0') {
            return SHAPE_NONE;
        }
        line = feed + 1;
    }

    // The window's own line decides. A line end (line feed or NUL) never equals a letter, so the
    // word tests below stop there.
    while (is_blank(*p)) {
        ++p;
    }
    if (p[0] == 'p' && p[1] == 'a' && p[2] == 's' && p[3] == 's') {
        shape->kind = SHAPE_PASS;
        return SHAPE_PASS;
    }
    if (p[0] == 'c' && p[1] == 'a' && p[2] == 't' && p[3] == 'c' && p[4] == 'h') {
        shape->kind = SHAPE_CATCH;
        return SHAPE_CATCH;
    }
    if (!(p[0] == 'p' && p[1] == 'o' && p[2] == 'l' && p[3] == 'y')) {
        return SHAPE_NONE;
    }
    p += 4;
    int count = 0;
    for (;;) {
        // Blanks, then the white space strtof skips; at a line feed the number would lie on the
        // next line, and at the NUL there is none.
        while (is_space_in_line(*p)) {
            ++p;
        }
        if (is_line_end(*p)) {
            break;
        }
        float v = 0.0f;
        const char *end = read_float(p, &v);
        if (end == p) {
            break;
        }
        shape->xy[count++] = v;
        if (is_line_end(*end) || count == LB_SHAPE_CAPACITY) {
            break;
        }
        p = end;
    }
    shape->points = count / 2;
    shape->kind = count >= 6 ? SHAPE_POLY : SHAPE_PASS;
    return shape->kind;
}

int lb_point_in_polygon(const float *xy, int points, float x, float y) {
    if (points < 1) {
        return 0;
    }
    int inside = 0;
    float xj = xy[2 * (points - 1)];
    float yj = xy[2 * (points - 1) + 1];
    for (int i = 0; i < points; ++i) {
        const float xi = xy[2 * i];
        const float yi = xy[2 * i + 1];
        if ((yi > y) != (yj > y)) {
            const float cx = (xj - xi) * (y - yi) / (yj - yi) + xi;
            if (x < cx) {
                inside = !inside;
            }
        }
        xj = xi;
        yj = yi;
    }
    return inside;
}

int lb_passes(int kind, const desk_shape *shape, int x, int y) {
    if (kind == KIND_OVERLAY) {
        return 1;
    }
    switch (shape->kind) {
    case SHAPE_PASS:
        return 1;
    case SHAPE_POLY:
        return lb_point_in_polygon(shape->xy, shape->points, static_cast<float>(x) + 0.5f,
                                   static_cast<float>(y) + 0.5f)
                   ? 0
                   : 1;
    default:
        return 0;
    }
}

} // extern "C"

// lb_desk: the window policy rules. Pure functions of their arguments: no state, no window-system
// call, no allocation. See lb_desk.h for what each rule decides.
#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>
#endif

#include "lb_desk.h"

#include <bit>

#include <errno.h>
#include <float.h>
#include <math.h>
#include <stddef.h>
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
    // Nineteen digits always fit in 64 bits; only longer runs need the overflow test.
    uint64_t v = 0;
    int n = 0;
    while (n < 19 && is_digit(p[n])) {
        v = v * 10 + static_cast<unsigned>(p[n] - '0');
        ++n;
    }
    p += n;
    constexpr uint64_t limit_div10 = UINT64_MAX / 10; // 1844674407370955161
    constexpr unsigned limit_mod10 = UINT64_MAX % 10; // 5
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

// lb_listed read the plain way: a strtoull-style conversion at each position, one character on
// when none is possible there.
int listed_by_scan(const char *list, uint64_t handle) {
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

constexpr size_t uint64_digits = 20; // strlen("18446744073709551615")

// The decimal digits of v, NUL-terminated, at out; returns their count.
size_t write_decimal(uint64_t v, char *out) {
    char reversed[uint64_digits];
    size_t n = 0;
    do {
        reversed[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    for (size_t i = 0; i < n; ++i) {
        out[i] = reversed[n - 1 - i];
    }
    out[n] = '\0';
    return n;
}

// ---- coordinates: strtof's subject sequence, read here -----------------------------------------
//
// The numbers of a polygon line are read as strtof reads them, with the same results bit for bit,
// but the text is scanned here by the grammar of a floating constant, so that no conversion ever
// looks past the line end whatever the bytes, whichever runtime library the build uses. Three
// ways lead to the value:
//  - a decimal number of at most 24 bits of significant digits times a power of ten up to 10^10
//    is one correctly rounded multiplication or division of two exact single-precision values,
//    which is the correctly rounded result strtof gives (Clinger's fast path);
//  - any other decimal or hexadecimal number is rewritten into a short NUL-terminated copy with
//    the same rounding (the first significant digits, a sticky 1 for any non-zero digit dropped,
//    the exponent worked out) and that copy is given to strtof;
//  - the infinity and NaN forms are decoded here; a NaN's payload follows the GNU C library: the
//    n-char sequence read as by strtoull with base 0, its low 22 bits under the quiet bit.

constexpr float exact_pow10[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f,
                                 1e6f, 1e7f, 1e8f, 1e9f, 1e10f}; // exact: 5^10 < 2^24
constexpr int exact_pow10_max = 10;
constexpr uint64_t exact_mantissa_max = uint64_t{1} << 24;

constexpr int kept_decimal_digits = 120; // more than the 112 a single-precision midpoint needs
constexpr int kept_hex_digits = 16;      // 64 bits, far more than 24 bits and two guard bits
// Beyond this exponent every value of at most 121 kept digits is infinite or zero anyway. An
// exponent's own digits count up to 10^9 at most, which is exact for any text shorter than 10^9
// characters.
constexpr int64_t exponent_clamp = 999999;

// The lower-case form of an ASCII letter (other characters come out as other non-letters).
constexpr char lower(char c) {
    return static_cast<char>(c | 0x20);
}
constexpr bool is_hex_digit(char c) {
    return is_digit(c) || (lower(c) >= 'a' && lower(c) <= 'f');
}
constexpr unsigned hex_value(char c) {
    return is_digit(c) ? static_cast<unsigned>(c - '0')
                       : static_cast<unsigned>(lower(c) - 'a' + 10);
}
constexpr bool is_nchar(char c) {
    return is_digit(c) || (lower(c) >= 'a' && lower(c) <= 'z') || c == '_';
}

// Reads an exponent's digits after 'e' or 'p' at e (an optional sign, then digits). Returns the
// end, or nullptr when no digit follows, in which case the letter is not part of the number.
const char *read_exponent(const char *e, int64_t *value) {
    const bool negative = *e == '-';
    if (*e == '+' || *e == '-') {
        ++e;
    }
    if (!is_digit(*e)) {
        return nullptr;
    }
    int64_t x = 0;
    for (; is_digit(*e); ++e) {
        if (x < 1000000000) {
            x = x * 10 + (*e - '0');
        }
    }
    *value = negative ? -x : x;
    return e;
}

int64_t clamp_exponent(int64_t x) {
    return x > exponent_clamp ? exponent_clamp : (x < -exponent_clamp ? -exponent_clamp : x);
}

// Writes "e<x>" or "p<x>" for |x| <= exponent_clamp at out; returns the end.
char *write_exponent(char *out, char letter, int64_t x) {
    *out++ = letter;
    if (x < 0) {
        *out++ = '-';
        x = -x;
    }
    char digits[8];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + x % 10);
        x /= 10;
    } while (x != 0);
    while (n > 0) {
        *out++ = digits[--n];
    }
    return out;
}

// strtof of a short rewritten copy, with errno left as it was.
float convert_copy(const char *copy) {
    const int saved = errno;
    const float v = strtof(copy, nullptr);
    errno = saved;
    return v;
}

// The decimal form at s (after the sign): digits, an optional '.' and digits, at least one digit
// in all, an optional exponent. Returns the end, or nullptr when there is no digit. Every such
// number goes through here except those that read_plain_decimal takes.
const char *read_decimal(const char *s, bool negative, float *out) {
    char kept[kept_decimal_digits + 1]; // significant digits, without leading zeros, and a sticky 1
    int count = 0;
    bool sticky = false;  // a non-zero digit was dropped
    int64_t exponent = 0; // the number is kept (as an integer) times ten to this power
    bool any = false;
    for (; is_digit(*s); ++s) {
        any = true;
        if (count == 0 && *s == '0') {
            continue;
        }
        if (count < kept_decimal_digits) {
            kept[count++] = *s;
        } else {
            sticky = sticky || *s != '0';
            ++exponent;
        }
    }
    if (*s == '.' && (any || is_digit(s[1]))) {
        for (++s; is_digit(*s); ++s) {
            any = true;
            if (count == 0 && *s == '0') {
                --exponent;
                continue;
            }
            if (count < kept_decimal_digits) {
                kept[count++] = *s;
                --exponent;
            } else {
                sticky = sticky || *s != '0';
            }
        }
    }
    if (!any) {
        return nullptr;
    }
    if (lower(*s) == 'e') {
        int64_t x = 0;
        if (const char *e = read_exponent(s + 1, &x)) {
            exponent += x;
            s = e;
        }
    }
    if (count == 0) {
        *out = negative ? -0.0f : 0.0f;
        return s;
    }
    if (sticky) {
        kept[count++] = '1';
        --exponent;
    }
    char copy[1 + kept_decimal_digits + 1 + 2 + 7 + 1]; // sign, digits, sticky, "e-", 999999, NUL
    char *o = copy;
    if (negative) {
        *o++ = '-';
    }
    memcpy(o, kept, static_cast<size_t>(count));
    o = write_exponent(o + count, 'e', clamp_exponent(exponent));
    *o = '\0';
    *out = convert_copy(copy);
    return s;
}

// Runs of digits, 8 bytes at a time where the 8 lie inside the line (so nothing past the line end
// is ever read): a byte is a digit when it XOR '0' is at most 9, and the digits' value comes from
// three multiplications (the eight-digit method of simdjson and fast_float).
constexpr uint64_t ascii_zeros = 0x3030303030303030u;
constexpr uint64_t high_bits = 0x8080808080808080u;
constexpr uint64_t tens = 0x0A0A0A0A0A0A0A0Au;
constexpr uint64_t pow10_u64[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};

// The value of eight digits 0..9, the first in the lowest byte.
constexpr uint64_t eight_digits(uint64_t y) {
    y = y * 10 + (y >> 8);
    return ((y & 0x000000FF000000FFu) * 0x000F424000000064u +
            ((y >> 16) & 0x000000FF000000FFu) * 0x0000271000000001u) >>
           32;
}
static_assert(eight_digits(0x0807060504030201u) == 12345678u);
static_assert(eight_digits(0x0000000000000000u) == 0u);
static_assert(eight_digits(0x0909090909090909u) == 99999999u);

// Reads the run of digits at s (up to a line end at limit) into *w, as w * 10^k + the run's value
// modulo 2^64, and returns the run's length k.
size_t read_digit_run(const char *s, const char *limit, uint64_t *w) {
    const char *p = s;
    uint64_t v = *w;
    if constexpr (std::endian::native == std::endian::little) {
        while (limit - p >= 8) {
            uint64_t x = 0;
            memcpy(&x, p, sizeof(x));
            x ^= ascii_zeros;
            const uint64_t non_digits = (((x | high_bits) - tens) | x) & high_bits;
            const int k = non_digits == 0 ? 8 : std::countr_zero(non_digits) >> 3;
            if (k == 0) {
                break;
            }
            v = v * pow10_u64[k] + eight_digits(k == 8 ? x : x << (8 * (8 - k)));
            p += k;
            if (k < 8) {
                *w = v;
                return static_cast<size_t>(p - s);
            }
        }
    }
    for (; is_digit(*p); ++p) {
        v = v * 10 + static_cast<unsigned>(*p - '0');
    }
    *w = v;
    return static_cast<size_t>(p - s);
}

// The common decimal numbers, done in one pass: at most 19 digits in all (so that they fit 64
// bits), an exponent of at most two digits, and a value that Clinger's fast path converts
// exactly. Returns nullptr, having written nothing, for every other number; read_decimal then
// reads it. The line ends at limit.
const char *read_plain_decimal(const char *s, const char *limit, bool negative, float *out) {
#if defined(FLT_EVAL_METHOD) && FLT_EVAL_METHOD == 0
    uint64_t w = 0;
    size_t digits = read_digit_run(s, limit, &w);
    s += digits;
    size_t fraction = 0;
    if (*s == '.') {
        ++s;
        fraction = read_digit_run(s, limit, &w);
        s += fraction;
        digits += fraction;
    }
    if (digits == 0 || digits > 19) {
        return nullptr;
    }
    int exponent = -static_cast<int>(fraction);
    if (lower(*s) == 'e') {
        const char *e = s + 1;
        const bool exp_negative = *e == '-';
        if (*e == '+' || *e == '-') {
            ++e;
        }
        if (is_digit(*e)) {
            int x = *e++ - '0';
            if (is_digit(*e)) {
                x = x * 10 + (*e++ - '0');
            }
            if (is_digit(*e)) {
                return nullptr;
            }
            exponent += exp_negative ? -x : x;
            s = e;
        }
    }
    if (w > exact_mantissa_max || exponent < -exact_pow10_max || exponent > exact_pow10_max) {
        if (w != 0) {
            return nullptr;
        }
        exponent = 0; // zero times any power of ten
    }
    const float m = static_cast<float>(static_cast<uint32_t>(w));
    const float v = exponent < 0 ? m / exact_pow10[-exponent] : m * exact_pow10[exponent];
    *out = negative ? -v : v;
    return s;
#else
    (void)s;
    (void)limit;
    (void)negative;
    (void)out;
    return nullptr;
#endif
}

// Bytes of x (XOR '0') that are not digits, each marked by its high bit.
constexpr uint64_t non_digit_bytes(uint64_t xd) {
    return (((xd | high_bits) - tens) | xd) & high_bits;
}

// The commonest coordinate: an unsigned number of at most 7 characters, digits with at most one
// '.', no exponent, at most 2^24 as digits; read from one 8-byte load with no loop, and converted
// by Clinger's fast path exactly as read_plain_decimal would. x holds the 8 bytes at d, all of
// them inside the line. Returns nullptr for every other number (read_float reads those) and when
// d does not stand on a digit.
constexpr ptrdiff_t short_coordinate_room = 9; // the space before, and the 8-byte load
const char *read_short_coordinate(const char *d, uint64_t x, float *out) {
#if defined(FLT_EVAL_METHOD) && FLT_EVAL_METHOD == 0
    if constexpr (std::endian::native == std::endian::little) {
        const uint64_t xd = x ^ ascii_zeros;
        const uint64_t non_digits = non_digit_bytes(xd);
        if (non_digits == 0 || (non_digits & 0x80u) != 0) {
            return nullptr; // 8 digits or more, or no digit first
        }
        const int k = std::countr_zero(non_digits) >> 3; // digits before the first non-digit
        const bool dot = static_cast<char>(x >> (8 * k)) == '.';
        // After a '.', the number ends at the next non-digit, which must lie in the 8 bytes.
        const uint64_t after_dot = non_digits & (~uint64_t{0} << (8 * k) << 8);
        if (dot && after_dot == 0) {
            return nullptr;
        }
        const int e = dot ? std::countr_zero(after_dot) >> 3 : k; // the number's length
        const int f = dot ? e - k - 1 : 0;                        // digits after the '.'
        // The digits without the '.', the first in the lowest byte, then their value.
        const uint64_t below = (uint64_t{1} << (8 * k)) - 1;
        const uint64_t digits = dot ? (xd & below) | ((xd >> 8) & ~below) : xd;
        const int n = k + f;
        const uint64_t w = eight_digits(digits << (63 - 8 * n) << 1);
        const char after = lower(static_cast<char>(x >> (8 * e)));
        if (after == 'e' || after == 'x' || w > exact_mantissa_max) {
            return nullptr; // an exponent, a hexadecimal form, or too many bits
        }
        *out = static_cast<float>(static_cast<uint32_t>(w)) / exact_pow10[f];
        return d + e;
    }
#endif
    (void)d;
    (void)x;
    (void)out;
    return nullptr;
}

// Reads coordinates from p on while each is one space (or none) and a short unsigned number, all
// well inside the line, storing them from xy[*count] on; returns where it stopped. A number read
// here never ends at the line end, since the 9 bytes from p lie before it.
const char *read_short_coordinates(const char *p, const char *line_end, float *xy, int *count) {
    int n = *count;
    while (line_end - p >= short_coordinate_room && n < LB_SHAPE_CAPACITY) {
        uint64_t x0 = 0;
        uint64_t x1 = 0;
        memcpy(&x0, p, sizeof(x0));
        memcpy(&x1, p + 1, sizeof(x1));
        const bool space = static_cast<char>(x0) == ' ';
        const char *d = p + space;
        const char *end = read_short_coordinate(d, space ? x1 : x0, &xy[n]);
        if (end == nullptr) {
            break;
        }
        ++n;
        p = end;
    }
    *count = n;
    return p;
}

// The hexadecimal form at s, which stands on the "0x" or "0X" of it: hex digits, an optional '.'
// and hex digits, at least one hex digit in all, an optional binary exponent. Returns nullptr when
// no hex digit follows the prefix (the number is then the 0 before the x).
const char *read_hex(const char *s, bool negative, float *out) {
    s += 2;
    if (!(is_hex_digit(*s) || (*s == '.' && is_hex_digit(s[1])))) {
        return nullptr;
    }
    uint64_t mantissa = 0; // the first significant hex digits
    int count = 0;
    bool sticky = false;
    int64_t exponent = 0; // the number is mantissa times two to this power
    for (; is_hex_digit(*s); ++s) {
        if (count == 0 && *s == '0') {
            continue;
        }
        if (count < kept_hex_digits) {
            mantissa = mantissa << 4 | hex_value(*s);
            ++count;
        } else {
            sticky = sticky || *s != '0';
            exponent += 4;
        }
    }
    if (*s == '.') {
        for (++s; is_hex_digit(*s); ++s) {
            if (count == 0 && *s == '0') {
                exponent -= 4;
                continue;
            }
            if (count < kept_hex_digits) {
                mantissa = mantissa << 4 | hex_value(*s);
                ++count;
                exponent -= 4;
            } else {
                sticky = sticky || *s != '0';
            }
        }
    }
    if (lower(*s) == 'p') {
        int64_t x = 0;
        if (const char *e = read_exponent(s + 1, &x)) {
            exponent += x;
            s = e;
        }
    }
    if (count == 0) {
        *out = negative ? -0.0f : 0.0f;
        return s;
    }
    char copy[1 + 2 + kept_hex_digits + 1 + 2 + 7 + 1]; // sign, "0x", digits, sticky, "p-", 999999
    char *o = copy;
    if (negative) {
        *o++ = '-';
    }
    *o++ = '0';
    *o++ = 'x';
    for (int shift = 4 * (count - 1); shift >= 0; shift -= 4) {
        *o++ = "0123456789abcdef"[(mantissa >> shift) & 0xF];
    }
    if (sticky) {
        *o++ = '1';
        exponent -= 4;
    }
    o = write_exponent(o, 'p', clamp_exponent(exponent));
    *o = '\0';
    *out = convert_copy(copy);
    return s;
}

// The NaN payload of an n-char sequence [s, end), as strtoull with base 0 reads it when it reads
// the whole sequence; 0 otherwise.
uint64_t nan_payload(const char *s, const char *end) {
    unsigned base = 10;
    if (s[0] == '0' && lower(s[1]) == 'x' && is_hex_digit(s[2])) {
        base = 16;
        s += 2;
    } else if (s[0] == '0') {
        base = 8;
    }
    uint64_t v = 0;
    bool saturated = false;
    for (; s != end; ++s) {
        const unsigned d = is_hex_digit(*s) ? hex_value(*s) : 99;
        if (d >= base) {
            return 0; // not all of the sequence is the number
        }
        if (v > (UINT64_MAX - d) / base) {
            saturated = true;
        } else {
            v = v * base + d;
        }
    }
    return saturated ? UINT64_MAX : v;
}

// Converts the number at p, which is not white space, exactly as strtof(p, &end) does: the value
// goes to *out and the result is the end (p when nothing was converted). The line ends at limit.
const char *read_float(const char *p, const char *limit, float *out) {
    const char *s = p;
    const bool negative = *s == '-';
    if (*s == '+' || *s == '-') {
        ++s;
    }
    if (lower(s[0]) == 'i') {
        if (lower(s[1]) != 'n' || lower(s[2]) != 'f') {
            return p;
        }
        const char *end = s + 3;
        if (lower(end[0]) == 'i' && lower(end[1]) == 'n' && lower(end[2]) == 'i' &&
            lower(end[3]) == 't' && lower(end[4]) == 'y') {
            end += 5;
        }
        const float inf = HUGE_VALF;
        *out = negative ? -inf : inf;
        return end;
    }
    if (lower(s[0]) == 'n') {
        if (lower(s[1]) != 'a' || lower(s[2]) != 'n') {
            return p;
        }
        const char *end = s + 3;
        uint32_t bits = 0x7FC00000u; // the quiet NaN
        if (*end == '(') {
            const char *q = end + 1;
            while (is_nchar(*q)) {
                ++q;
            }
            if (*q == ')') {
                bits |= static_cast<uint32_t>(nan_payload(end + 1, q) & 0x3FFFFFu);
                end = q + 1;
            }
        }
        if (negative) {
            bits |= 0x80000000u;
        }
        memcpy(out, &bits, sizeof(*out));
        return end;
    }
    if (s[0] == '0' && lower(s[1]) == 'x') {
        if (const char *end = read_hex(s, negative, out)) {
            return end;
        }
    }
    if (const char *end = read_plain_decimal(s, limit, negative, out)) {
        return end;
    }
    const char *end = read_decimal(s, negative, out);
    return end != nullptr ? end : p;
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
        return listed_by_scan(list, handle); // saturated numbers read as this handle too
    }
    // Every maximal run of digits is read as one number, its sign being the character just
    // before it, so the handle is listed exactly when its digits stand as a whole run (after
    // leading zeros) not preceded by '-', or when '-' is followed by the digits of 2^64 - handle.
    char digits[uint64_digits + 1];
    size_t n = write_decimal(handle, digits);
    for (const char *o = strstr(list, digits); o != nullptr; o = strstr(o + 1, digits)) {
        if (is_digit(o[n])) {
            continue; // the run goes on
        }
        const char *start = o;
        while (start != list && start[-1] == '0') {
            --start;
        }
        if (start != list && (is_digit(start[-1]) || start[-1] == '-')) {
            continue; // the run began earlier, or it is read negated
        }
        return 1;
    }
    n = write_decimal(0 - handle, digits);
    for (const char *m = strchr(list, '-'); m != nullptr; m = strchr(m + 1, '-')) {
        const char *d = m + 1;
        while (*d == '0') {
            ++d;
        }
        if (strncmp(d, digits, n) == 0 && !is_digit(d[n])) {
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
    // A number without a minus sign equals the handle exactly when its digits, after leading
    // zeros, are the handle's digits and no digit follows them (2^64 - 1 also stands for every
    // larger number, so that handle is always compared by value).
    char digits[uint64_digits + 1];
    const size_t n = write_decimal(handle, digits);
    const bool by_digits = handle != UINT64_MAX;
    const char *line = text;
    const char *p = nullptr;
    for (;;) {
        // Blanks, then the white space strtoull skips itself. A line feed there means that any
        // number found would end on a later line, so this line has none.
        p = line;
        while (is_space_in_line(*p)) {
            ++p;
        }
        if (by_digits && *p != '-') {
            const char *s = p + (*p == '+');
            if (is_digit(*s)) {
                while (*s == '0') {
                    ++s;
                }
                size_t i = 0;
                while (i < n && s[i] == digits[i]) {
                    ++i;
                }
                if (i == n && !is_digit(s[n])) {
                    p = s + n;
                    break;
                }
                p = s + i;
            }
        } else {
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
    const char *feed = strchr(p, '\n');
    const char *line_end = feed != nullptr ? feed : p + strlen(p);
    int count = 0;
    for (;;) {
        p = read_short_coordinates(p, line_end, shape->xy, &count);
        if (count == LB_SHAPE_CAPACITY) {
            break;
        }
        // Blanks, then the white space strtof skips; at a line feed the number would lie on the
        // next line, and at the NUL there is none.
        while (is_space_in_line(*p)) {
            ++p;
        }
        if (is_line_end(*p)) {
            break;
        }
        float v = 0.0f;
        const char *end = read_float(p, line_end, &v);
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

// lb_desk_numbers: the handle and coordinate readers behind lb_listed and lb_shape_for.
#include "lb_desk_numbers.h"

#include "lb_desk.h"

#include <bit>

#include <errno.h>
#include <float.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

namespace lb_numbers {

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
const char *read_handle(const char *p, uint64_t *value) {
    const char *s = p;
    if (*s == '+' || *s == '-') {
        ++s;
    }
    if (!is_digit(*s)) {
        return nullptr;
    }
    const decimal d = read_digits(s);
    *value = signed_value(*p, d);
    return d.end;
}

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

} // namespace lb_numbers

namespace {

using namespace lb_numbers;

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
    return out + write_decimal(static_cast<uint64_t>(x), out);
}

// strtof of a short rewritten copy, with errno left as it was.
float convert_copy(const char *copy) {
    const int saved = errno;
    const float v = strtof(copy, nullptr);
    errno = saved;
    return v;
}

// The significant digits of a decimal or hexadecimal number as they are read: the value is
// digits (as an integer in the number's base) times the base's power unit to `exponent`, ten for
// a decimal and two for a hexadecimal number (four per hex digit).
struct significand {
    char digits[kept_decimal_digits + 1]; // without leading zeros, and room for a sticky 1
    int count;                            // digits kept
    bool sticky;                          // a non-zero digit beyond those kept was dropped
    int64_t exponent;                     // of ten, or of two for a hexadecimal number
};

// One base's reading rules: decimal or hexadecimal.
struct number_base {
    bool (*is_digit)(char c); // a digit of this base
    int kept;                 // digits worth keeping
    int step;                 // the exponent per digit: 1 (of ten) or 4 (of two)
    char exponent_letter;     // 'e' or 'p' (either case in the text)
};
constexpr number_base decimal_base = {is_digit, kept_decimal_digits, 1, 'e'};
constexpr number_base hex_base = {is_hex_digit, kept_hex_digits, 4, 'p'};

// Reads one run of the base's digits at s into m; `fraction` says whether they follow the point.
// Sets *any when there was a digit. Returns the end of the run.
template <const number_base &b>
const char *read_digit_part(const char *s, bool fraction, significand *m, bool *any) {
    for (; b.is_digit(*s); ++s) {
        *any = true;
        if (m->count == 0 && *s == '0') {
            m->exponent -= fraction ? b.step : 0; // a leading zero only moves the point
            continue;
        }
        if (m->count < b.kept) {
            m->digits[m->count++] = *s;
            m->exponent -= fraction ? b.step : 0;
        } else {
            m->sticky = m->sticky || *s != '0';
            m->exponent += fraction ? 0 : b.step;
        }
    }
    return s;
}

// The form at s: digits, an optional '.' and digits, at least one digit in all, an optional
// exponent, then converted as strtof would. Returns the end, or nullptr when there is no digit.
// The copy given to strtof starts with `prefix` ("" or "0x").
template <const number_base &b>
const char *read_significand(const char *s, const char *prefix, bool negative, float *out) {
    significand m = {};
    bool any = false;
    s = read_digit_part<b>(s, false, &m, &any);
    if (*s == '.' && (any || b.is_digit(s[1]))) {
        s = read_digit_part<b>(s + 1, true, &m, &any);
    }
    if (!any) {
        return nullptr;
    }
    if (lower(*s) == b.exponent_letter) {
        int64_t x = 0;
        if (const char *e = read_exponent(s + 1, &x)) {
            m.exponent += x;
            s = e;
        }
    }
    if (m.count == 0) {
        *out = negative ? -0.0f : 0.0f;
        return s;
    }
    if (m.sticky) {
        m.digits[m.count++] = '1';
        m.exponent -= b.step;
    }
    // sign, "0x", digits and the sticky 1, "e-" or "p-", up to 999999, NUL
    char copy[1 + 2 + kept_decimal_digits + 1 + 2 + 7 + 1];
    char *o = copy;
    if (negative) {
        *o++ = '-';
    }
    for (; *prefix != '\0'; ++prefix) {
        *o++ = *prefix;
    }
    memcpy(o, m.digits, static_cast<size_t>(m.count));
    o = write_exponent(o + m.count, b.exponent_letter, clamp_exponent(m.exponent));
    *o = '\0';
    *out = convert_copy(copy);
    return s;
}

// The decimal form at s (after the sign). Every such number goes through here except those that
// read_plain_decimal takes.
const char *read_decimal(const char *s, bool negative, float *out) {
    return read_significand<decimal_base>(s, "", negative, out);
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
// bits) and a value that Clinger's fast path converts exactly. Returns nullptr, having written
// nothing, for every other number; read_decimal then reads it. The line ends at limit.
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
    int64_t exponent = -static_cast<int64_t>(fraction);
    if (lower(*s) == 'e') {
        int64_t x = 0;
        if (const char *e = read_exponent(s + 1, &x)) {
            exponent += x;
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
const char *read_short_coordinates(const char *p, const char *line_end, float *xy, int capacity,
                                   int *count) {
    int n = *count;
    while (line_end - p >= short_coordinate_room && n < capacity) {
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
    return read_significand<hex_base>(s + 2, "0x", negative, out);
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

namespace lb_numbers {

int read_coordinates(const char *p, const char *line_end, float *xy, int capacity) {
    int count = 0;
    for (;;) {
        p = read_short_coordinates(p, line_end, xy, capacity, &count);
        if (count == capacity) {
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
        xy[count++] = v;
        if (is_line_end(*end) || count == capacity) {
            break;
        }
        p = end;
    }
    return count;
}

} // namespace lb_numbers

// lb_desk: the handle and coordinate readers behind lb_listed and lb_shape_for.
//
// A short plain decimal, what the app writes, is read on a path of its own (read_short_decimal);
// std::from_chars does every other conversion. Around it, what strtoull and strtof do and it does
// not:
//  - a '+' sign (from_chars takes none) and, for handles, the minus sign (it takes none for an
//    unsigned type); a second sign after the first is no number for either;
//  - the "0x" of the hexadecimal floating form, which from_chars reads after its prefix, and an
//    exponent "p+-5" there, which libstdc++ 12 reads as -5 and strtof not at all;
//  - a value out of range, which from_chars leaves unset: strtof gives infinity for one too large
//    and zero for one too small (the subnormals are in range for both), strtoull 2^64 - 1;
//  - a NaN's payload, which from_chars drops: the GNU C library's rule is kept (the n-char
//    sequence read as by strtoull with base 0, its low 22 bits under the quiet bit), so that the
//    record stays what it was. No verdict looks at a payload: every comparison with a NaN is
//    false, and lb_bounds leaves any polygon with a NaN to the point test.
// One deliberate difference: a hexadecimal number whose value is subnormal is rounded correctly,
// as C requires of strtof and as from_chars does; the GNU C library's strtof (2.36) and that of
// mingw-w64 drop bits there (0x1.000001p-150 gives 0 instead of 0x1p-149).
#include "number_reader.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include <string.h>

namespace lb_numbers {

const char *read_handle(const char *p, uint64_t *value) {
    const char *digits = p + (*p == '+' || *p == '-');
    if (!is_digit(*digits)) {
        return nullptr;
    }
    // Up to 19 digits cannot overflow 64 bits; a longer run goes to from_chars, which says
    // whether it fits.
    constexpr ptrdiff_t safe_digits = 19; // 10^19 - 1 < 2^64
    uint64_t v = 0;
    const char *end = digits;
    for (; is_digit(*end) && end - digits < safe_digits; ++end) {
        v = v * 10 + static_cast<uint64_t>(*end - '0');
    }
    if (is_digit(*end)) {
        while (is_digit(*end)) {
            ++end;
        }
        if (std::from_chars(digits, end, v).ec == std::errc::result_out_of_range) {
            *value = UINT64_MAX; // saturated, so a minus sign does not negate it
            return end;
        }
    }
    *value = *p == '-' ? 0 - v : v; // negation modulo 2^64
    return end;
}

} // namespace lb_numbers

namespace {

using namespace lb_numbers;

// The lower-case form of an ASCII letter (other characters come out as other non-letters).
constexpr char lower(char c) {
    return static_cast<char>(c | 0x20);
}
constexpr bool is_hex_digit(char c) {
    return is_digit(c) || (lower(c) >= 'a' && lower(c) <= 'f');
}

// Whether the number [s, end), a decimal or (after its "0x") a hexadecimal floating constant that
// from_chars found out of range, is too large rather than too small. With its first non-zero digit
// at the place of base^(k - 1), the value lies in [base^(k - 1), base^k) times the power its
// exponent gives, and is too large when that reaches 1. A hex place is worth 4 bits of the binary
// exponent.
bool too_large(const char *s, const char *end, bool hex) {
    const char letter = hex ? 'p' : 'e'; // the exponent's letter, in either case
    int64_t k = 0;                       // the first non-zero digit's place, plus one
    bool nonzero = false;
    bool fraction = false;
    for (; s != end && lower(*s) != letter; ++s) {
        if (*s == '.') {
            fraction = true;
        } else if (nonzero || *s != '0') {
            nonzero = true;
            k += fraction ? 0 : 1;
        } else if (fraction) {
            k -= 1; // a zero between the point and the first non-zero digit
        }
    }
    int64_t exponent = 0;
    if (s != end) { // the letter, an optional sign, digits
        const char *e = s + 1;
        const bool negative = *e == '-';
        e += *e == '+' || *e == '-';
        constexpr int64_t huge = int64_t{1} << 60; // beyond any text's places, and no overflow
        if (std::from_chars(e, end, exponent).ec == std::errc::result_out_of_range ||
            exponent > huge) {
            exponent = huge;
        }
        exponent = negative ? -exponent : exponent;
    }
    return k * (hex ? 4 : 1) + exponent > 0;
}

// The NaN payload of an n-char sequence [s, end), as strtoull with base 0 reads it when it reads
// the whole sequence; 0 otherwise.
uint64_t nan_payload(const char *s, const char *end) {
    int base = 10;
    if (end - s > 2 && s[0] == '0' && lower(s[1]) == 'x') {
        base = 16;
        s += 2;
    } else if (s != end && s[0] == '0') {
        base = 8;
    }
    uint64_t v = 0;
    const std::from_chars_result r = std::from_chars(s, end, v, base);
    if (r.ptr != end) {
        return 0; // not all of the sequence is the number
    }
    return r.ec == std::errc::result_out_of_range ? UINT64_MAX : v;
}

// The quiet NaN of strtof("nan(...)") on the GNU C library, sign and payload in place.
float nan_with_payload(bool negative, const char *sequence, const char *end) {
    uint32_t bits = 0x7FC00000u | static_cast<uint32_t>(nan_payload(sequence, end) & 0x3FFFFFu);
    bits |= negative ? 0x80000000u : 0u;
    float f = 0.0f;
    memcpy(&f, &bits, sizeof(f));
    return f;
}

// The end to give from_chars for the hexadecimal digits at s: `last`, or the exponent's letter when
// "+-" follows it. libstdc++ 12 reads "p+-5" as the exponent -5, where strtof takes one sign only
// and so ends the number before the letter.
const char *hex_last(const char *s, const char *last) {
    while (s != last && (is_hex_digit(*s) || *s == '.')) {
        ++s;
    }
    return last - s >= 3 && lower(s[0]) == 'p' && s[1] == '+' && s[2] == '-' ? s : last;
}

// 10^0 to 10^short_digits, each a float without rounding (5^7 < 2^24).
constexpr float exact_powers_of_ten[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f, 1e6f, 1e7f};
constexpr ptrdiff_t short_digits = 7; // digits of a short decimal: its integer is below 2^24

// The plain decimal the app writes (digits, perhaps a point and more digits, no exponent) at s,
// when it has at most short_digits digits in all: its value goes to *out and the result is its
// end. Exact by construction: its digits as an integer and the power of ten of its fraction are
// floats without rounding, so their quotient is rounded once, correctly, as strtof rounds. Any
// other form (an exponent, a hexadecimal "0x", more digits, none) gives nullptr.
const char *read_short_decimal(const char *s, float *out) {
    uint32_t mantissa = 0; // wraps when too long, and is then not used
    const char *p = s;
    for (uint32_t d; (d = digit_value(*p)) < 10; ++p) {
        mantissa = mantissa * 10 + d;
    }
    ptrdiff_t digits = p - s;
    ptrdiff_t fraction = 0;
    if (*p == '.') {
        const char *point = ++p;
        for (uint32_t d; (d = digit_value(*p)) < 10; ++p) {
            mantissa = mantissa * 10 + d;
        }
        fraction = p - point;
        digits += fraction;
    }
    if (digits == 0 || digits > short_digits || lower(*p) == 'e' || lower(*p) == 'x') {
        return nullptr;
    }
    *out = static_cast<float>(mantissa) / exact_powers_of_ten[fraction]; // 10^0 divides exactly too
    return p;
}

// Converts the number at p, which is not white space, exactly as strtof(p, &end) does: the value
// goes to *out and the result is the end (p when nothing was converted). The line ends at last.
const char *read_float(const char *p, const char *last, float *out) {
    const bool negative = *p == '-';
    const char *s = p + (*p == '+' || *p == '-');
    float v = 0.0f;
    if (const char *end = read_short_decimal(s, &v)) {
        *out = negative ? -v : v;
        return end;
    }
    if (*s == '+' || *s == '-') {
        return p; // from_chars would take a minus sign here; strtof takes one sign only
    }
    // "0x" makes a hexadecimal number only when a hex digit follows (after a '.', perhaps);
    // otherwise strtof reads the 0 alone, and so does from_chars.
    const bool hex = s[0] == '0' && lower(s[1]) == 'x' &&
                     (is_hex_digit(s[2]) || (s[2] == '.' && is_hex_digit(s[3])));
    const char *digits = hex ? s + 2 : s;
    const std::from_chars_result r =
        hex ? std::from_chars(digits, hex_last(digits, last), v, std::chars_format::hex)
            : std::from_chars(digits, last, v);
    if (r.ptr == digits) {
        return p;
    }
    if (r.ec == std::errc::result_out_of_range) {
        v = too_large(digits, r.ptr, hex) ? std::numeric_limits<float>::infinity() : 0.0f;
    } else if (std::isnan(v) && r.ptr[-1] == ')') {
        *out = nan_with_payload(negative, digits + 4, r.ptr - 1); // "nan(" ... ")"
        return r.ptr;
    }
    *out = negative ? -v : v;
    return r.ptr;
}

} // namespace

namespace lb_numbers {

int read_coordinates(const char *p, const char *line_end, float *xy, int capacity) {
    int count = 0;
    while (count < capacity) {
        // Blanks, then the white space strtof skips; at a line feed the number would lie on the
        // next line, and at the NUL there is none.
        while (is_space_in_line(*p)) {
            ++p;
        }
        if (p == line_end) {
            break;
        }
        // What the app writes, a short plain decimal, read in the loop itself; every other form
        // (a sign among them) by read_float.
        if (const char *end = read_short_decimal(p, &xy[count])) {
            ++count;
            p = end;
            continue;
        }
        const char *end = read_float(p, line_end, &xy[count]);
        if (end == p) {
            break;
        }
        ++count;
        p = end;
    }
    return count;
}

} // namespace lb_numbers

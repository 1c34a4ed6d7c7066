// lb_desk_numbers: reading the handles and coordinates of the app's texts, inside lb_desk only.
//
// A handle is read as strtoull(..., 10) reads it and a coordinate as strtof reads it in the "C"
// locale, with the same results bit for bit, but neither reader ever looks past the end of the
// line it stands on, whatever the bytes, whichever runtime library the build uses.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace lb_numbers {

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
[[nodiscard]] decimal read_digits(const char *p);

// The value strtoull(s, ..., 10) gives for a sign (or none) at s followed by digits; `sign` is the
// character at s.
[[nodiscard]] uint64_t signed_value(char sign, const decimal &d);

// The handle at p, which is not white space: an optional sign and decimal digits, read as
// strtoull(p, &end, 10) reads them. Returns the end, or nullptr when no digit follows the sign.
[[nodiscard]] const char *read_handle(const char *p, uint64_t *value);

constexpr size_t uint64_digits = 20; // strlen("18446744073709551615")

// The decimal digits of v, NUL-terminated, at out (room for uint64_digits + 1); returns their
// count.
size_t write_decimal(uint64_t v, char *out);

// Reads the coordinates of one line from p on, as successive strtof calls read them while each
// number ends inside the line: at most `capacity` numbers into xy, stopping at the first text
// that is not a number. The line ends at line_end (its line feed or NUL). Returns the count.
[[nodiscard]] int read_coordinates(const char *p, const char *line_end, float *xy, int capacity);

} // namespace lb_numbers

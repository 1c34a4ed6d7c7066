// lb_desk: reading the handles and coordinates of the app's texts, inside lb_desk only.
//
// A handle is read as strtoull(..., 10) reads it and a coordinate as strtof reads it in the "C"
// locale: the short forms the app writes on a path of their own, exact by construction, every
// other form through std::from_chars; bounded by the end of the line they stand on, without
// locale, heap or errno. Where from_chars differs from the C conversions (signs, prefixes, values
// out of range, NaN payloads) the difference is made up here, so that the results are strtof's bit
// for bit; the exceptions are written in number_reader.cpp.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace lb_numbers {

// The white space that strtof skips in the "C" locale, without the line feed: what may lie before
// a number that still ends on its own line (space, \t, \v, \f, \r).
constexpr bool is_space_in_line(char c) {
    return c == ' ' || c == '\t' || (c >= '\v' && c <= '\r');
}
// The passthrough text's blanks: space, tab and carriage return.
constexpr bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}
// The value of a decimal digit; 10 or more for any other character.
constexpr uint32_t digit_value(char c) {
    return static_cast<uint32_t>(static_cast<unsigned char>(c)) - uint32_t{'0'};
}
constexpr bool is_digit(char c) {
    return digit_value(c) < 10u;
}

// The handle at p: an optional sign and decimal digits, read as strtoull(p, &end, 10) reads them
// when p is not white space: a minus sign negates the value modulo 2^64, a value beyond 2^64 - 1
// reads as 2^64 - 1 (and is not negated). Returns the end, or nullptr when no digit follows the
// sign. The text after the digits is not read: a line feed or the NUL ends them where nothing
// else does.
[[nodiscard]] const char *read_handle(const char *p, uint64_t *value);

// Reads the coordinates of one line from p on, as successive strtof calls read them while each
// number ends inside the line: at most `capacity` numbers into xy, stopping at the first text
// that is not a number. The line ends at line_end (its line feed or NUL). Returns the count.
[[nodiscard]] int read_coordinates(const char *p, const char *line_end, float *xy, int capacity);

} // namespace lb_numbers

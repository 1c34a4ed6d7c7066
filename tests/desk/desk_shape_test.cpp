// Passthrough shapes: the line syntax of lb_shape_for, the polygon test and the click verdict.
#ifdef _WIN32
#include <windows.h>
#endif

#include "desk_oracle.h"
#include "lb_desk.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

constexpr float sentinel = 777.25f;

desk_shape fresh_shape() {
    desk_shape s;
    s.kind = 99;
    s.points = 99;
    for (float &v : s.xy) {
        v = sentinel;
    }
    return s;
}

uint32_t bits(float f) {
    uint32_t u = 0;
    std::memcpy(&u, &f, sizeof(u));
    return u;
}

// ---- lb_shape_for: the lines of window 394 -----------------------------------------------------

constexpr float inf_f = std::numeric_limits<float>::infinity();

struct shape_case {
    const char *text;
    int kind;
    int points;
    int stored;  // numbers stored in xy
    float xy[8]; // their first values
};

constexpr shape_case shape_cases[] = {
    {"394 poly 0 0 10 0 10 10\r\n", SHAPE_POLY, 3, 6, {0, 0, 10, 0, 10, 10}},
    {"394 poly 0 0 10 0 10\n", SHAPE_PASS, 2, 5, {0, 0, 10, 0, 10}},
    {"394 poly\n", SHAPE_PASS, 0, 0, {}},
    {"394 poly", SHAPE_PASS, 0, 0, {}},
    {"394 poly   \t\r\n", SHAPE_PASS, 0, 0, {}},
    {"394 polygon 0 0 10 0 10 10\n", SHAPE_PASS, 0, 0, {}},
    {"394 poly1 2 3 4 5 6\n", SHAPE_POLY, 3, 6, {1, 2, 3, 4, 5, 6}},
    {"394poly1 2 3 4 5 6", SHAPE_POLY, 3, 6, {1, 2, 3, 4, 5, 6}},
    {"394 poly 0,0,10,0,10,10\n", SHAPE_PASS, 0, 1, {0}},
    {"394 poly 0 0 10 0 10 10 7\n", SHAPE_POLY, 3, 7, {0, 0, 10, 0, 10, 10, 7}},
    {"394 poly 0 0 10 0 10 10 x 5 5\n", SHAPE_POLY, 3, 6, {0, 0, 10, 0, 10, 10}},
    {"394 poly 1e1 0 1.5e1 .5 -3 4\n", SHAPE_POLY, 3, 6, {10, 0, 15, 0.5f, -3, 4}},
    {"394 poly +1 -2 3. 4.25 5e0 6E+0\n", SHAPE_POLY, 3, 6, {1, -2, 3, 4.25f, 5, 6}},
    {"394 poly 1 2 3 4 5 6x7 8", SHAPE_POLY, 3, 6, {1, 2, 3, 4, 5, 6}},
    {"394 poly 1 2 3 4 5 6\n7 8\n", SHAPE_POLY, 3, 6, {1, 2, 3, 4, 5, 6}},
    {"394 poly 1 2 3 4 5 6 \r\n", SHAPE_POLY, 3, 6, {1, 2, 3, 4, 5, 6}},
    {"394 poly\t1\t2\r3\r4 5 6", SHAPE_POLY, 3, 6, {1, 2, 3, 4, 5, 6}},
    // vertical tab and form feed are not blanks, but strtof skips them itself
    {"394 poly 1 2\v3 4\f5 6", SHAPE_POLY, 3, 6, {1, 2, 3, 4, 5, 6}},
    // ... and the line feed too, which would take the number onto the next line
    {"394 poly 1 2 3 4 5 \v\n6 7", SHAPE_PASS, 2, 5, {1, 2, 3, 4, 5}},
    {"394 poly 1 2 3 4 5 6\t\f\n7 8", SHAPE_POLY, 3, 6, {1, 2, 3, 4, 5, 6}},
    {"394 poly\v\n1 2 3 4 5 6", SHAPE_PASS, 0, 0, {}},
    // an exponent without digits is not part of the number
    {"394 poly 1e 2 3 4 5 6", SHAPE_PASS, 0, 1, {1}},
    {"394 poly 1 2 3 4 5 6e", SHAPE_POLY, 3, 6, {1, 2, 3, 4, 5, 6}},
    {"394 poly 1 2 3 4 5 6e+", SHAPE_POLY, 3, 6, {1, 2, 3, 4, 5, 6}},
    {"394 poly 1 2 3 4 5 .", SHAPE_PASS, 2, 5, {1, 2, 3, 4, 5}},
    {"394 poly - 2 3 4 5 6", SHAPE_PASS, 0, 0, {}},
    // "infinit" is "inf" and the letters "init", which end the list, also at the line's end
    {"394 poly 1 2 3 4 5 infinit\n6 7", SHAPE_POLY, 3, 6, {1, 2, 3, 4, 5, inf_f}},
    {"394 poly 1 2 3 4 5 infinit", SHAPE_POLY, 3, 6, {1, 2, 3, 4, 5, inf_f}},
    {"394 poly 1 2 3 4 5 -INFINIT\r\n6", SHAPE_POLY, 3, 6, {1, 2, 3, 4, 5, -inf_f}},
    // the hexadecimal floating form, infinity and NaN
    {"394 poly 0x1p3 0x.8 -0x1.8p1 0X10 0x1P-2 0xAp0",
     SHAPE_POLY,
     3,
     6,
     {8, 0.5f, -3, 16, 0.25f, 10}},
    {"394 poly 0x 1 2 3 4 5", SHAPE_PASS, 0, 1, {0}}, // strtof reads 0, then x ends the list
    // out of range, far from the exponent's own value: the leading zeros and the hex places count
    {"394 poly 0.00000000000000000000000000000000000000000000000000"
     "1e5 1 2 3 4 5",
     SHAPE_POLY,
     3,
     6,
     {0, 1, 2, 3, 4, 5}}, // 1e-46: below half the least subnormal
    {"394 poly 0x11111111111111111111111111111111111111111111111111"
     "p-60 1 2 3 4 5",
     SHAPE_POLY,
     3,
     6,
     {inf_f, 1, 2, 3, 4, 5}}, // about 2^136
    // the word
    {"394pass\n", SHAPE_PASS, 0, 0, {}},
    {"394 passive\n", SHAPE_PASS, 0, 0, {}},
    {"+394 pass\n", SHAPE_PASS, 0, 0, {}},
    {"0394 pass\n", SHAPE_PASS, 0, 0, {}},
    {"000000000000000000000394 pass\n", SHAPE_PASS, 0, 0, {}},
    {" \t 394 pass\n", SHAPE_PASS, 0, 0, {}},
    {"\r394\t\tpass", SHAPE_PASS, 0, 0, {}},
    {"\v\f394 pass", SHAPE_PASS, 0, 0, {}}, // strtoull's own white space
    {"394\vpass", SHAPE_NONE, 0, 0, {}},    // but only blanks after the number
    {"394 catchall\n", SHAPE_CATCH, 0, 0, {}},
    {"394 catch", SHAPE_CATCH, 0, 0, {}},
    {"394 catc\n", SHAPE_NONE, 0, 0, {}},
    {"394 catc", SHAPE_NONE, 0, 0, {}},
    {"394 pas\n394 pass\n", SHAPE_NONE, 0, 0, {}},
    {"394\n394 pass\n", SHAPE_NONE, 0, 0, {}},
    {"394", SHAPE_NONE, 0, 0, {}},
    {"394 hello\n", SHAPE_NONE, 0, 0, {}},
    {"394 Pass\n", SHAPE_NONE, 0, 0, {}},
    {"394 POLY 1 2 3 4 5 6\n", SHAPE_NONE, 0, 0, {}},
    {"394 p\n", SHAPE_NONE, 0, 0, {}},
    {"394.5 pass\n", SHAPE_NONE, 0, 0, {}},
    {"394,pass\n", SHAPE_NONE, 0, 0, {}},
    // the lines before the window's own
    {"\n394 poly 0 0 10 0 10 10\n", SHAPE_POLY, 3, 6, {0, 0, 10, 0, 10, 10}},
    {"   \t\r\n394 poly 0 0 10 0 10 10\n", SHAPE_POLY, 3, 6, {0, 0, 10, 0, 10, 10}},
    {"# 394 pass\n394 catch\n", SHAPE_CATCH, 0, 0, {}},
    {"3940 pass\n", SHAPE_NONE, 0, 0, {}},
    {"39 pass\n", SHAPE_NONE, 0, 0, {}},
    {"-394 pass\n", SHAPE_NONE, 0, 0, {}},
    {"517 pass\n620 catch\n394 poly 1 2 3 4 5 6", SHAPE_POLY, 3, 6, {1, 2, 3, 4, 5, 6}},
    {"517 pass\n620 catch\n394 catch", SHAPE_CATCH, 0, 0, {}},
    {"517 pass\n\n\n394 catch\n\n", SHAPE_CATCH, 0, 0, {}},
    {"517 pass\n", SHAPE_NONE, 0, 0, {}},
    {"517 pass\n\n", SHAPE_NONE, 0, 0, {}},
    {"517 394 pass\n", SHAPE_NONE, 0, 0, {}}, // only the first number of a line counts
    {"\v\n394 pass", SHAPE_PASS, 0, 0, {}},   // a number after the line feed is on the next line
    {"  \v\n  394 catch", SHAPE_CATCH, 0, 0, {}},
    {"394 pass 394 catch", SHAPE_PASS, 0, 0, {}},
    {"394 catch\r\n394 pass\r\n", SHAPE_CATCH, 0, 0, {}},
    {"", SHAPE_NONE, 0, 0, {}},
    {"\n", SHAPE_NONE, 0, 0, {}},
};

class ShapeForTest : public testing::TestWithParam<shape_case> {};
TEST_P(ShapeForTest, Reads) {
    const shape_case &c = GetParam();
    desk_shape s = fresh_shape();
    EXPECT_EQ(c.kind, lb_shape_for(c.text, 394, &s)) << c.text;
    EXPECT_EQ(c.kind, s.kind);
    EXPECT_EQ(c.points, s.points);
    for (int i = 0; i < c.stored; ++i) {
        EXPECT_EQ(bits(c.xy[i]), bits(s.xy[i])) << "xy[" << i << "] is " << s.xy[i];
    }
    // the entries beyond the stored numbers are left as they were
    for (int i = c.stored; i < LB_SHAPE_CAPACITY; ++i) {
        ASSERT_EQ(bits(sentinel), bits(s.xy[i])) << "xy[" << i << "]";
    }
}
INSTANTIATE_TEST_SUITE_P(Table, ShapeForTest, testing::ValuesIn(shape_cases));

TEST(ShapeFor, TheExampleText) {
    const char *text = "394 poly 10 10 200 10 200 120 10 120\n517 pass\n620 catch\n";
    desk_shape s = fresh_shape();
    EXPECT_EQ(SHAPE_POLY, lb_shape_for(text, 394, &s));
    EXPECT_EQ(4, s.points);
    const float xy[8] = {10, 10, 200, 10, 200, 120, 10, 120};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(xy[i], s.xy[i]);
    }
    EXPECT_EQ(SHAPE_PASS, lb_shape_for(text, 517, &s));
    EXPECT_EQ(SHAPE_CATCH, lb_shape_for(text, 620, &s));
    EXPECT_EQ(SHAPE_NONE, lb_shape_for(text, 999, &s));
    EXPECT_EQ(0, s.points);
}

TEST(ShapeFor, NothingToReadStillClears) {
    struct {
        const char *text;
        uint64_t handle;
    } const cases[] = {
        {nullptr, 394}, {"", 394}, {"394 pass", 0}, {"0 pass", 0}, {"-0 catch", 0},
    };
    for (const auto &c : cases) {
        desk_shape s = fresh_shape();
        EXPECT_EQ(SHAPE_NONE, lb_shape_for(c.text, static_cast<uintptr_t>(c.handle), &s));
        EXPECT_EQ(SHAPE_NONE, s.kind);
        EXPECT_EQ(0, s.points);
        EXPECT_EQ(bits(sentinel), bits(s.xy[0]));
    }
}

TEST(ShapeFor, HandlesInAllSixtyFourBits) {
    struct {
        const char *text;
        uint64_t handle;
        int kind;
    } const cases[] = {
        {"18446744073709551615 pass", UINT64_MAX, SHAPE_PASS},
        {"99999999999999999999 catch", UINT64_MAX, SHAPE_CATCH}, // saturates
        {"-99999999999999999999 catch", UINT64_MAX, SHAPE_CATCH},
        {"-1 pass", UINT64_MAX, SHAPE_PASS},
        {"-394 pass", UINT64_MAX - 393, SHAPE_PASS},
        {"18446744073709551614 pass", UINT64_MAX, SHAPE_NONE},
        {"4294967690 pass", 4294967690u, SHAPE_PASS},
        {"4294967690 pass", 394, SHAPE_NONE}, // 2^32 + 394: no 32-bit truncation
        {"394 pass", 4294967690u, SHAPE_NONE},
        {"9223372036854775808 catch", uint64_t{1} << 63, SHAPE_CATCH},
        {"140737488355327 pass\n140737488355328 catch", 140737488355328u, SHAPE_CATCH},
    };
    for (const auto &c : cases) {
        desk_shape s = fresh_shape();
        EXPECT_EQ(c.kind, lb_shape_for(c.text, static_cast<uintptr_t>(c.handle), &s)) << c.text;
    }
}

TEST(ShapeFor, StoresAtMost1024Numbers) {
    std::string text = "517 pass\n394 poly";
    for (int i = 0; i < 1030; ++i) {
        text += ' ';
        text += std::to_string(i);
    }
    text += "\n620 catch\n";
    desk_shape s = fresh_shape();
    EXPECT_EQ(SHAPE_POLY, lb_shape_for(text.c_str(), 394, &s));
    EXPECT_EQ(512, s.points);
    for (int i = 0; i < LB_SHAPE_CAPACITY; ++i) {
        ASSERT_EQ(static_cast<float>(i), s.xy[i]);
    }
    // exactly 1024 numbers, and one fewer
    for (const int n : {1024, 1023}) {
        std::string line = "394 poly";
        for (int i = 0; i < n; ++i) {
            line += " 1.5";
        }
        s = fresh_shape();
        EXPECT_EQ(SHAPE_POLY, lb_shape_for(line.c_str(), 394, &s));
        EXPECT_EQ(n / 2, s.points);
        EXPECT_EQ(1.5f, s.xy[n - 1]);
    }
}

TEST(ShapeFor, ReusedRecordKeepsOldNumbersBeyondNewOnes) {
    desk_shape s = fresh_shape();
    ASSERT_EQ(SHAPE_POLY, lb_shape_for("394 poly 1 2 3 4 5 6 7 8", 394, &s));
    ASSERT_EQ(SHAPE_POLY, lb_shape_for("394 poly 9 9 9 9 9 9", 394, &s));
    EXPECT_EQ(3, s.points);
    EXPECT_EQ(7.0f, s.xy[6]);
    EXPECT_EQ(8.0f, s.xy[7]);
    ASSERT_EQ(SHAPE_CATCH, lb_shape_for("394 catch", 394, &s));
    EXPECT_EQ(0, s.points);
    EXPECT_EQ(9.0f, s.xy[0]);
}

// ---- number conversion: the same bits as strtof ----------------------------------------------

// Each number is read as the first coordinate of a polygon line and compared, bit for bit, with
// what strtof makes of it on this platform (as C defines it: see desk_oracle::strtof_c).
constexpr const char *float_forms[] = {
    "0",
    "-0",
    "+0",
    "0.0",
    "-0.0",
    ".0",
    "0.",
    "00000",
    "0e0",
    "0e99999999999",
    "-0e-999",
    "1",
    "-1",
    "10",
    "123",
    "123.456",
    "-123.456",
    "0.1",
    "0.2",
    "0.3",
    "1.5",
    ".5",
    "5.",
    "1e1",
    "1.5e1",
    "1E+1",
    "1e-1",
    "12345e-3",
    "3.14159265358979",
    "2.718281828",
    // the exact single-precision boundary of plain conversions
    "16777216",
    "16777217",
    "16777215",
    "16777218",
    "33554431",
    "16777216e10",
    "16777217e10",
    "1e10",
    "1e11",
    "1e-10",
    "1e-11",
    "16777216e-10",
    "9999999e10",
    "9999999e-10",
    "1.6777216",
    "0.0000000001",
    "0.00000000001",
    "1677721.6",
    "167772.17",
    "8388608.5",
    "8388609.5",
    // long digit strings
    "123456789012345678901234567890",
    "0.123456789012345678901234567890",
    "1.00000000000000000000000000001",
    "0.999999999999999999999999999999",
    "000000000000000000000000000000001",
    "0.000000000000000000000000000000000000000000001",
    "1000000000000000000000",
    "18446744073709551616",
    "340282346638528859811704183484516925440",
    "340282356779733661637539395458142568448",
    // halfway cases of single precision (round to even)
    "16777217.0",
    "16777219",
    "16777218.999999999",
    "8388608.5000000001",
    "0.5000000000000001",
    "1.00000005960464477539062",
    // a midpoint, then a non-zero digit far beyond the digits a midpoint can have: rounds up
    "1.000000059604644775390625000000000000000000000000000000000000000000000000000000000000000000"
    "0000000000000000000000000000000000000000000000000000000000000000000000000000000000001",
    "1.000000059604644775390625000000000000000000000000000000000000000000000000000000000000000000"
    "0000000000000000000000000000000000000000000000000000000000000000000000000000000000000",
    // the same in the digits before the point: 16777217 + 10^-122 rounds up to 16777218
    "1677721700000000000000000000000000000000000000000000000000000000000000000000000000000000"
    "000000000000000000000000000000000000000001e-122",
    "-0.00000000000000000000000000000000000000000000070064923216240861318701750585587677000000000"
    "000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000001",
    // a midpoint, then a dropped tail of a non-zero digit and zeros: rounds up, however many
    // zeros follow the non-zero digit
    "1.000000059604644775390625000000000000000000000000000000000000000000000000000000000000000000"
    "0000000000000000000000000000000000000000000000000000000000000000000000000000000000001000",
    "1677721700000000000000000000000000000000000000000000000000000000000000000000000000000000"
    "00000000000000000000000000000000000000000010000000e-130",
    "-1.00000005960464477539062500000000000000000000000000000000000000000000000000000000000000"
    "000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
    "000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
    "000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
    "000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
    "000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
    "000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
    "000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
    "000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
    "00000000000000000000000000000000000000000000000000000000000000000000000000000000000000000002"
    "00000000000000",
    "1.000000059604644775390625",
    "1.0000000596046447753906251",
    // range ends: overflow, the largest, the smallest normal and subnormal, underflow
    "3.4028235e38",
    "3.4028234e38",
    "3.40282357e38",
    "3.4028236e38",
    "1e39",
    "-1e39",
    "1e38",
    "1.17549435e-38",
    "1.1754942e-38",
    "1.4e-45",
    "1.401298464324817e-45",
    "7e-46",
    "7.1e-46",
    "1e-46",
    "1e-50",
    "-1e-50",
    "2.5e-45",
    "1e-40",
    "1e-39",
    "1e300",
    "1e-300",
    "1e99999999999",
    // the hexadecimal floating form
    "0x1p0",
    "0x1P-2",
    "0x.8",
    "0x1.8p1",
    "-0x1.8p1",
    "0xAp0",
    "0x10",
    "0XFF",
    "0x1.fffffep127",
    "0x1p128",
    "0x1p-149",
    "0x1p-150",
    "0x1.000001p0",
    "0x1.0000018p0",
    "0x1.00000100000000000000000000000001p0", // a midpoint, then a non-zero digit: rounds up
    "0x1.00000100000000000000000000000000p0", // the midpoint itself: to even
    "0x10000010000000000000000000000000001p-136",
    "0x1.fffffffp0",
    "0x",
    "0xg",
    "0x.p1",
    "0x1p",
    "0x1p+",
    "0x1.p1",
    "0xA.",
    "0x1P+3",
    "0x.8P-1",
    "0x1p+-12", // one sign only: the number is 0x1
    "0x1.8p+-1",
    "0x1p-+12",
    "0x1p--12",
    "-0x0p0",
    // infinity and NaN forms
    "inf",
    "INF",
    "-inf",
    "+Inf",
    "infinity",
    "INFINITY",
    "-Infinity",
    "infinit",
    "infx",
    "in",
    "nan",
    "NAN",
    "-nan",
    "+NaN",
    "na",
    // what ends a number
    "1e",
    "1e+",
    "1e-",
    "1e+-1",
    "1ex",
    "1.e1",
    ".e1",
    ".",
    "-.",
    "+",
    "-",
    "1.2.3",
    "1..2",
    "1e1e1",
    "1e+1+1",
    "12abc",
    "1,5",
    "1_000",
    "--1",
    "+-1",
    "- 1",
};

class FloatFormTest : public testing::TestWithParam<const char *> {};
TEST_P(FloatFormTest, SameBitsAsStrtof) {
    const std::string form = GetParam();
    char *end = nullptr;
    const float expected = desk_oracle::strtof_c(form.c_str(), &end);
    const size_t used = static_cast<size_t>(end - form.c_str());
    // the form, then five more numbers so that a converted form makes a polygon
    std::string text = "394 poly ";
    text += form;
    text += " 9 9 9 9 9";
    desk_shape s = fresh_shape();
    lb_shape_for(text.c_str(), 394, &s);
    if (used == 0) {
        EXPECT_EQ(SHAPE_PASS, s.kind) << "nothing is converted from " << form;
        EXPECT_EQ(0, s.points);
        EXPECT_EQ(bits(sentinel), bits(s.xy[0]));
    } else if (used == form.size()) {
        EXPECT_EQ(SHAPE_POLY, s.kind) << form;
        EXPECT_EQ(bits(expected), bits(s.xy[0]))
            << form << " gives " << s.xy[0] << ", strtof " << expected;
        EXPECT_EQ(9.0f, s.xy[5]);
    } else {
        // strtof stops inside the form; what follows may be read as further numbers
        EXPECT_EQ(bits(expected), bits(s.xy[0])) << form;
    }
}
INSTANTIATE_TEST_SUITE_P(Table, FloatFormTest, testing::ValuesIn(float_forms));

// The shape of window 394 read from "394 poly <form> 1 2 3 4 5".
desk_shape first_of_six(const char *form) {
    desk_shape s = fresh_shape();
    lb_shape_for((std::string("394 poly ") + form + " 1 2 3 4 5").c_str(), 394, &s);
    return s;
}

// Hexadecimal numbers of subnormal value, correctly rounded (to nearest, ties to even), as C
// requires of strtof. The GNU C library's strtof (2.36) and mingw-w64's give other bits for some:
// `runtime_may_differ` marks those where one of them was seen to.
struct subnormal_case {
    const char *form;
    uint32_t bits;
    bool runtime_may_differ;
};

constexpr subnormal_case subnormal_cases[] = {
    {"0x1.000001p-150", 0x00000001u, true},   // just above half the least subnormal: both give 0
    {"-0x1.000001p-150", 0x80000001u, true},  // the same, negative
    {"0x300f00a0p-157", 0x00300F01u, true},   // 0x300f00.a0 units rounds up, not down
    {"0x1a.0003b00p-131", 0x0068000Fu, true}, // likewise
    {"0x1.00000000000000001p-150", 0x00000001u, true}, // the bit beyond 64 still counts
    {"0x1p-150", 0x00000000u, false},                  // exactly half: to even, zero
    {"0x3p-150", 0x00000002u, false},                  // one and a half units: to even, two
    {"0x1p-149", 0x00000001u, false},
    {"0x1.fffffcp-127", 0x007FFFFFu, false}, // the largest subnormal
    {"0x0.000002p-126", 0x00000001u, false},
};

class SubnormalHexTest : public testing::TestWithParam<subnormal_case> {};
TEST_P(SubnormalHexTest, IsCorrectlyRounded) {
    const subnormal_case &c = GetParam();
    const desk_shape s = first_of_six(c.form);
    EXPECT_EQ(SHAPE_POLY, s.kind) << c.form;
    EXPECT_EQ(c.bits, bits(s.xy[0])) << c.form;
    char *end = nullptr;
    EXPECT_EQ(c.bits, bits(desk_oracle::strtof_c(c.form, &end))) << c.form;
    EXPECT_EQ('\0', *end) << c.form;
    if (!c.runtime_may_differ) {
        EXPECT_EQ(c.bits, bits(std::strtof(c.form, nullptr))) << c.form;
    }
}
INSTANTIATE_TEST_SUITE_P(Table, SubnormalHexTest, testing::ValuesIn(subnormal_cases));

// NaN with an n-char sequence: the payload is the sequence read as by strtoull with base 0, its
// low 22 bits under the quiet bit (the GNU C library's rule, checked against its strtof where it is
// the runtime); a sequence that is not closed by ')' leaves just "nan" converted.
struct nan_case {
    const char *form;
    uint32_t bits;
    bool whole; // the whole form is the number
};

constexpr nan_case nan_cases[] = {
    {"nan", 0x7FC00000u, true},
    {"-nan", 0xFFC00000u, true},
    {"nan()", 0x7FC00000u, true},
    {"nan(123)", 0x7FC0007Bu, true},
    {"nan(0x10)", 0x7FC00010u, true},
    {"NaN(0X1f)", 0x7FC0001Fu, true},
    {"nan(010)", 0x7FC00008u, true},
    {"nan(089)", 0x7FC00000u, true},
    {"nan(0x)", 0x7FC00000u, true},
    {"nan(abc)", 0x7FC00000u, true},
    {"nan(12a)", 0x7FC00000u, true},
    {"nan(abc_DEF)", 0x7FC00000u, true},
    {"nan(_)", 0x7FC00000u, true},
    {"nan(0)", 0x7FC00000u, true},
    {"nan(99999999999)", 0x7FF6E7FFu, true},
    {"nan(4194303)", 0x7FFFFFFFu, true},
    {"nan(4194304)", 0x7FC00000u, true},
    {"nan(0x3fffff)", 0x7FFFFFFFu, true},
    {"nan(99999999999999999999999)", 0x7FFFFFFFu, true},
    {"-nan(5)", 0xFFC00005u, true},
    {"+NAN(7)", 0x7FC00007u, true},
    {"nan(", 0x7FC00000u, false},
    {"nan(1 2)", 0x7FC00000u, false},
    {"nan( 9 9)", 0x7FC00000u, false},
    {"nan(\n9)", 0x7FC00000u, false},
    {"nan(\n9)\n", 0x7FC00000u, false},
    {"nan(-5)", 0x7FC00000u, false},
    {"nan(1.5)", 0x7FC00000u, false},
};

class NanFormTest : public testing::TestWithParam<nan_case> {};
TEST_P(NanFormTest, Payload) {
    const nan_case &c = GetParam();
    const desk_shape s = first_of_six(c.form);
    EXPECT_EQ(c.bits, bits(s.xy[0])) << c.form;
    EXPECT_EQ(c.whole ? SHAPE_POLY : SHAPE_PASS, s.kind) << c.form;
#ifdef __GLIBC__
    char *end = nullptr;
    const float f = std::strtof(c.form, &end);
    EXPECT_EQ(c.bits, bits(f)) << c.form;
    EXPECT_EQ(c.whole, *end == '\0') << c.form;
#endif
}
INSTANTIATE_TEST_SUITE_P(Table, NanFormTest, testing::ValuesIn(nan_cases));

TEST(FloatForms, NamedValues) {
    desk_shape s = fresh_shape();
    ASSERT_EQ(SHAPE_POLY, lb_shape_for("394 poly inf -INFINITY nan 1e39 -0 0x1p-149", 394, &s));
    EXPECT_TRUE(std::isinf(s.xy[0]) && s.xy[0] > 0);
    EXPECT_TRUE(std::isinf(s.xy[1]) && s.xy[1] < 0);
    EXPECT_TRUE(std::isnan(s.xy[2]));
    EXPECT_TRUE(std::isinf(s.xy[3]));
    EXPECT_TRUE(s.xy[4] == 0.0f && std::signbit(s.xy[4]));
    EXPECT_EQ(std::numeric_limits<float>::denorm_min(), s.xy[5]);
}

// ---- lb_point_in_polygon and lb_passes --------------------------------------------------------

desk_shape shape_from(const char *line) {
    desk_shape s = fresh_shape();
    lb_shape_for(line, 394, &s);
    return s;
}

// The polygons of the pixel table, with their number of points.
constexpr const char *rectangle = "394 poly 10 10 200 10 200 120 10 120";
// Fractional corners: the pixel's centre, not its corner, is tested.
constexpr const char *fractions = "394 poly 10.25 10.25 20 10.25 20 20 10.25 20";
// A U: two arms of rows 10 to 29 on a base of rows 0 to 9, the notch between x 10 and 19.
constexpr const char *u_shape = "394 poly 0 0 30 0 30 30 20 30 20 10 10 10 10 30 0 30";

TEST(PixelPolygons, AreReadWhole) {
    EXPECT_EQ(4, shape_from(rectangle).points);
    EXPECT_EQ(4, shape_from(fractions).points);
    EXPECT_EQ(8, shape_from(u_shape).points);
}

struct pixel_case {
    const char *polygon; // a passthrough line for window 394
    int x;               // the client pixel
    int y;
    int passes; // expected lb_passes for a desk window
};

constexpr pixel_case pixel_cases[] = {
    {rectangle, 10, 10, 0},
    {rectangle, 50, 50, 0},
    {rectangle, 199, 119, 0},
    {rectangle, 10, 119, 0},
    {rectangle, 199, 10, 0},
    {rectangle, 100, 60, 0},
    {rectangle, 9, 10, 1},
    {rectangle, 10, 9, 1},
    {rectangle, 200, 119, 1},
    {rectangle, 199, 120, 1},
    {rectangle, 5, 5, 1},
    {rectangle, 0, 0, 1},
    {rectangle, -1, -1, 1},
    {rectangle, 200, 120, 1},
    {rectangle, 9, 119, 1},
    {rectangle, 10, 120, 1},
    {rectangle, -2147483647 - 1, 50, 1},
    {rectangle, 2147483647, 50, 1},
    {fractions, 10, 15, 0}, // centre 10.5 is right of 10.25
    {fractions, 15, 10, 0}, // centre 10.5 is below 10.25
    {fractions, 9, 15, 1},
    {fractions, 15, 9, 1},
    {fractions, 19, 19, 0},
    {fractions, 20, 15, 1},
    {fractions, 15, 20, 1},
    {u_shape, 5, 20, 0},  // the left arm
    {u_shape, 25, 20, 0}, // the right arm
    {u_shape, 15, 5, 0},  // the base
    {u_shape, 15, 20, 1}, // the notch
    {u_shape, 15, 10, 1}, // the base is caught on rows 0 to 9
    {u_shape, 15, 9, 0},
    {u_shape, 10, 20, 1},
    {u_shape, 19, 20, 1},
    {u_shape, 9, 20, 0},
    {u_shape, 20, 20, 0},
    {u_shape, 15, 29, 1},
    {u_shape, 5, 29, 0},
    {u_shape, 5, 30, 1},
    {u_shape, 30, 5, 1},
    {u_shape, -1, 5, 1},
};

class PixelTest : public testing::TestWithParam<pixel_case> {};
TEST_P(PixelTest, CatchesInsideThePolygon) {
    const pixel_case &c = GetParam();
    const desk_shape s = shape_from(c.polygon);
    ASSERT_EQ(SHAPE_POLY, s.kind);
    EXPECT_EQ(c.passes, lb_passes(KIND_DESK, &s, c.x, c.y))
        << c.polygon << " at " << c.x << "," << c.y;
    EXPECT_EQ(1, lb_passes(KIND_OVERLAY, &s, c.x, c.y)) << "the overlay lets every click through";
}
INSTANTIATE_TEST_SUITE_P(Table, PixelTest, testing::ValuesIn(pixel_cases));

TEST(PointInPolygon, Rules) {
    const float square[] = {0, 0, 10, 0, 10, 10, 0, 10};
    EXPECT_EQ(1, lb_point_in_polygon(square, 4, 5, 5));
    EXPECT_EQ(0, lb_point_in_polygon(square, 0, 5, 5));
    EXPECT_EQ(0, lb_point_in_polygon(square, -1, 5, 5));
    EXPECT_EQ(0, lb_point_in_polygon(square, INT32_MIN, 5, 5));
    // edges: strict comparisons; the left and bottom edges are inside, the right and top are not
    EXPECT_EQ(1, lb_point_in_polygon(square, 4, 0, 0));
    EXPECT_EQ(0, lb_point_in_polygon(square, 4, 10, 5));
    EXPECT_EQ(0, lb_point_in_polygon(square, 4, 5, 10));
    // one or two points enclose nothing
    EXPECT_EQ(0, lb_point_in_polygon(square, 1, 0, 0));
    EXPECT_EQ(0, lb_point_in_polygon(square, 2, 5, 0));
    // the even-odd rule: the centre of a pentagram is outside, its tips inside
    const float star[] = {100, 0, 159, 181, 5, 69, 195, 69, 41, 181};
    EXPECT_EQ(0, lb_point_in_polygon(star, 5, 100, 100));
    EXPECT_EQ(1, lb_point_in_polygon(star, 5, 100, 20));
    EXPECT_EQ(1, lb_point_in_polygon(star, 5, 20, 72));
    // a bow tie
    const float bow[] = {0, 0, 10, 10, 10, 0, 0, 10};
    EXPECT_EQ(1, lb_point_in_polygon(bow, 4, 2, 5));
    EXPECT_EQ(1, lb_point_in_polygon(bow, 4, 8, 5));
    EXPECT_EQ(0, lb_point_in_polygon(bow, 4, 5, 2));
}

TEST(PointInPolygon, NaNNeverFlips) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float square[] = {0, 0, 10, 0, 10, 10, 0, 10};
    EXPECT_EQ(0, lb_point_in_polygon(square, 4, nan, 5));
    EXPECT_EQ(0, lb_point_in_polygon(square, 4, 5, nan));
    const float all_nan[] = {nan, nan, nan, nan, nan, nan};
    EXPECT_EQ(0, lb_point_in_polygon(all_nan, 3, 0, 0));
    // a NaN x on the right edge removes that edge's flip: (5, 5) is no longer inside
    const float broken[] = {0, 0, 10, 0, nan, 10, 0, 10};
    EXPECT_EQ(0, lb_point_in_polygon(broken, 4, 5, 5));
    // a NaN on the left edge removes only that edge's flip: (5, 2) still meets the right edge
    const float left_broken[] = {0, 0, 10, 0, 10, 10, nan, 10};
    EXPECT_EQ(1, lb_point_in_polygon(left_broken, 4, 5, 2));
}

TEST(PointInPolygon, VertexOnThePointsRow) {
    // The edge that ends on the point's row at (100, 50) counts once, through the half-open
    // (y > row) test: points left of the far edge are inside, the vertex itself is not.
    const float tri[] = {0, 0, 100, 50, 0, 100};
    EXPECT_EQ(1, lb_point_in_polygon(tri, 3, 1, 50));
    EXPECT_EQ(0, lb_point_in_polygon(tri, 3, 100, 50));
    EXPECT_EQ(1, lb_point_in_polygon(tri, 3, 99.9f, 50));
    EXPECT_EQ(0, lb_point_in_polygon(tri, 3, -0.0001f, 50));
}

TEST(Passes, KindsAndShapes) {
    desk_shape s = fresh_shape();
    struct {
        int shape_kind;
        int desk;  // lb_passes for KIND_DESK
        int plain; // for KIND_PLAIN
    } const cases[] = {
        {SHAPE_NONE, 0, 0}, {SHAPE_PASS, 1, 1}, {SHAPE_CATCH, 0, 0}, {4, 0, 0}, {-1, 0, 0},
    };
    for (const auto &c : cases) {
        s.kind = c.shape_kind;
        s.points = 4;
        for (const int xy : {-5, 0, 5, 100000}) {
            EXPECT_EQ(c.desk, lb_passes(KIND_DESK, &s, xy, xy)) << c.shape_kind;
            EXPECT_EQ(c.plain, lb_passes(KIND_PLAIN, &s, xy, xy)) << c.shape_kind;
            EXPECT_EQ(1, lb_passes(KIND_OVERLAY, &s, xy, xy)) << c.shape_kind;
        }
    }
    // a polygon of no points lets everything through
    s.kind = SHAPE_POLY;
    s.points = 0;
    EXPECT_EQ(1, lb_passes(KIND_DESK, &s, 0, 0));
}

} // namespace

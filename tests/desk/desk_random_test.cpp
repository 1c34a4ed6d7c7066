// lb_shape_for and lb_listed against the plain strtoull/strtof models on many generated texts, and
// the coordinate conversion against strtof on many generated numbers. The generator is seeded, so
// every run sees the same inputs.
#include "desk_oracle.h"
#include "desk_text_maker.h"
#include "lb_desk.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using desk_random::text_maker;

void expect_same_shape(const std::string &text, uint64_t handle) {
    desk_shape got;
    desk_shape want;
    std::memset(&got, 0x5A, sizeof(got));
    std::memset(&want, 0x5A, sizeof(want));
    const int got_kind = lb_shape_for(text.c_str(), static_cast<uintptr_t>(handle), &got);
    const int want_kind = desk_oracle::shape_for(text.c_str(), handle, &want);
    ASSERT_EQ(want_kind, got_kind) << "handle " << handle << " text [" << text << "]";
    ASSERT_EQ(want.kind, got.kind);
    ASSERT_EQ(want.points, got.points) << "handle " << handle << " text [" << text << "]";
    ASSERT_EQ(0, std::memcmp(want.xy, got.xy, sizeof(want.xy)))
        << "handle " << handle << " text [" << text << "]";
}

TEST(DeskRandom, ShapeForMatchesStrtoullAndStrtof) {
    text_maker make(0x6c756d656e62726fu);
    for (int i = 0; i < 20000; ++i) {
        const std::string text = make.text();
        expect_same_shape(text, make.handle_value());
        expect_same_shape(text, 394);
        if (HasFatalFailure()) {
            return;
        }
    }
}

TEST(DeskRandom, ListedMatchesStrtoull) {
    text_maker make(0x6f6e2d746f70u);
    static const std::vector<const char *> pieces = {
        "394",
        "-394",
        "+394",
        "0394",
        "3940",
        "18446744073709551615",
        "99999999999999999999",
        "-1",
        "-",
        "+",
        "--",
        " ",
        "\t",
        "\n",
        "\v",
        ",",
        ";",
        "x",
        "0x",
        "[",
        "]",
        ".",
        "0",
        "-0",
        "12-34",
        "00",
        "-18446744073709551616",
    };
    for (int i = 0; i < 40000; ++i) {
        std::string list;
        for (size_t n = make.below(12); n > 0; --n) {
            list += make.below(3) == 0 ? std::to_string(make.below(100000)) : make.pick(pieces);
        }
        const uint64_t handles[] = {make.handle_value(), 394, UINT64_MAX,
                                    static_cast<uint64_t>(make.below(100000))};
        for (const uint64_t h : handles) {
            ASSERT_EQ(desk_oracle::listed(list.c_str(), h),
                      lb_listed(list.c_str(), static_cast<uintptr_t>(h)))
                << "handle " << h << " list [" << list << "]";
        }
    }
}

// The whole of num, read as the first coordinate of a polygon line, gives what `reference` gives,
// bit for bit.
void expect_read_as(const std::string &num, float (*reference)(const char *, char **)) {
    char *end = nullptr;
    const float want = reference(num.c_str(), &end);
    ASSERT_EQ(num.c_str() + num.size(), end) << num;
    static desk_shape s;
    lb_shape_for(("1 poly " + num).c_str(), 1, &s);
    ASSERT_EQ(0, std::memcmp(&want, &s.xy[0], sizeof(float)))
        << num << ": " << s.xy[0] << " against " << want;
}

// Decimal numbers of every length and exponent, read as a coordinate, against strtof bit for bit.
TEST(DeskRandom, CoordinatesMatchStrtof) {
    std::mt19937_64 rng(0x737472746f66u);
    for (int i = 0; i < 200000; ++i) {
        std::string num;
        if (rng() % 2) {
            num += '-';
        }
        const int int_digits = static_cast<int>(rng() % 12);
        const int frac_digits = static_cast<int>(rng() % 12);
        for (int d = 0; d < int_digits; ++d) {
            num += static_cast<char>('0' + rng() % 10);
        }
        if (frac_digits > 0 || rng() % 4 == 0) {
            num += '.';
            for (int d = 0; d < frac_digits; ++d) {
                num += static_cast<char>('0' + rng() % 10);
            }
        }
        if (int_digits + frac_digits == 0) {
            num += '7';
        }
        if (rng() % 3 == 0) {
            num += 'e';
            num += std::to_string(static_cast<int>(rng() % 100) - 50);
        }
        expect_read_as(num, std::strtof);
        if (HasFatalFailure()) {
            return;
        }
    }
}

// Hexadecimal numbers of up to 40 digits, sparse after the first, whose values lie about the least
// normal value and below it, where the runtimes' strtof are not always correctly rounded: against
// strtof as C defines it.
TEST(DeskRandom, HexCoordinatesMatchStrtof) {
    std::mt19937_64 rng(0x686578666cu);
    for (int i = 0; i < 200000; ++i) {
        std::string num = rng() % 2 ? "-0x" : "0x";
        const int digits = 1 + static_cast<int>(rng() % 40);
        const int point = static_cast<int>(rng() % static_cast<unsigned>(digits + 1));
        for (int d = 0; d < digits; ++d) {
            if (d == point && d != 0) {
                num += '.';
            }
            num += d != 0 && rng() % 8 != 0 ? '0' : "123456789abcdefABCDEF"[rng() % 21];
        }
        num += rng() % 2 ? 'p' : 'P';
        const int whole_digits = point == 0 ? digits : point;
        num += std::to_string(-4 * whole_digits + static_cast<int>(rng() % 50) - 165);
        expect_read_as(num, desk_oracle::strtof_c);
        if (HasFatalFailure()) {
            return;
        }
    }
}

// Every prefix of texts that end in the middle of numbers, words and line feeds, each in a heap
// buffer of exactly its size: under AddressSanitizer any read past the terminating NUL fails.
TEST(DeskRandom, EveryPrefixInAnExactBuffer) {
    const std::vector<std::string> texts = {
        "394 poly 10 10 200 10 200 120 10 120\n517 pass\n620 catch\n",
        "\v\n+0394 poly1e1 0x1.8p1 -inf nan .5 16777217 1.00000005960464477539062\r\n",
        "394 poly 1234.5 6789 12.25 0.5 99999 1e-45 1e39 0x 0x1p 1e+ 5. 7\v\n8",
        "18446744073709551615 poly 123456789012345678901234567890 0.000000000000000000001 1 2\n",
        "12-34 [394; 395] 0x7B 000394 -18446744073709551222 99999999999999999999",
        "394 catchall\n394 pass",
        "517 pass\n394\tpassive",
        "394 poly 1 2 3 4 5 infinit",
        "394 poly 1 2 3 4 5 6 infinity "
        "1.00000005960464477539062500000000000000000000000000000000000"
        "000000000000000000000000000000000000000000000000000000000000000000000010000",
    };
    for (const std::string &t : texts) {
        for (size_t len = 0; len <= t.size(); ++len) {
            std::vector<char> buf(t.begin(), t.begin() + static_cast<std::ptrdiff_t>(len));
            buf.push_back('\0');
            buf.shrink_to_fit();
            for (const uint64_t h : {uint64_t{394}, UINT64_MAX, UINT64_MAX - 393, uint64_t{12}}) {
                desk_shape got;
                desk_shape want;
                std::memset(&got, 0, sizeof(got));
                std::memset(&want, 0, sizeof(want));
                lb_shape_for(buf.data(), static_cast<uintptr_t>(h), &got);
                desk_oracle::shape_for(buf.data(), h, &want);
                ASSERT_EQ(want.kind, got.kind) << len << " of [" << t << "]";
                ASSERT_EQ(want.points, got.points) << len << " of [" << t << "]";
                ASSERT_EQ(0, std::memcmp(want.xy, got.xy, sizeof(want.xy)));
                ASSERT_EQ(desk_oracle::listed(buf.data(), h),
                          lb_listed(buf.data(), static_cast<uintptr_t>(h)));
            }
        }
    }
}

// Short plain decimals about the limits of the exact path (7 significant digits, 10 after the
// point), with leading zeros and a point anywhere, against strtof bit for bit.
TEST(DeskRandom, ShortDecimalsMatchStrtof) {
    std::mt19937_64 rng(0x73686f7274u);
    for (int significant = 1; significant <= 9; ++significant) {
        for (int zeros = 0; zeros <= 3; ++zeros) {
            for (int after_point = -1; after_point <= 12; ++after_point) {
                for (int i = 0; i < 300; ++i) {
                    std::string digits(static_cast<size_t>(zeros), '0');
                    for (int d = 0; d < significant; ++d) {
                        digits += static_cast<char>('0' + (d == 0 ? 1 + rng() % 9 : rng() % 10));
                    }
                    // after_point -1: no point; else that many digits after it (zeros added in
                    // front when the digits are fewer), "5." when 0.
                    std::string num = digits;
                    if (after_point >= 0) {
                        const size_t ap = static_cast<size_t>(after_point);
                        const std::string padded =
                            std::string(ap > digits.size() ? ap - digits.size() : 0, '0') + digits;
                        num = padded.substr(0, padded.size() - ap) + "." +
                              padded.substr(padded.size() - ap);
                    }
                    num = (rng() % 2 ? "-" : "") + num;
                    expect_read_as(num, std::strtof);
                    if (HasFatalFailure()) {
                        return;
                    }
                }
            }
        }
    }
}

// Handles found by their digits and by the other forms that read as them: after zeros, after a
// sign, negated (2^64 - h), and 2^63, which a minus sign leaves as it is.
TEST(DeskRandom, ListedEveryFormOfAHandle) {
    const uint64_t handles[] = {1,
                                394,
                                uint64_t{1} << 63,
                                (uint64_t{1} << 63) + 1,
                                UINT64_MAX - 393,
                                UINT64_MAX - 1,
                                UINT64_MAX};
    const char *const befores[] = {"", "-", "+", "0", "00", "-0", "+-", "-+", "1", "x", "--"};
    const char *const afters[] = {"", "0", ",", "-", "1", " 5"};
    for (const uint64_t h : handles) {
        const std::string forms[] = {std::to_string(h), std::to_string(0 - h),
                                     "9223372036854775808", "99999999999999999999"};
        for (const char *before : befores) {
            for (const std::string &form : forms) {
                for (const char *after : afters) {
                    const std::string list = std::string("7 ") + before + form + after;
                    ASSERT_EQ(desk_oracle::listed(list.c_str(), h),
                              lb_listed(list.c_str(), static_cast<uintptr_t>(h)))
                        << "handle " << h << " list [" << list << "]";
                }
            }
        }
    }
}

} // namespace

// lb_shape_for and lb_listed against the plain strtoull/strtof models on many generated texts, and
// the coordinate conversion against strtof on many generated numbers. The generator is seeded, so
// every run sees the same inputs.
#include "desk_oracle.h"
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

class text_maker {
  public:
    explicit text_maker(uint64_t seed) : rng_(seed) {}

    size_t below(size_t n) { return static_cast<size_t>(rng_() % n); }

    const char *pick(const std::vector<const char *> &v) { return v[below(v.size())]; }

    std::string handle() {
        static const std::vector<const char *> forms = {
            "394",
            "0394",
            "+394",
            "-394",
            "3940",
            "39",
            "18446744073709551615",
            "-1",
            "99999999999999999999",
            "18446744073709551222",
            "0",
            "-0",
            "+-394",
            "\v394",
            "\f394",
            "\v\n394",
            "394",
            "394",
        };
        if (below(4) == 0) {
            return std::to_string(rng_() >> below(64));
        }
        return pick(forms);
    }

    std::string number() {
        static const std::vector<const char *> odd = {
            "inf",
            "-infinity",
            "nan",
#ifdef __GLIBC__
            // NaN payloads: the model uses the runtime's strtof, and only the GNU C library
            // reads n-char sequences by the C grammar (NanFormTest covers every platform)
            "nan(x1)",
            "NaN(",
            "nan(0x7)",
            "nan(12)",
#endif
            "0x1p3",
            "-0x.8p-1",
            "0x",
            "1e",
            "1e+",
            ".",
            "-",
            "+.5",
            "5.",
            "1e39",
            "1e-45",
            "1e-50",
            "16777217",
            "0.1",
            "3.4028236e38",
            "0x1.fffffep127",
            "123456789012345678901",
            "1,5",
            "x",
            "#",
        };
        switch (below(6)) {
        case 0:
            return pick(odd);
        case 1:
            return std::to_string(static_cast<int>(below(4000)) - 2000);
        case 2: {
            std::string s = std::to_string(below(100000));
            s += '.';
            s += std::to_string(below(1000));
            if (below(2) == 0) {
                s += below(2) ? 'e' : 'E';
                s += std::to_string(static_cast<int>(below(90)) - 45);
            }
            return below(3) == 0 ? s.insert(0, 1, '-') : s;
        }
        case 3: {
            std::string s;
            const size_t n = 1 + below(30);
            for (size_t i = 0; i < n; ++i) {
                s += static_cast<char>('0' + below(10));
                if (i == below(n)) {
                    s += '.';
                }
            }
            return s;
        }
        case 4: {
            char buf[64];
            std::snprintf(buf, sizeof(buf), "%.*g", static_cast<int>(1 + below(12)),
                          std::ldexp(static_cast<double>(rng_() >> 11) / 9007199254740992.0,
                                     static_cast<int>(below(300)) - 150));
            return buf;
        }
        default:
            return std::to_string(below(2000));
        }
    }

    std::string gap() {
        static const std::vector<const char *> gaps = {" ",  " ",   " ", "  ",   "\t", "\r", "\v",
                                                       "\f", " \v", "",  "\r\n", "\n", ","};
        return pick(gaps);
    }

    std::string line() {
        static const std::vector<const char *> words = {
            "pass", "catch",   "poly",  "poly", "poly", "passive", "catchall", "pas",
            "catc", "polygon", "hello", "",     "Poly", "po",      "\vpass",   "p\nass",
        };
        std::string s;
        for (size_t i = below(3); i > 0; --i) {
            s += gap();
        }
        if (below(10) == 0) {
            s += "#";
        }
        s += handle();
        s += below(5) == 0 ? "" : gap();
        s += pick(words);
        const size_t n = below(20) == 0 ? 1100 : below(14);
        for (size_t i = 0; i < n; ++i) {
            s += (below(8) == 0 && i == 0) ? "" : gap();
            s += number();
        }
        return s;
    }

    std::string text() {
        std::string s;
        for (size_t i = below(6); i > 0; --i) {
            s += line();
            s += below(8) == 0 ? "\r\n" : "\n";
        }
        if (below(2) == 0) {
            s += line();
        }
        return s;
    }

    uint64_t handle_value() {
        static const uint64_t values[] = {394, UINT64_MAX, UINT64_MAX - 393, 3940, 39, 1, 0};
        return values[below(sizeof(values) / sizeof(values[0]))];
    }

  private:
    std::mt19937_64 rng_;
};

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

// Decimal numbers of every length and exponent, read as a coordinate, against strtof bit for bit.
TEST(DeskRandom, CoordinatesMatchStrtof) {
    std::mt19937_64 rng(0x737472746f66u);
    std::string text;
    desk_shape s;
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
        text.assign("1 poly ");
        text += num;
        char *end = nullptr;
        const float want = std::strtof(num.c_str(), &end);
        ASSERT_EQ(num.c_str() + num.size(), end) << num;
        lb_shape_for(text.c_str(), 1, &s);
        ASSERT_EQ(0, std::memcmp(&want, &s.xy[0], sizeof(float)))
            << num << ": " << s.xy[0] << " against strtof " << want;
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

} // namespace

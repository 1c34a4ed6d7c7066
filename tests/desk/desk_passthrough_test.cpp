// The passthrough kept between ticks (lb_shapes_for, lb_bounds, lb_passes_bounded and the
// desk_passthrough cache) against a fresh lb_shape_for + lb_passes, which it must always agree
// with: on tables of edge cases and on many generated texts, handles, cursor positions and texts
// that change between ticks.
#include "desk_text_maker.h"
#include "lb_desk.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

using desk_random::text_maker;

desk_shape fresh_shape(const char *text, uintptr_t handle) {
    desk_shape s;
    std::memset(&s, 0x5A, sizeof(s));
    lb_shape_for(text, handle, &s);
    return s;
}

// The same shape: kind, points and every number stored (lb_shape_for may store one number more
// than its points use, and leaves the rest of the record as it was).
::testing::AssertionResult same_shape(const desk_shape &want, const desk_shape &got) {
    if (want.kind != got.kind || want.points != got.points ||
        std::memcmp(want.xy, got.xy, sizeof(want.xy)) != 0) {
        return ::testing::AssertionFailure()
               << "kind " << got.kind << " (want " << want.kind << "), points " << got.points
               << " (want " << want.points << ")";
    }
    return ::testing::AssertionSuccess();
}

// ---- lb_shapes_for ------------------------------------------------------------------------------

struct shapes_case {
    const char *text;
    std::vector<uintptr_t> handles;
};

const shapes_case shapes_cases[] = {
    {"394 poly 10 10 200 10 200 120\n517 pass\n620 catch\n", {394, 517, 620, 999, 0}},
    {"394 pass\n394 poly 1 1 5 1 5 5", {394, 394}}, // the first line decides, for both
    {"517 pass\n394 poly 1 1 5 1 5 5\n", {394, 517}},
    {"18446744073709551615 pass\n99999999999999999999 catch", {UINT64_MAX, 394}},
    {"-1 catch\n+394 pass\n0394 poly 0 0 1 0 1 1", {UINT64_MAX, 394}},
    {"\v\n394 pass\n394 catch", {394}}, // the first line's number would end on a later line
    {"", {394, 517}},
    {"394 pass", {}},
    {"\n\n\n394 poly 1 2 3 4 5 6 7", {394, 395, 39}},
};

TEST(ShapesFor, TheTable) {
    for (const shapes_case &c : shapes_cases) {
        std::vector<desk_shape> got(c.handles.size());
        for (desk_shape &s : got) {
            std::memset(&s, 0x5A, sizeof(s));
        }
        lb_shapes_for(c.text, c.handles.data(), static_cast<int>(c.handles.size()), got.data());
        for (size_t i = 0; i < c.handles.size(); ++i) {
            EXPECT_TRUE(same_shape(fresh_shape(c.text, c.handles[i]), got[i]))
                << "handle " << c.handles[i] << " text [" << c.text << "]";
        }
    }
    desk_shape s;
    const uintptr_t h = 394;
    lb_shapes_for(nullptr, &h, 1, &s);
    EXPECT_EQ(SHAPE_NONE, s.kind);
    EXPECT_EQ(0, s.points);
}

// Handles taken from the text's own lines, and others, in random sets with repeats.
std::vector<uintptr_t> handles_for(text_maker &make, const std::string &text, size_t n) {
    std::vector<uintptr_t> hs;
    for (size_t i = 0; i < n; ++i) {
        switch (make.below(4)) {
        case 0: {
            // the number at the start of some line, as strtoull reads it
            size_t at = 0;
            for (size_t k = make.below(6); k > 0; --k) {
                const size_t feed = text.find('\n', at);
                if (feed == std::string::npos) {
                    break;
                }
                at = feed + 1;
            }
            hs.push_back(static_cast<uintptr_t>(std::strtoull(text.c_str() + at, nullptr, 10)));
            break;
        }
        case 1:
            hs.push_back(!hs.empty() ? hs[make.below(hs.size())] : 394);
            break;
        default:
            hs.push_back(static_cast<uintptr_t>(make.handle_value()));
        }
    }
    return hs;
}

TEST(ShapesFor, MatchesShapeForOnGeneratedTexts) {
    text_maker make(0x6f6e652070617373u);
    // Up to 100 windows: more than the index of pending windows holds takes the plain path.
    std::vector<desk_shape> got(100);
    for (int i = 0; i < 4000; ++i) {
        const std::string text = make.text();
        const std::vector<uintptr_t> hs = handles_for(make, text, make.below(101));
        for (desk_shape &s : got) {
            std::memset(&s, 0x5A, sizeof(s));
        }
        lb_shapes_for(text.c_str(), hs.data(), static_cast<int>(hs.size()), got.data());
        for (size_t k = 0; k < hs.size(); ++k) {
            ASSERT_TRUE(same_shape(fresh_shape(text.c_str(), hs[k]), got[k]))
                << "handle " << hs[k] << " text [" << text << "]";
        }
    }
}

// ---- lb_bounds and lb_passes_bounded ------------------------------------------------------------

constexpr float nan_f = std::numeric_limits<float>::quiet_NaN();
constexpr float inf_f = std::numeric_limits<float>::infinity();

struct bounds_case {
    const char *name;
    std::vector<float> xy;
    int usable; // expected bounds.usable
};

const bounds_case bounds_cases[] = {
    {"rectangle", {10, 10, 200, 10, 200, 120, 10, 120}, 1},
    {"fractions", {10.25f, 10.25f, 20, 10.25f, 20, 20, 10.25f, 20}, 1},
    {"near half pixels", {100.49999f, 0, 100.50001f, 50, 99.5f, 100}, 1},
    {"a thin sliver", {0, 0, 1e-30f, 1000, -1e-30f, 2000}, 1},
    {"wide, at 2^24", {-16777216.0f, -3, 16777216.0f, -2, 16777216.0f, 5, -16777216.0f, 4}, 1},
    {"beyond 2^24", {0, 0, 16777218.0f, 0, 16777218.0f, 10}, 0},
    {"a NaN", {0, 0, 10, 0, nan_f, 10, 0, 10}, 0},
    {"an infinity", {0, 0, inf_f, 0, 10, 10}, 0},
    {"negative zero", {-0.0f, -0.0f, 10, 0, 10, 10, 0, 10}, 1},
    {"a bow tie", {0, 0, 10, 10, 10, 0, 0, 10}, 1},
    {"a pentagram", {100, 0, 159, 181, 5, 69, 195, 69, 41, 181}, 1},
};

desk_shape polygon(const std::vector<float> &xy) {
    desk_shape s;
    std::memset(&s, 0, sizeof(s));
    s.kind = SHAPE_POLY;
    s.points = static_cast<int32_t>(xy.size() / 2);
    std::memcpy(s.xy, xy.data(), xy.size() * sizeof(float));
    return s;
}

// Every pixel of a frame around the polygon's own numbers, and the far corners of the plane.
void expect_same_verdicts(const desk_shape &s, const char *name) {
    desk_bounds b;
    lb_bounds(&s, &b);
    std::vector<int> xs = {-2147483647 - 1, -16777217, -1, 0, 1, 16777216, 2147483647};
    std::vector<int> ys = xs;
    for (int i = 0; i < 2 * s.points; ++i) {
        const float v = s.xy[i];
        if (std::isfinite(v) && std::fabs(v) < 2e9f) {
            const int base = static_cast<int>(std::floor(v));
            for (int d = -3; d <= 3; ++d) {
                (i % 2 == 0 ? xs : ys).push_back(base + d);
            }
        }
    }
    for (const int x : xs) {
        for (const int y : ys) {
            for (const int kind : {KIND_DESK, KIND_PLAIN, KIND_OVERLAY}) {
                ASSERT_EQ(lb_passes(kind, &s, x, y), lb_passes_bounded(kind, &s, &b, x, y))
                    << name << " at " << x << "," << y << " kind " << kind;
            }
        }
    }
}

TEST(Bounds, TheTable) {
    for (const bounds_case &c : bounds_cases) {
        const desk_shape s = polygon(c.xy);
        desk_bounds b;
        lb_bounds(&s, &b);
        EXPECT_EQ(c.usable, b.usable) << c.name;
        expect_same_verdicts(s, c.name);
    }
}

TEST(Bounds, OnlyPolygonsHaveABox) {
    desk_shape s = polygon({0, 0, 10, 0, 10, 10});
    desk_bounds b;
    for (const int kind : {SHAPE_NONE, SHAPE_PASS, SHAPE_CATCH}) {
        s.kind = kind;
        lb_bounds(&s, &b);
        EXPECT_EQ(0, b.usable) << kind;
        EXPECT_EQ(lb_passes(KIND_DESK, &s, 5, 5), lb_passes_bounded(KIND_DESK, &s, &b, 5, 5));
    }
    s.kind = SHAPE_POLY;
    s.points = 0;
    lb_bounds(&s, &b);
    EXPECT_EQ(0, b.usable);
    EXPECT_EQ(1, lb_passes_bounded(KIND_DESK, &s, &b, 5, 5));
}

// Random polygons of every scale: coordinates around 0, around a large offset, and with a few
// units in the last place between neighbours, against pixels near their edges.
TEST(Bounds, MatchesPassesOnGeneratedPolygons) {
    text_maker make(0x626f756e6473u);
    for (int i = 0; i < 3000; ++i) {
        const int points = 1 + static_cast<int>(make.below(12));
        const float scale = std::ldexp(1.0f, static_cast<int>(make.below(26)) - 2);
        const float offset = make.below(3) == 0 ? scale * static_cast<float>(make.below(5)) : 0.0f;
        std::vector<float> xy;
        for (int k = 0; k < 2 * points; ++k) {
            float v = offset + scale * (static_cast<float>(make.below(2001)) / 1000.0f - 1.0f);
            if (make.below(6) == 0 && !xy.empty()) {
                v = std::nextafter(xy.back(), make.below(2) ? inf_f : -inf_f); // ulp apart
            }
            xy.push_back(v);
        }
        expect_same_verdicts(polygon(xy), "generated");
        if (HasFatalFailure()) {
            return;
        }
    }
}

// ---- the cache across ticks ---------------------------------------------------------------------

// Ticks of a simulated tracked-window table: between ticks the text may change, windows come and
// go (new handles in their slots); at every tick each slot's verdict at random cursor positions
// must be what a fresh lb_shape_for + lb_passes gives.
TEST(PassthroughCache, AgreesWithFreshRulesAcrossTicks) {
    text_maker make(0x7469636b73u);
    auto cache = std::make_unique<desk_passthrough>();
    std::memset(cache.get(), 0, sizeof(*cache));
    std::string text = make.text();
    lb_passthrough_new_text(cache.get());
    std::vector<uintptr_t> slots = handles_for(make, text, LB_PASSTHROUGH_WINDOWS);
    for (int tick = 0; tick < 3000; ++tick) {
        if (make.below(5) == 0) {
            // A new text, sometimes the same bytes again (which must read the same shapes).
            if (make.below(4) != 0) {
                text = make.text();
            }
            lb_passthrough_new_text(cache.get());
        }
        for (size_t n = make.below(3); n > 0; --n) {
            const size_t slot = make.below(slots.size());
            slots[slot] = make.below(3) == 0 ? 0 : handles_for(make, text, 1)[0];
        }
        lb_passthrough_update(cache.get(), text.c_str(), slots.data(),
                              static_cast<int>(slots.size()));
        for (size_t i = 0; i < slots.size(); ++i) {
            const desk_shape want = fresh_shape(text.c_str(), slots[i]);
            ASSERT_EQ(want.kind, cache->shape[i].kind) << "tick " << tick << " slot " << i;
            ASSERT_EQ(want.points, cache->shape[i].points) << "tick " << tick << " slot " << i;
            for (int k = 0; k < 4; ++k) {
                int x = static_cast<int>(make.below(400)) - 100;
                int y = static_cast<int>(make.below(400)) - 100;
                if (want.points > 0 && make.below(2) == 0) {
                    const size_t v = make.below(static_cast<size_t>(want.points));
                    const float px = want.xy[2 * v], py = want.xy[2 * v + 1];
                    if (std::fabs(px) < 1e9f && std::fabs(py) < 1e9f) {
                        x = static_cast<int>(px) + static_cast<int>(make.below(5)) - 2;
                        y = static_cast<int>(py) + static_cast<int>(make.below(5)) - 2;
                    }
                }
                ASSERT_EQ(lb_passes(KIND_DESK, &want, x, y),
                          lb_passes_bounded(KIND_DESK, &cache->shape[i], &cache->bounds[i], x, y))
                    << "tick " << tick << " slot " << i << " at " << x << "," << y << " text ["
                    << text << "]";
            }
        }
    }
}

// An update with nothing changed reads nothing: a slot's shape stays exactly as it was, even
// when the text buffer it came from now holds other bytes (the tick promises it does not).
TEST(PassthroughCache, SteadyUpdateReadsNothing) {
    auto cache = std::make_unique<desk_passthrough>();
    std::memset(cache.get(), 0, sizeof(*cache));
    char text[] = "394 poly 10 10 200 10 200 120 10 120\n517 pass";
    const uintptr_t handles[] = {394, 517, 0};
    lb_passthrough_new_text(cache.get());
    lb_passthrough_update(cache.get(), text, handles, 3);
    EXPECT_EQ(SHAPE_POLY, cache->shape[0].kind);
    EXPECT_EQ(SHAPE_PASS, cache->shape[1].kind);
    EXPECT_EQ(SHAPE_NONE, cache->shape[2].kind);
    std::memcpy(text, "517", 3); // not announced: the cache keeps what it read
    lb_passthrough_update(cache.get(), text, handles, 3);
    EXPECT_EQ(SHAPE_POLY, cache->shape[0].kind);
    EXPECT_EQ(SHAPE_PASS, cache->shape[1].kind);
    lb_passthrough_new_text(cache.get()); // announced: read again
    lb_passthrough_update(cache.get(), text, handles, 3);
    EXPECT_EQ(SHAPE_NONE, cache->shape[0].kind);
    EXPECT_EQ(SHAPE_POLY, cache->shape[1].kind);
    const uintptr_t moved[] = {0, 517, 394}; // a new window in slot 2, none in slot 0
    lb_passthrough_update(cache.get(), text, moved, 3);
    EXPECT_EQ(SHAPE_NONE, cache->shape[0].kind);
    EXPECT_EQ(SHAPE_POLY, cache->shape[1].kind);
    EXPECT_EQ(SHAPE_NONE, cache->shape[2].kind);
}

} // namespace

// lb_shape_for against the plain strtoull/strtof model, and lb_passes on the shape it reads.
#include "desk_oracle.h"
#include "fuzz_input.h"
#include "lb_desk.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) {
        return 0;
    }
    const uint8_t selector = data[0];
    const std::vector<char> text = fuzz_input::text(data + 1, size - 1);
    const uint64_t handle = fuzz_input::pick_handle(selector, text.data());

    static desk_shape got;
    static desk_shape want;
    std::memset(&got, 0x5A, sizeof(got));
    std::memset(&want, 0x5A, sizeof(want));
    const int kind = lb_shape_for(text.data(), static_cast<uintptr_t>(handle), &got);
    const int want_kind = desk_oracle::shape_for(text.data(), handle, &want);
    if (kind != want_kind || got.kind != kind || got.points != want.points ||
        std::memcmp(got.xy, want.xy, sizeof(got.xy)) != 0) {
        std::fprintf(stderr, "lb_shape_for differs: kind %d/%d points %d/%d handle %llu\n", kind,
                     want_kind, got.points, want.points, static_cast<unsigned long long>(handle));
        std::abort();
    }
    if (kind < SHAPE_NONE || kind > SHAPE_POLY || got.points < 0 || got.points > 512 ||
        (kind == SHAPE_POLY && got.points < 3)) {
        std::abort();
    }

    // The overlay always passes; a desk window passes for SHAPE_PASS, never for NONE or CATCH.
    const int pixels[][2] = {{0, 0}, {10, 10}, {-1, 5}, {2147483647, -2147483647 - 1}};
    for (const auto &px : pixels) {
        if (lb_passes(KIND_OVERLAY, &got, px[0], px[1]) != 1) {
            std::abort();
        }
        const int p = lb_passes(KIND_DESK, &got, px[0], px[1]);
        if ((kind == SHAPE_PASS && p != 1) || ((kind == SHAPE_NONE || kind == SHAPE_CATCH) && p)) {
            std::abort();
        }
        if (kind == SHAPE_POLY &&
            p != 1 - lb_point_in_polygon(got.xy, got.points, static_cast<float>(px[0]) + 0.5f,
                                         static_cast<float>(px[1]) + 0.5f)) {
            std::abort();
        }
    }
    // The polygon test on the numbers as read, at points taken from them.
    if (got.points > 0) {
        lb_point_in_polygon(got.xy, got.points, got.xy[0], got.xy[1]);
        lb_point_in_polygon(got.xy, got.points, got.xy[0] + 0.25f, got.xy[2 * got.points - 1]);
    }
    return 0;
}

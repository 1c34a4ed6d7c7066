// The passthrough cache across ticks against a fresh lb_shape_for + lb_passes: the input holds
// two texts (split at the first 0xFF byte) that follow each other, the handles are picked from
// them, and the cursor positions come from the input's last bytes and the shapes' own numbers.
#include "fuzz_input.h"
#include "lb_desk.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

desk_passthrough cache; // static storage, as in the extension

void check_tick(const char *text, const uintptr_t *handles, int count, const uint8_t *data,
                size_t size) {
    lb_passthrough_update(&cache, text, handles, count);
    for (int i = 0; i < count; ++i) {
        static desk_shape want;
        std::memset(&want, 0, sizeof(want));
        lb_shape_for(text, handles[i], &want);
        const desk_shape &got = cache.shape[i];
        if (got.kind != want.kind || got.points != want.points ||
            std::memcmp(got.xy, want.xy, sizeof(float) * 2 * static_cast<size_t>(want.points)) !=
                0) {
            std::fprintf(stderr, "cached shape differs: slot %d kind %d/%d points %d/%d\n", i,
                         got.kind, want.kind, got.points, want.points);
            std::abort();
        }
        // Pixels from the input's bytes, and next to the polygon's own numbers.
        int pixels[8][2] = {{0, 0}, {-1, -1}, {2147483647, -2147483647 - 1}};
        int n = 3;
        if (size >= 2) {
            pixels[n][0] = static_cast<int8_t>(data[size - 1]) * 3;
            pixels[n][1] = static_cast<int8_t>(data[size - 2]) * 3;
            ++n;
        }
        for (int k = 0; k < want.points && n < 8; k += 1 + want.points / 3) {
            const float x = want.xy[2 * k], y = want.xy[2 * k + 1];
            if (std::fabs(x) < 1e9f && std::fabs(y) < 1e9f) {
                pixels[n][0] = static_cast<int>(x) + (n % 3) - 1;
                pixels[n][1] = static_cast<int>(y) + (n % 2);
                ++n;
            }
        }
        for (int p = 0; p < n; ++p) {
            for (const int kind : {KIND_DESK, KIND_OVERLAY}) {
                if (lb_passes(kind, &want, pixels[p][0], pixels[p][1]) !=
                    lb_passes_bounded(kind, &got, &cache.bounds[i], pixels[p][0], pixels[p][1])) {
                    std::fprintf(stderr, "verdict differs: slot %d at %d,%d\n", i, pixels[p][0],
                                 pixels[p][1]);
                    std::abort();
                }
            }
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) {
        return 0;
    }
    const uint8_t selector = data[0];
    const uint8_t *rest = data + 1;
    const size_t rest_size = size - 1;
    const uint8_t *split = static_cast<const uint8_t *>(std::memchr(rest, 0xFF, rest_size));
    const size_t first_size = split != nullptr ? static_cast<size_t>(split - rest) : rest_size;
    const std::vector<char> first = fuzz_input::text(rest, first_size);
    const std::vector<char> second = split != nullptr
                                         ? fuzz_input::text(split + 1, rest_size - first_size - 1)
                                         : fuzz_input::text(rest, 0);

    std::memset(&cache, 0, sizeof(cache));
    constexpr int count = 8;
    uintptr_t handles[count];
    for (int i = 0; i < count; ++i) {
        handles[i] = static_cast<uintptr_t>(
            fuzz_input::pick_handle(static_cast<uint8_t>(selector + i), first.data()));
    }
    lb_passthrough_new_text(&cache);
    check_tick(first.data(), handles, count, data, size);
    check_tick(first.data(), handles, count, data, size); // nothing changed
    lb_passthrough_new_text(&cache);
    check_tick(second.data(), handles, count, data, size); // the text changed
    // Windows come and go: new handles, from the second text, in some slots.
    for (int i = 0; i < count; i += 1 + selector % 3) {
        handles[i] = static_cast<uintptr_t>(
            fuzz_input::pick_handle(static_cast<uint8_t>(selector >> 2) + i, second.data()));
    }
    check_tick(second.data(), handles, count, data, size);
    return 0;
}

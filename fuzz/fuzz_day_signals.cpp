// lb_day_signals_text with every buffer size from 0 to past the longest text, each buffer exactly
// that size, against snprintf of the same counters.
#include "lb_desk.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    uint32_t counts[4] = {0, 0, 0, 0};
    std::memcpy(counts, data, size < sizeof(counts) ? size : sizeof(counts));
    char full[128];
    const int want =
        std::snprintf(full, sizeof(full), "%lu %lu %lu %lu", static_cast<unsigned long>(counts[0]),
                      static_cast<unsigned long>(counts[1]), static_cast<unsigned long>(counts[2]),
                      static_cast<unsigned long>(counts[3]));
    if (want < 7 || want > 43) {
        std::abort();
    }
    for (size_t n = 0; n <= 50; ++n) {
        std::vector<char> buf(n);
        buf.shrink_to_fit();
        const int got = lb_day_signals_text(counts, n != 0 ? buf.data() : nullptr, n);
        if (got != want) {
            std::abort();
        }
        if (n != 0) {
            const size_t stored =
                static_cast<size_t>(want) < n - 1 ? static_cast<size_t>(want) : n - 1;
            if (std::memcmp(buf.data(), full, stored) != 0 || buf[stored] != '\0') {
                std::abort();
            }
        }
    }
    return 0;
}

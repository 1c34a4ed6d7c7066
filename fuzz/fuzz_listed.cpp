// lb_listed against the plain strtoull model.
#include "desk_oracle.h"
#include "fuzz_input.h"
#include "lb_desk.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) {
        return 0;
    }
    const std::vector<char> list = fuzz_input::text(data + 1, size - 1);
    uint64_t handles[3] = {fuzz_input::pick_handle(data[0], list.data()), 394, UINT64_MAX};
    // a number from somewhere in the middle of the list, as strtoull reads it there
    if (size > 2) {
        handles[1] = std::strtoull(list.data() + (data[0] % (size - 1)), nullptr, 10);
    }
    for (const uint64_t h : handles) {
        const int got = lb_listed(list.data(), static_cast<uintptr_t>(h));
        const int want = desk_oracle::listed(list.data(), h);
        if (got != want) {
            std::fprintf(stderr, "lb_listed differs: %d/%d handle %llu\n", got, want,
                         static_cast<unsigned long long>(h));
            std::abort();
        }
    }
    return 0;
}

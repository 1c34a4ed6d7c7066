// lb_process_kind against the plain model of tests/process/process_oracle.h.
#include "process_oracle.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // The text up to the first NUL, as the rule reads it.
    std::string line(reinterpret_cast<const char *>(data), size);
    line = line.substr(0, line.find('\0'));
    std::vector<char> copy(line.begin(), line.end()); // exactly the text and its NUL, for ASan
    copy.push_back('\0');
    size_t at = 0, length = 0, want_at = 0, want_length = 0;
    int got = lb_process_kind(copy.data(), &at, &length);
    int want = process_oracle::kind(line, &want_at, &want_length);
    if (got != want || at != want_at || length != want_length) {
        std::fprintf(stderr, "lb_process_kind: %d at %zu+%zu, the model %d at %zu+%zu\n", got, at,
                     length, want, want_at, want_length);
        std::abort();
    }
    return 0;
}

// Tick step 7: the idle seconds (LUMENBROOK_IDLE_SEC).
//
// Real windows, the real environment and real child processes under Wine; where Wine cannot
// produce a situation the test build's seam table answers instead (tick_support.h).
#include "tick_support.h"
#include <string>

using namespace tick_test;

// LUMENBROOK_IDLE_SEC: published on the first tick, the whole seconds of lumenbrook_idle_seconds,
// rounded down, right across a wrap of the millisecond counter, "-1" when the input time cannot
// be read.
SCENARIO(tick_idle_seconds) {
    host::library lib;
    load_with_seams(lib);
    auto idle = lib.proc<int32_t (*)()>("lumenbrook_idle_seconds");
    REQUIRE(idle != nullptr);
    lib.start();
    REQUIRE(wait_ticks(1));
    // Wine's own answer: the same number, give or take the seconds between the two readings.
    std::optional<std::string> first = host::env_get("LUMENBROOK_IDLE_SEC");
    REQUIRE(first.has_value());
    const long published = std::stol(*first);
    const int32_t asked = idle();
    CHECK(published >= 0);
    CHECK(asked >= published && asked <= published + 5);

    struct row {
        bool fails;
        DWORD last_input, now;
        const char *text;
    };
    const row rows[] = {
        {false, 1000, 1999, "0"},
        {false, 1000, 2000, "1"},
        {false, 1000, 2999, "1"},
        {false, 5000, 5000, "0"},
        {false, 0xFFFFF830, 1500, "3"}, // 2000 ms before the wrap, 1500 ms after it
        {false, 0, 0xFFFFFFFF, "4294967"},
        {false, 1, 0, "4294967"}, // the last input one millisecond "after" now
        {true, 0, 0, "-1"},
    };
    for (const row &r : rows) {
        input_fails = r.fails;
        last_input = r.last_input;
        now = r.now;
        host::note("last input %lu, now %lu%s", r.last_input, r.now, r.fails ? ", failing" : "");
        CHECK_EQ(std::to_string(idle()), std::string(r.text));
        host::env_set("LUMENBROOK_IDLE_SEC", nullptr);
        CHECK(host::pump_until([&] { return host::env_get("LUMENBROOK_IDLE_SEC").has_value(); },
                               10000));
        CHECK_EQ(host::env_get("LUMENBROOK_IDLE_SEC"), std::optional<std::string>(r.text));
    }
}

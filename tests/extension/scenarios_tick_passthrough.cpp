// Step 5 of the tick: the passthrough (LUMENBROOK_WIN_PASSTHROUGH).
//
// Real windows, the real environment and real child processes under Wine; where Wine cannot
// produce a situation the test build's seam table answers instead (tick_support.h).
#include "tick_support.h"
#include <string>
#include <vector>

using namespace tick_test;

// Passthrough: WS_EX_TRANSPARENT follows the verdict for the pixel under the cursor, and changes
// only when the verdict does; the text is copied only when it changed. Values of 32767 and more
// characters come through the seam (Wine cannot store them).
SCENARIO(tick_passthrough) {
    host::library lib;
    load_with_seams(lib);
    auto spec_copies = lib.proc<uint32_t (*)()>("lumenbrook_test_spec_copies");
    REQUIRE(spec_copies != nullptr);
    lib.start();
    HWND d = desk_window(100, 100, 200, 150); // client origin (100, 100): a popup without frame
    REQUIRE(wait_ticks(2));
    POINT origin{0, 0};
    ClientToScreen(d, &origin);
    REQUIRE_EQ(origin.x, 100);
    REQUIRE_EQ(origin.y, 100);

    const std::string h = handle_text(d);
    const std::string poly = h + " poly 10 10 100 10 100 100 10 100";
    auto padded = [&](size_t length) { // "<d> pass", then blank lines up to `length` characters
        std::string s = h + " pass\n";
        s.resize(length, '\n');
        return s;
    };
    enum source { unset, env, seam };
    struct row {
        const char *name;
        source from;
        std::string text;
        POINT cursor; // screen coordinates
        bool passes;
    };
    const POINT inside{150, 150}, outside{250, 200}, elsewhere{110, 240};
    const std::vector<row> rows = {
        {"no variable", unset, "", inside, false},
        {"pass", env, h + " pass", inside, true},
        {"catch", env, h + " catch", inside, false},
        {"another window's line only", env, std::to_string(uintptr_t(d) + 1) + " pass", inside,
         false},
        {"poly, cursor inside", env, poly, inside, false},
        {"poly, cursor outside", env, poly, outside, true},
        {"poly, cursor elsewhere outside", env, poly, elsewhere, true},
        {"poly, cursor back inside", env, poly, inside, false},
        {"poly after a comment, CRLF", env, "# shapes\r\n" + poly + "\r\n", inside, false},
        {"pass, then filler: 32766 characters", env, padded(32766), inside, true},
        {"32767 characters", seam, padded(32767), inside, true},
        {"32768 characters: the empty text", seam, padded(32768), inside, false},
        {"40000 characters: the empty text", seam, padded(40000), outside, false},
        {"empty value", env, "", outside, false},
    };
    std::string in_effect;
    bool passing = false;
    bool first = true;
    for (const row &r : rows) {
        host::note("%s", r.name);
        env_override.erase("LUMENBROOK_WIN_PASSTHROUGH");
        if (r.from == seam) env_override["LUMENBROOK_WIN_PASSTHROUGH"] = r.text;
        host::env_set("LUMENBROOK_WIN_PASSTHROUGH", r.from == env ? r.text.c_str() : nullptr);
        SetCursorPos(r.cursor.x, r.cursor.y);
        const std::string effective = r.text.size() >= 32768 ? "" : r.text;
        const uint32_t copies = spec_copies();
        const size_t mark = host::log().size();
        REQUIRE(wait_ticks(3));
        CHECK_EQ(transparent(d), r.passes);
        if (!first) {
            CHECK_EQ(exstyle_changes(d, mark), r.passes != passing ? 1 : 0);
            CHECK_EQ(spec_copies() - copies, effective != in_effect ? 1u : 0u);
        }
        in_effect = effective;
        passing = r.passes;
        first = false;
    }
    env_override.clear();

    // Two polygon windows and a failing GetCursorPos: one call per tick, and both pass.
    HWND d2 = desk_window(400, 100, 200, 150);
    host::env_set("LUMENBROOK_WIN_PASSTHROUGH",
                  (poly + "\n" + handle_text(d2) + " poly 0 0 200 0 200 150 0 150").c_str());
    SetCursorPos(150, 150); // inside d's polygon, outside d2 (whose polygon is all of it)
    REQUIRE(wait_ticks(2));
    CHECK(!transparent(d));
    uint64_t t0 = ticks;
    int c0 = cursor_calls;
    REQUIRE(wait_ticks(4));
    CHECK_EQ(uint64_t(cursor_calls - c0), ticks - t0);
    cursor_fails = true;
    REQUIRE(wait_ticks(1));
    t0 = ticks;
    c0 = cursor_calls;
    REQUIRE(wait_ticks(4));
    CHECK_EQ(uint64_t(cursor_calls - c0), ticks - t0);
    CHECK(transparent(d));
    CHECK(transparent(d2));
    cursor_fails = false;

    // No polygon anywhere: the cursor is not fetched at all.
    host::env_set("LUMENBROOK_WIN_PASSTHROUGH", (h + " catch").c_str());
    REQUIRE(wait_ticks(1));
    c0 = cursor_calls;
    REQUIRE(wait_ticks(4));
    CHECK_EQ(cursor_calls, c0);
}

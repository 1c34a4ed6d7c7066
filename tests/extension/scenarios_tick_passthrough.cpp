// Tick step 5: the passthrough (LUMENBROOK_WIN_PASSTHROUGH).
//
// Real windows, the real environment and real child processes under Wine; where Wine cannot
// produce a situation the test build's seam table answers instead (tick_support.h).
#include "tick_support.h"

#include "lb_desk.h"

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

// Nothing changed, nothing converted: ticks with the same on-top list and passthrough text make
// no 8-bit read of either. A change makes one, and the text the rules then read is exactly what
// GetEnvironmentVariableA gives, for values set in UTF-16 with characters beyond ASCII, beyond
// the ANSI code page and a lone surrogate; a change that converts to the same bytes reads no
// shape again.
SCENARIO(tick_passthrough_reads_only_changes) {
    host::library lib;
    load_with_seams(lib);
    auto spec_copies = lib.proc<uint32_t (*)()>("lumenbrook_test_spec_copies");
    auto text_in_effect = lib.proc<const char *(*)()>("lumenbrook_test_passthrough_text");
    REQUIRE(spec_copies != nullptr);
    REQUIRE(text_in_effect != nullptr);
    lib.start();
    HWND a = desk_window(100, 100, 200, 150);
    HWND b = desk_window(400, 100, 200, 150);
    const std::string ha = handle_text(a), hb = handle_text(b);
    host::env_set("LUMENBROOK_WIN_ON_TOP", ha.c_str());
    host::env_set("LUMENBROOK_WIN_PASSTHROUGH", (ha + " pass\n" + hb + " catch").c_str());
    REQUIRE(wait_ticks(3));
    CHECK(transparent(a));
    CHECK(!transparent(b));
    CHECK(topmost(a));

    narrow_reads.clear();
    uint32_t copies = spec_copies();
    REQUIRE(wait_ticks(10));
    CHECK_EQ(narrow_reads["LUMENBROOK_WIN_ON_TOP"], 0);
    CHECK_EQ(narrow_reads["LUMENBROOK_WIN_PASSTHROUGH"], 0);
    CHECK_EQ(spec_copies(), copies);
    // The same value written again is no change.
    host::env_set("LUMENBROOK_WIN_PASSTHROUGH", (ha + " pass\n" + hb + " catch").c_str());
    REQUIRE(wait_ticks(3));
    CHECK_EQ(narrow_reads["LUMENBROOK_WIN_PASSTHROUGH"], 0);

    auto wide = [](const std::string &s) { return std::wstring(s.begin(), s.end()); };
    auto narrow_value = [] {
        char buf[32768];
        DWORD n = GetEnvironmentVariableA("LUMENBROOK_WIN_PASSTHROUGH", buf, sizeof buf);
        return n == 0 || n >= sizeof buf ? std::string() : std::string(buf, n);
    };
    struct row {
        const char *name;
        std::wstring middle; // between b's line and a's
    };
    const std::vector<row> rows = {
        {"Latin-1", L"# caf\u00E9 \u00FC\u00DF"},
        {"beyond the code page", L"# \u65E5\u672C \u0101"},
        {"a surrogate pair", L"# \U0001F600"},
        {"a lone surrogate", L"# \xD800 x"},
        {"another character beyond the code page", L"# \u672C\u65E5 \u0101"},
    };
    for (const row &r : rows) {
        host::note("%s", r.name);
        const std::string before = narrow_value();
        const std::wstring value = wide(hb) + L" catch\n" + r.middle + L"\n" + wide(ha) + L" pass";
        REQUIRE(SetEnvironmentVariableW(L"LUMENBROOK_WIN_PASSTHROUGH", value.c_str()));
        const std::string after = narrow_value();
        narrow_reads.clear();
        copies = spec_copies();
        REQUIRE(wait_ticks(3));
        CHECK_EQ(narrow_reads["LUMENBROOK_WIN_PASSTHROUGH"], 1);
        CHECK_EQ(std::string(text_in_effect()), after);
        CHECK_EQ(spec_copies() - copies, after != before ? 1u : 0u);
        CHECK(transparent(a));
        CHECK(!transparent(b));
    }
}

// A window that takes the table slot of a destroyed one under the same text gets its own line's
// shape (here: none), not the one kept for the slot's previous window.
SCENARIO(tick_passthrough_new_window_in_a_slot) {
    host::library lib;
    load_with_seams(lib);
    lib.start();
    HWND a = desk_window(100, 100, 200, 150);
    HWND b = desk_window(400, 100, 200, 150);
    host::env_set("LUMENBROOK_WIN_PASSTHROUGH",
                  (handle_text(a) + " pass\n" + handle_text(b) + " catch").c_str());
    REQUIRE(wait_ticks(3));
    REQUIRE(transparent(a));
    host::destroy(a);
    HWND c = desk_window(100, 100, 200, 150); // the first free slot: a's
    REQUIRE(wait_ticks(3));
    CHECK(!transparent(c));
    CHECK(!transparent(b));
    host::env_set("LUMENBROOK_WIN_PASSTHROUGH",
                  (handle_text(c) + " pass\n" + handle_text(b) + " catch").c_str());
    REQUIRE(wait_ticks(3));
    CHECK(transparent(c));
    CHECK(!transparent(b));
}

// The kept shapes and client mappings against the rules read afresh: six desk windows (one of
// them laid out right to left), texts of pass, catch, polygon and broken lines that change
// between rounds, windows moved and resized between rounds, and the cursor moved every round;
// each window's WS_EX_TRANSPARENT must be what lb_shape_for + lb_passes give for the pixel under
// the cursor, as ScreenToClient maps it.
SCENARIO(tick_passthrough_follows_the_rules) {
    host::library lib;
    load_with_seams(lib);
    lib.start();
    std::vector<HWND> ws;
    for (int i = 0; i < 6; ++i)
        ws.push_back(host::create_window(
            {.title = L"desk",
             .exstyle = WS_EX_NOACTIVATE | (i == 4 ? DWORD(WS_EX_LAYOUTRTL) : DWORD(0)),
             .x = 40 + (i % 3) * 400,
             .y = 60 + (i / 3) * 300,
             .w = 300,
             .h = 240,
             .show = true}));
    REQUIRE(wait_ticks(2));
    uint64_t seed = 0x70617373u;
    auto below = [&](uint64_t n) {
        seed = seed * 6364136223846793005u + 1442695040888963407u;
        return (seed >> 33) % n;
    };
    std::string text;
    for (int round = 0; round < 60; ++round) {
        if (round % 3 == 0) { // a new text every third round; the cursor moves every round
            text.clear();
            for (size_t n = 2 + below(8); n > 0; --n) {
                const std::string h = handle_text(ws[below(ws.size())]);
                const char *prefixes[] = {"", "", "0", "+", " ", "x"};
                text += prefixes[below(6)];
                text += h;
                switch (below(5)) {
                case 0:
                    text += " pass";
                    break;
                case 1:
                    text += " catch";
                    break;
                case 2:
                    text += " polygon";
                    break;
                default:
                    text += " poly";
                    for (size_t k = 2 * (3 + below(6)); k > 0; --k) {
                        text += ' ';
                        text += std::to_string(below(320));
                        text += below(3) == 0 ? ".5" : "";
                    }
                }
                text += below(4) == 0 ? "\r\n" : "\n";
            }
            host::env_set("LUMENBROOK_WIN_PASSTHROUGH", text.c_str());
        }
        if (round % 4 == 1) { // a window moves, and sometimes changes its size
            HWND w = ws[below(ws.size())];
            const UINT keep_size = below(2) == 0 ? SWP_NOSIZE : 0;
            SetWindowPos(w, nullptr, int(below(1000)), int(below(500)), 150 + int(below(200)),
                         150 + int(below(200)), SWP_NOZORDER | SWP_NOACTIVATE | keep_size);
        }
        SetCursorPos(int(below(1280)), int(below(720)));
        REQUIRE(wait_ticks(2));
        POINT cursor;
        REQUIRE(GetCursorPos(&cursor));
        for (HWND w : ws) {
            desk_shape shape;
            lb_shape_for(text.c_str(), reinterpret_cast<uintptr_t>(w), &shape);
            POINT client = cursor;
            REQUIRE(ScreenToClient(w, &client));
            const bool passes = lb_passes(KIND_DESK, &shape, client.x, client.y) != 0;
            if (!CHECK_EQ(transparent(w), passes)) {
                host::note("round %d, window %s at client %ld,%ld, text %s", round,
                           handle_text(w).c_str(), client.x, client.y, host::show(text).c_str());
                return;
            }
        }
    }
}

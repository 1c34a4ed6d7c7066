// The window style, z-order, close, title, list, flag, full-screen and day-signal rules.
#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>
#endif

#include "lb_desk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstring>
#include <string>

namespace {

// Insert-after values as numbers: HWND_TOPMOST (-1), HWND_BOTTOM (1), HWND_NOTOPMOST (-2),
// HWND_TOP (0).
constexpr uintptr_t topmost = ~uintptr_t{0};
constexpr uintptr_t bottom = 1;
constexpr uintptr_t notopmost = ~uintptr_t{0} - 1;
constexpr uintptr_t top = 0;
constexpr uintptr_t some_window = 0x00007ff612345678u;

// ---- the Win32 numbers ----------------------------------------------------------------------

TEST(DeskConstants, WindowsNumbers) {
    EXPECT_EQ(0x20u, static_cast<uint32_t>(WS_EX_TRANSPARENT));
    EXPECT_EQ(0x80u, static_cast<uint32_t>(WS_EX_TOOLWINDOW));
    EXPECT_EQ(0x40000u, static_cast<uint32_t>(WS_EX_APPWINDOW));
    EXPECT_EQ(0x80000u, static_cast<uint32_t>(WS_EX_LAYERED));
    EXPECT_EQ(0x8000000u, static_cast<uint32_t>(WS_EX_NOACTIVATE));
    EXPECT_EQ(0x10000000u, static_cast<uint32_t>(WS_VISIBLE));
    EXPECT_EQ(0x4u, static_cast<uint32_t>(SWP_NOZORDER));
    EXPECT_EQ(2u, static_cast<uint32_t>(QUNS_BUSY));
    EXPECT_EQ(3u, static_cast<uint32_t>(QUNS_RUNNING_D3D_FULL_SCREEN));
    EXPECT_EQ(4u, static_cast<uint32_t>(QUNS_PRESENTATION_MODE));
    EXPECT_EQ(0x8080080u, LB_DESK_SET);
    EXPECT_EQ(0xF7F3FF5Fu, ~LB_REPLACED_SET);
    EXPECT_EQ(8u, sizeof(uintptr_t));
    EXPECT_EQ(8u + 4u * LB_SHAPE_CAPACITY, sizeof(desk_shape));
    EXPECT_EQ(0u, offsetof(desk_shape, kind));
    EXPECT_EQ(4u, offsetof(desk_shape, points));
    EXPECT_EQ(8u, offsetof(desk_shape, xy));
}

// The pointer constants of the z-order, as the system headers define them, are the numbers the
// rules return: 64-bit all-ones for HWND_TOPMOST on Windows.
TEST(DeskConstants, InsertAfterHandles) {
#ifdef _WIN32
    const uintptr_t sys_topmost = reinterpret_cast<uintptr_t>(HWND_TOPMOST);
    const uintptr_t sys_bottom = reinterpret_cast<uintptr_t>(HWND_BOTTOM);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(HWND_NOTOPMOST), notopmost);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(HWND_TOP), top);
#else
    const uintptr_t sys_topmost = HWND_TOPMOST;
    const uintptr_t sys_bottom = HWND_BOTTOM;
#endif
    EXPECT_EQ(sys_topmost, topmost);
    EXPECT_EQ(sys_topmost, UINT64_MAX);
    EXPECT_EQ(sys_bottom, bottom);
    EXPECT_EQ(sys_topmost, lb_insert_after(KIND_OVERLAY, top, 0, 0, 0));
    EXPECT_EQ(sys_bottom, lb_insert_after(KIND_DESK, top, 0, 0, 0));
}

// ---- lb_kind ----------------------------------------------------------------------------------

struct kind_case {
    uint32_t exstyle;
    int overlay;
    int snapshot;
    int expected;
};

constexpr kind_case kind_cases[] = {
    // overlay flag set: any style, any snapshot flag
    {0x0u, 1, 0, KIND_OVERLAY},
    {0x8000000u, 1, 0, KIND_OVERLAY},
    {0xFFFFFFFFu, 1, 1, KIND_OVERLAY},
    {0x100u, 7, 0, KIND_OVERLAY}, // any non-zero value is set
    // snapshot flag set: every other window is a desk window
    {0x100u, 0, 1, KIND_DESK},
    {0x0u, 0, -1, KIND_DESK},
    // WS_EX_NOACTIVATE alone decides
    {0x8000100u, 0, 0, KIND_DESK},
    {0x8000000u, 0, 0, KIND_DESK},
    {0xFFFFFFFFu, 0, 0, KIND_DESK},
    {0x100u, 0, 0, KIND_PLAIN},
    {0x0u, 0, 0, KIND_PLAIN},
    {0xF7FFFFFFu, 0, 0, KIND_PLAIN}, // every bit but WS_EX_NOACTIVATE
    {0x80080u, 0, 0, KIND_PLAIN},    // layered tool window, still activating
};

class KindTest : public testing::TestWithParam<kind_case> {};
TEST_P(KindTest, Decides) {
    const kind_case &c = GetParam();
    EXPECT_EQ(c.expected, lb_kind(c.exstyle, c.overlay, c.snapshot));
}
INSTANTIATE_TEST_SUITE_P(Table, KindTest, testing::ValuesIn(kind_cases));

// ---- lb_exstyle -------------------------------------------------------------------------------

struct exstyle_case {
    uint32_t exstyle;
    int kind;
    int passes;
    int snapshot;
    uint32_t expected;
};

constexpr exstyle_case exstyle_cases[] = {
    // plain windows outside snapshot mode keep their style, whatever the passes flag
    {0x40100u, KIND_PLAIN, 0, 0, 0x40100u},
    {0x40100u, KIND_PLAIN, 1, 0, 0x40100u},
    {0x0u, KIND_PLAIN, 1, 0, 0x0u},
    {0xFFFFFFFFu, KIND_PLAIN, 1, 0, 0xFFFFFFFFu},
    // plain windows in snapshot mode are styled and click-through
    {0x40100u, KIND_PLAIN, 0, 1, 0x80801A0u},
    {0x0u, KIND_PLAIN, 1, 1, 0x80800A0u},
    // desk windows: the worked examples
    {0x40100u, KIND_DESK, 0, 0, 0x8080180u},
    {0x40100u, KIND_DESK, 1, 0, 0x80801A0u},
    {0x20u, KIND_DESK, 0, 0, 0x8080080u},
    // desk window with WS_EX_TRANSPARENT and WS_EX_APPWINDOW, passes clear: both removed
    {0x40020u, KIND_DESK, 0, 0, 0x8080080u},
    {0x40020u, KIND_DESK, 1, 0, 0x80800A0u},
    {0x40020u, KIND_DESK, 0, 1, 0x80800A0u},
    // every other bit stays
    {0xFFFFFFFFu, KIND_DESK, 0, 0, 0xFFFBFFDFu},
    {0xFFFFFFFFu, KIND_DESK, 1, 0, 0xFFFBFFFFu},
    {0x0u, KIND_DESK, 0, 0, 0x8080080u},
    // the overlay is always click-through
    {0x0u, KIND_OVERLAY, 0, 0, 0x80800A0u},
    {0x40100u, KIND_OVERLAY, 0, 0, 0x80801A0u},
    {0x40100u, KIND_OVERLAY, 1, 1, 0x80801A0u},
    // a kind that is not plain is styled like a desk window
    {0x40100u, 7, 0, 0, 0x8080180u},
};

class ExstyleTest : public testing::TestWithParam<exstyle_case> {};
TEST_P(ExstyleTest, Computes) {
    const exstyle_case &c = GetParam();
    EXPECT_EQ(c.expected, lb_exstyle(c.exstyle, c.kind, c.passes, c.snapshot))
        << std::hex << "exstyle 0x" << c.exstyle << " kind " << c.kind;
}
INSTANTIATE_TEST_SUITE_P(Table, ExstyleTest, testing::ValuesIn(exstyle_cases));

// ---- lb_style ---------------------------------------------------------------------------------

struct style_case {
    uint32_t old_style;
    uint32_t new_style;
    uint32_t expected;
};

constexpr style_case style_cases[] = {
    {0x10000000u, 0x00CF0000u, 0x10CF0000u}, // visible before, not requested: kept
    {0x00CF0000u, 0x10CF0000u, 0x10CF0000u}, // visible only in the new style: set
    {0x00CF0000u, 0x00C00000u, 0x00C00000u}, // neither: clear, other bits as requested
    {0xFFFFFFFFu, 0x0u, 0x10000000u},        // only WS_VISIBLE comes from the old style
    {0x10000000u, 0x10000000u, 0x10000000u}, {0x0u, 0xEFFFFFFFu, 0xEFFFFFFFu},
};

class StyleTest : public testing::TestWithParam<style_case> {};
TEST_P(StyleTest, KeepsVisible) {
    const style_case &c = GetParam();
    EXPECT_EQ(c.expected, lb_style(c.old_style, c.new_style));
}
INSTANTIATE_TEST_SUITE_P(Table, StyleTest, testing::ValuesIn(style_cases));

// ---- lb_insert_after --------------------------------------------------------------------------

struct insert_case {
    int kind;
    uintptr_t asked;
    uint32_t flags;
    int wish;
    int hold;
    uintptr_t expected;
};

constexpr uint32_t nozorder = 0x4u;
constexpr uint32_t other_flags = 0x1u | 0x2u | 0x10u | 0x40u; // NOSIZE NOMOVE NOACTIVATE SHOWWINDOW

constexpr insert_case insert_cases[] = {
    // SWP_NOZORDER set: the request stands, whatever it is
    {KIND_DESK, notopmost, nozorder, 0, 0, notopmost},
    {KIND_DESK, notopmost, nozorder, 1, 0, notopmost},
    {KIND_DESK, some_window, nozorder | other_flags, 1, 1, some_window},
    {KIND_OVERLAY, bottom, nozorder, 0, 0, bottom},
    {KIND_OVERLAY, top, 0xFFFFFFFFu, 1, 1, top},
    {KIND_PLAIN, topmost, nozorder, 1, 0, topmost},
    // overlay: always the topmost band
    {KIND_OVERLAY, notopmost, 0, 0, 0, topmost},
    {KIND_OVERLAY, bottom, other_flags, 0, 1, topmost},
    {KIND_OVERLAY, some_window, 0, 1, 1, topmost},
    // desk window without the wish: the bottom
    {KIND_DESK, topmost, 0, 0, 0, bottom},
    {KIND_DESK, top, other_flags, 0, 1, bottom},
    // desk window with the wish: topmost, but the bottom while held
    {KIND_DESK, notopmost, 0, 1, 0, topmost},
    {KIND_DESK, some_window, other_flags, 1, 0, topmost},
    {KIND_DESK, topmost, 0, 1, 1, bottom},
    {KIND_DESK, top, 0, 5, -1, bottom},
    // plain window: untouched
    {KIND_PLAIN, notopmost, 0, 0, 0, notopmost},
    {KIND_PLAIN, some_window, other_flags, 1, 1, some_window},
    {KIND_PLAIN, topmost, 0, 1, 0, topmost},
    {KIND_PLAIN, top, 0, 0, 1, top},
};

class InsertAfterTest : public testing::TestWithParam<insert_case> {};
TEST_P(InsertAfterTest, Places) {
    const insert_case &c = GetParam();
    EXPECT_EQ(c.expected, lb_insert_after(c.kind, c.asked, c.flags, c.wish, c.hold));
}
INSTANTIATE_TEST_SUITE_P(Table, InsertAfterTest, testing::ValuesIn(insert_cases));

// ---- lb_close_goes_to_root --------------------------------------------------------------------

struct close_case {
    int is_root;
    int root_exists;
    int closing;
    int to_root; // expected: the WM_CLOSE goes to the root window
};

constexpr close_case close_cases[] = {
    // every combination of the three flags
    {0, 0, 0, 0}, // no root to send it to
    {0, 0, 1, 0},
    {0, 1, 0, 1}, // another window's close: the app closes as a whole
    {0, 1, 1, 0}, // a system close of this window: it reaches the engine
    {1, 0, 0, 0},
    {1, 0, 1, 0},
    {1, 1, 0, 0}, // the root's own close
    {1, 1, 1, 0},
    // any non-zero value is set
    {0, -1, 0, 1},
    {2, 1, 0, 0},
    {0, 1, 9, 0},
};

class CloseGoesToRootTest : public testing::TestWithParam<close_case> {};
TEST_P(CloseGoesToRootTest, Routes) {
    const close_case &c = GetParam();
    EXPECT_EQ(c.to_root, lb_close_goes_to_root(c.is_root, c.root_exists, c.closing))
        << c.is_root << " " << c.root_exists << " " << c.closing;
}
INSTANTIATE_TEST_SUITE_P(Table, CloseGoesToRootTest, testing::ValuesIn(close_cases));

// ---- lb_is_overlay_title ----------------------------------------------------------------------

struct title_case {
    const char *title;
    int expected;
};

constexpr title_case title_cases[] = {
    {"Lumenbrook \xC2\xB7 overlay", 1},
    {"Lumenbrook \xC2\xB7 overlay ", 0},    // trailing space
    {" Lumenbrook \xC2\xB7 overlay", 0},    // leading space
    {"lumenbrook \xC2\xB7 overlay", 0},     // letter case
    {"Lumenbrook \xC2\xB7 Overlay", 0},     // letter case
    {"LUMENBROOK \xC2\xB7 OVERLAY", 0},     // letter case
    {"Lumenbrook . overlay", 0},            // full stop for the dot
    {"Lumenbrook \xE2\x80\xA2 overlay", 0}, // bullet U+2022
    {"Lumenbrook \xB7 overlay", 0},         // Latin-1 middle dot
    {"Lumenbrook \xC2\xB7 overla", 0},      // one byte short
    {"Lumenbrook \xC2\xB7 overlay\n", 0},   // line end
    {"Lumenbrook \xC2\xB7  overlay", 0},    // two spaces
    {"Lumenbrook  overlay", 0},
    {"Lumenbrook", 0},
    {"", 0},
    {nullptr, 0},
};

class OverlayTitleTest : public testing::TestWithParam<title_case> {};
TEST_P(OverlayTitleTest, ComparesBytes) {
    const title_case &c = GetParam();
    EXPECT_EQ(c.expected, lb_is_overlay_title(c.title));
}
INSTANTIATE_TEST_SUITE_P(Table, OverlayTitleTest, testing::ValuesIn(title_cases));

TEST(OverlayTitle, IsTwentyOneBytes) {
    const unsigned char expected[21] = {'L',  'u',  'm',  'e', 'n', 'b', 'r', 'o', 'o', 'k', 0x20,
                                        0xC2, 0xB7, 0x20, 'o', 'v', 'e', 'r', 'l', 'a', 'y'};
    ASSERT_EQ(21u, std::strlen(LB_OVERLAY_TITLE));
    EXPECT_EQ(0, std::memcmp(expected, LB_OVERLAY_TITLE, 21));
    // A title whose bytes continue after a NUL is still the title up to its NUL.
    const char embedded[] = "Lumenbrook \xC2\xB7 overlay\0extra";
    EXPECT_EQ(1, lb_is_overlay_title(embedded));
}

// ---- lb_listed --------------------------------------------------------------------------------

struct listed_case {
    const char *list;
    uint64_t handle;
    int expected;
};

constexpr uint64_t u64_max = UINT64_MAX;

constexpr listed_case listed_cases[] = {
    // no list, no handle, empty list
    {nullptr, 123, 0},
    {"", 123, 0},
    {"123", 0, 0},
    {"0", 0, 0},
    {"0 123", 0, 0},
    // separators
    {"123,456", 123, 1},
    {"123,456", 456, 1},
    {"123 456", 456, 1},
    {"[123; 456]", 123, 1},
    {"[123; 456]", 456, 1},
    {"123\n456\r\n", 456, 1},
    {"x456y", 456, 1},
    {"123abc456", 123, 1},
    {"123abc456", 456, 1},
    {"123456", 123, 0},
    {"123456", 456, 0},
    {"1234", 123, 0},
    {"0123", 123, 1},
    {"000123", 123, 1},
    {"123.5", 5, 1}, // the dot separates
    {"123.5", 123, 1},
    // the handle twice, among others
    {"5 123 9 123", 123, 1},
    {"1 2 3 4 5 6 7 8 9 10 11 12", 12, 1},
    {"1 2 3 4 5 6 7 8 9 10 11 12", 13, 0},
    // no hexadecimal form
    {"0x7B", 123, 0},
    {"0x7B", 0x7Bu, 0},
    {"0x7B", 7, 1},
    // signs: a minus directly before digits negates modulo 2^64
    {"12-34", 12, 1},
    {"12-34", 34, 0},
    {"12-34", u64_max - 33, 1},
    {"-1", u64_max, 1},
    {"-1", 1, 0},
    {"+5", 5, 1},
    {"+-5", u64_max - 4, 1},
    {"--5", u64_max - 4, 1},
    {"-+5", 5, 1},
    {"- 5", 5, 1},
    {"-0", 0, 0},
    {"-18446744073709551615", 1, 1}, // -(2^64 - 1) is 1 modulo 2^64
    {" \t\n\v\f\r123", 123, 1},
    // 64-bit values: every bit counts, beyond 2^64 - 1 saturates
    {"18446744073709551615", u64_max, 1},
    {"18446744073709551616", u64_max, 1},
    {"99999999999999999999999", u64_max, 1},
    {"-99999999999999999999999", u64_max, 1}, // saturated before negation
    {"-18446744073709551616", u64_max, 1},
    {"-18446744073709551616", 0, 0},
    {"18446744073709551614", u64_max, 0},
    {"18446744073709551615", u64_max - 1, 0},
    {"4294967296", 4294967296u, 1},
    {"4294967296", 0, 0},
    {"4294967296", 1, 0}, // no 32-bit truncation
    {"9223372036854775808", uint64_t{1} << 63, 1},
    {"00000000000000000000000000018446744073709551615", u64_max, 1},
    // nothing but separators
    {",,,;;;   ", 5, 0},
    {"-", 5, 0},
    {"+", 5, 0},
};

class ListedTest : public testing::TestWithParam<listed_case> {};
TEST_P(ListedTest, Finds) {
    const listed_case &c = GetParam();
    EXPECT_EQ(c.expected, lb_listed(c.list, static_cast<uintptr_t>(c.handle)))
        << (c.list ? c.list : "(null)") << " / " << c.handle;
}
INSTANTIATE_TEST_SUITE_P(Table, ListedTest, testing::ValuesIn(listed_cases));

TEST(Listed, LongLists) {
    // A 4095-character list: found at its very end, not found when it is not there.
    std::string list;
    for (unsigned i = 1000000; list.size() < 4095 - 8; ++i) {
        list += std::to_string(i) + ",";
    }
    list.resize(4095 - 7, ' ');
    list += "7777777";
    ASSERT_EQ(4095u, list.size());
    EXPECT_EQ(1, lb_listed(list.c_str(), 7777777));
    EXPECT_EQ(1, lb_listed(list.c_str(), 1000000));
    EXPECT_EQ(0, lb_listed(list.c_str(), 777777));
    EXPECT_EQ(0, lb_listed(list.c_str(), 8888888));
    // A long run of white space before a number that follows it.
    EXPECT_EQ(1, lb_listed((std::string(4000, ' ') + "-42").c_str(), u64_max - 41));
    EXPECT_EQ(0, lb_listed(std::string(4095, '\v').c_str(), 1));
}

// ---- lb_flag_on -------------------------------------------------------------------------------

struct flag_case {
    const char *text;
    int expected;
};

constexpr flag_case flag_cases[] = {
    {"1", 1},    {nullptr, 0}, {"", 0},     {"0", 0},   {"11", 0}, {"1 ", 0},
    {" 1", 0},   {"1\n", 0},   {"true", 0}, {"yes", 0}, {"01", 0}, {"+1", 0},
    {"\x31", 1}, {"I", 0},     {"l", 0},    {"1.0", 0}, {"on", 0}, {"2", 0},
};

class FlagOnTest : public testing::TestWithParam<flag_case> {};
TEST_P(FlagOnTest, OnlyOne) {
    const flag_case &c = GetParam();
    EXPECT_EQ(c.expected, lb_flag_on(c.text)) << (c.text ? c.text : "(null)");
}
INSTANTIATE_TEST_SUITE_P(Table, FlagOnTest, testing::ValuesIn(flag_cases));

// ---- lb_full_screen ---------------------------------------------------------------------------

struct full_screen_case {
    uint32_t state;
    int have;
    int own;
    int shell;
    int32_t window[4];
    int32_t monitor[4];
    int expected;
};

constexpr full_screen_case full_screen_cases[] = {
    // 1. the notification states 2, 3 and 4 win over everything
    {2, 0, 0, 0, {0, 0, 0, 0}, {0, 0, 0, 0}, 1},
    {2, 1, 1, 0, {0, 0, 10, 10}, {0, 0, 1920, 1080}, 1}, // own window
    {2, 1, 0, 1, {0, 0, 10, 10}, {0, 0, 1920, 1080}, 1}, // shell
    {3, 0, 1, 1, {0, 0, 0, 0}, {0, 0, 0, 0}, 1},
    {4, 0, 1, 1, {0, 0, 0, 0}, {0, 0, 0, 0}, 1},
    // every other state goes on to the window test
    {0, 1, 0, 0, {0, 0, 1920, 1080}, {0, 0, 1920, 1080}, 1},
    {1, 1, 0, 0, {0, 0, 1920, 1080}, {0, 0, 1920, 1080}, 1},
    {5, 1, 0, 0, {0, 0, 1920, 1080}, {0, 0, 1920, 1080}, 1},
    {6, 1, 0, 0, {0, 0, 1920, 1080}, {0, 0, 1920, 1080}, 1},
    {7, 1, 0, 0, {0, 0, 1920, 1080}, {0, 0, 1920, 1080}, 1},
    {0xFFFFFFFFu, 1, 0, 0, {0, 0, 1920, 1080}, {0, 0, 1920, 1080}, 1},
    {1, 1, 0, 0, {0, 0, 1919, 1080}, {0, 0, 1920, 1080}, 0},
    {5, 0, 0, 0, {0, 0, 1920, 1080}, {0, 0, 1920, 1080}, 0},
    {0xFFFFFFFFu, 1, 1, 0, {0, 0, 1920, 1080}, {0, 0, 1920, 1080}, 0},
    // 2. own window or shell: not full screen
    {0, 1, 1, 0, {0, 0, 1920, 1080}, {0, 0, 1920, 1080}, 0},
    {0, 1, 0, 1, {0, 0, 1920, 1080}, {0, 0, 1920, 1080}, 0},
    {0, 0, 0, 1, {0, 0, 1920, 1080}, {0, 0, 1920, 1080}, 0},
    // 3. no window
    {0, 0, 0, 0, {0, 0, 1920, 1080}, {0, 0, 1920, 1080}, 0},
    // 4. coverage, not strict; one pixel short on any edge is not enough
    {0, 1, 0, 0, {-8, -8, 1928, 1088}, {0, 0, 1920, 1080}, 1},
    {0, 1, 0, 0, {1, 0, 1920, 1080}, {0, 0, 1920, 1080}, 0},
    {0, 1, 0, 0, {0, 1, 1920, 1080}, {0, 0, 1920, 1080}, 0},
    {0, 1, 0, 0, {0, 0, 1919, 1080}, {0, 0, 1920, 1080}, 0},
    {0, 1, 0, 0, {0, 0, 1920, 1079}, {0, 0, 1920, 1080}, 0},
    // a monitor at negative coordinates, left of the primary one
    {0, 1, 0, 0, {-1920, 0, 0, 1080}, {-1920, 0, 0, 1080}, 1},
    {0, 1, 0, 0, {-1919, 0, 0, 1080}, {-1920, 0, 0, 1080}, 0},
    {0, 1, 0, 0, {-1920, -1080, 0, 0}, {-1920, -1080, 0, 0}, 1},
    {0, 1, 0, 0, {0, 0, 1920, 1080}, {-1920, 0, 0, 1080}, 0},
    // an empty monitor, even when covered
    {0, 1, 0, 0, {0, 0, 1920, 1080}, {100, 0, 100, 1080}, 0},
    {0, 1, 0, 0, {0, 0, 1920, 1080}, {0, 500, 1920, 500}, 0},
    {0, 1, 0, 0, {0, 0, 0, 0}, {0, 0, 0, 0}, 0},
    {0, 1, 0, 0, {-10, -10, 10, 10}, {5, 5, 1, 1}, 0}, // inverted
    // signed 32-bit comparisons at the extremes
    {0, 1, 0, 0, {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}, {0, 0, 1920, 1080}, 1},
    {0,
     1,
     0,
     0,
     {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX},
     {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX},
     1},
    {0, 1, 0, 0, {0, 0, INT32_MAX, INT32_MAX}, {INT32_MIN, 0, 1920, 1080}, 0},
};

class FullScreenTest : public testing::TestWithParam<full_screen_case> {};
TEST_P(FullScreenTest, Decides) {
    const full_screen_case &c = GetParam();
    EXPECT_EQ(c.expected, lb_full_screen(c.state, c.have, c.own, c.shell, c.window, c.monitor));
}
INSTANTIATE_TEST_SUITE_P(Table, FullScreenTest, testing::ValuesIn(full_screen_cases));

// ---- lb_day_signals_text ----------------------------------------------------------------------

struct day_case {
    uint32_t counts[4];
    const char *text;
};

constexpr day_case day_cases[] = {
    {{0, 0, 0, 0}, "0 0 0 0"},
    {{3, 2, 5, 5}, "3 2 5 5"},
    {{12, 0, 0, 0}, "12 0 0 0"},
    {{1, 10, 100, 1000}, "1 10 100 1000"},
    {{2147483647u, 2147483648u, 65536u, 4294967294u}, "2147483647 2147483648 65536 4294967294"},
    {{4294967295u, 4294967295u, 4294967295u, 4294967295u},
     "4294967295 4294967295 4294967295 4294967295"},
    {{4294967295u, 0, 4294967295u, 0}, "4294967295 0 4294967295 0"},
};

class DaySignalsTest : public testing::TestWithParam<day_case> {};
TEST_P(DaySignalsTest, EveryBufferSize) {
    const day_case &c = GetParam();
    const std::string full = c.text;
    for (size_t size = 0; size <= 96; ++size) {
        char buf[100];
        std::memset(buf, '#', sizeof(buf));
        ASSERT_EQ(static_cast<int>(full.size()), lb_day_signals_text(c.counts, buf, size));
        if (size == 0) {
            EXPECT_EQ('#', buf[0]) << "a size of 0 stores nothing";
        } else {
            const size_t stored = std::min(full.size(), size - 1);
            EXPECT_EQ(full.substr(0, stored), std::string(buf, stored)) << size;
            EXPECT_EQ('\0', buf[stored]) << size;
            EXPECT_EQ('#', buf[stored + 1]) << "nothing is written after the NUL, size " << size;
        }
    }
}
INSTANTIATE_TEST_SUITE_P(Table, DaySignalsTest, testing::ValuesIn(day_cases));

TEST(DaySignals, WorkedExamples) {
    const uint32_t twelve[4] = {12, 0, 0, 0};
    char five[5] = {'#', '#', '#', '#', '#'};
    EXPECT_EQ(8, lb_day_signals_text(twelve, five, 5));
    EXPECT_STREQ("12 0", five);
    const uint32_t max[4] = {UINT32_MAX, UINT32_MAX, UINT32_MAX, UINT32_MAX};
    char buf[96];
    EXPECT_EQ(43, lb_day_signals_text(max, buf, sizeof(buf)));
    EXPECT_EQ(43, lb_day_signals_text(max, nullptr, 0));
    // The same digits with a 32-bit unsigned long (Windows) as with a 64-bit one (here).
    EXPECT_STREQ("4294967295 4294967295 4294967295 4294967295", buf);
#ifdef _WIN32
    EXPECT_EQ(4u, sizeof(unsigned long)); // the Windows ABI: %lu is 32 bits wide
#endif
}

} // namespace

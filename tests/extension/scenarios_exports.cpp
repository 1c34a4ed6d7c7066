// The library's four plain exports, called by name from the shipped DLL as a host would.
#include "host/host.h"

#include <optional>
#include <string>

namespace {

struct exports {
    void (*day_signal)(uint32_t);
    int32_t (*idle_seconds)();
    int (*snapshot_supported)();
    int (*is_snapshot)();
};

exports find_exports(const host::library &lib) {
    exports e{lib.proc<void (*)(uint32_t)>("lumenbrook_day_signal"),
              lib.proc<int32_t (*)()>("lumenbrook_idle_seconds"),
              lib.proc<int (*)()>("lumenbrook_snapshot_mode_supported"),
              lib.proc<int (*)()>("lumenbrook_windows_is_snapshot")};
    REQUIRE(e.day_signal && e.idle_seconds && e.snapshot_supported && e.is_snapshot);
    return e;
}

} // namespace

// Day signals: indices 0 to 3 count and publish all four counters; anything above 3, also the
// unsigned form of -1, changes nothing and leaves LUMENBROOK_MAC_SIGNALS as it is.
SCENARIO(exports_day_signal) {
    host::library lib;
    lib.load();
    exports e = find_exports(lib);
    lib.start();
    REQUIRE_EQ(host::env_get("LUMENBROOK_MAC_SIGNALS"), std::optional<std::string>("0 0 0 0"));
    struct row {
        uint32_t index;
        const char *text; // null: not rewritten
    };
    const row rows[] = {
        {2, "0 0 1 0"}, {2, "0 0 2 0"}, {4, nullptr},           {0xFFFFFFFFu, nullptr},
        {0, "1 0 2 0"}, {3, "1 0 2 1"}, {0x80000000u, nullptr}, {1, "1 1 2 1"},
    };
    for (const row &r : rows) {
        host::note("index %lu", static_cast<unsigned long>(r.index));
        const std::optional<std::string> before = host::env_get("LUMENBROOK_MAC_SIGNALS");
        if (!r.text) host::env_set("LUMENBROOK_MAC_SIGNALS", "sentinel");
        e.day_signal(r.index);
        CHECK_EQ(host::env_get("LUMENBROOK_MAC_SIGNALS"),
                 std::optional<std::string>(r.text ? r.text : "sentinel"));
        if (!r.text) host::env_set("LUMENBROOK_MAC_SIGNALS", before->c_str());
    }
    // The counters are the window procedure's: a lock message adds to the same lock count.
    HWND w = host::create_window({.title = L"root"});
    SendMessageW(w, WM_WTSSESSION_CHANGE, WTS_SESSION_LOCK, 1);
    CHECK_EQ(host::env_get("LUMENBROOK_MAC_SIGNALS"), std::optional<std::string>("1 1 3 1"));
}

// Snapshot queries: snapshot mode is "supported" always; the current mode is 0 before CORE,
// even when the switch is set, and follows the switch at each initialization at CORE.
SCENARIO(exports_snapshot_queries) {
    host::env_set("LUMENBROOK_SNAPSHOT", "1");
    host::library lib;
    lib.load();
    exports e = find_exports(lib);
    CHECK_EQ(e.snapshot_supported(), 1);
    CHECK_EQ(e.is_snapshot(), 0);
    CHECK_EQ(lib.entry(), GDExtensionBool(1));
    CHECK_EQ(e.is_snapshot(), 0);
    struct row {
        const char *snapshot; // LUMENBROOK_SNAPSHOT at CORE; null: unset
        int expected;
    };
    const row rows[] = {{"1", 1}, {nullptr, 0}, {"yes", 1}, {"0", 0}};
    for (const row &r : rows) {
        host::note("LUMENBROOK_SNAPSHOT %s", r.snapshot ? r.snapshot : "(unset)");
        host::env_set("LUMENBROOK_SNAPSHOT", r.snapshot);
        lib.start();
        CHECK_EQ(e.is_snapshot(), r.expected);
        CHECK_EQ(e.snapshot_supported(), 1);
        lib.stop();
        CHECK_EQ(e.is_snapshot(), r.expected); // de-initialization leaves the mode as it was
    }
}

// Idle seconds from the real system: a whole number of seconds, not negative, never more than
// 4294967, and back to 0 after an input (SetCursorPos counts as one).
SCENARIO(exports_idle_seconds) {
    host::library lib;
    lib.load();
    exports e = find_exports(lib);
    const int32_t before = e.idle_seconds(); // works without any initialization
    CHECK(before >= 0);
    CHECK(before <= 4294967);
    POINT p{0, 0};
    GetCursorPos(&p);
    SetCursorPos(p.x == 10 ? 11 : 10, 10);
    const int32_t after = e.idle_seconds();
    CHECK(after >= 0);
    CHECK(after <= 1);
}

// The shipped library exports the five names, undecorated, and none of the test build's.
SCENARIO(exports_names) {
    host::library lib;
    lib.load();
    for (const char *name :
         {"lumenbrook_windows_windows_init", "lumenbrook_day_signal", "lumenbrook_idle_seconds",
          "lumenbrook_snapshot_mode_supported", "lumenbrook_windows_is_snapshot"}) {
        host::note("%s", name);
        CHECK(lib.proc<void (*)()>(name) != nullptr);
    }
    for (const char *name :
         {"lumenbrook_test_seams", "lumenbrook_test_spec_copies", "tick", "refresh_on_top"}) {
        host::note("%s", name);
        CHECK(lib.proc<void (*)()>(name) == nullptr);
    }
}

// The test host's own helpers, without the extension: what the other scenarios rely on.
#include "host/host.h"

#include <cstdio>

// The environment helpers tell unset from empty, and the host starts with no LUMENBROOK_*.
SCENARIO(host_environment) {
    CHECK_EQ(host::env_get("LUMENBROOK_SNAPSHOT"), std::nullopt);
    host::env_set("LUMENBROOK_X", "");
    CHECK_EQ(host::env_get("LUMENBROOK_X"), std::optional<std::string>(""));
    host::env_set("LUMENBROOK_X", "a b");
    CHECK_EQ(host::env_get("LUMENBROOK_X"), std::optional<std::string>("a b"));
    host::env_set("LUMENBROOK_X", nullptr);
    CHECK_EQ(host::env_get("LUMENBROOK_X"), std::nullopt);
}

// Standard error is captured byte for byte, through the CRT and through the Win32 handle.
SCENARIO(host_stderr_capture) {
    size_t mark = host::err_mark();
    std::fputs("one\n", stderr);
    DWORD n = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), "two\n", 4, &n, nullptr);
    std::fprintf(stderr, "three %d\n", 3);
    CHECK_EQ(host::err_since(mark), std::string("one\ntwo\nthree 3\n"));
}

// The engine class logs every message, with nesting depth, and on_message can answer.
SCENARIO(host_engine_log) {
    HWND w = host::create_window({.title = L"log"});
    REQUIRE(w != nullptr);
    CHECK(host::received(w, WM_NCCREATE));
    CHECK(host::received(w, WM_CREATE));
    host::on_message = [](HWND, UINT id, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (id == WM_USER + 1) return 42;
        return std::nullopt;
    };
    CHECK_EQ(SendMessageW(w, WM_USER + 1, 0, 0), LRESULT(42));
    PostMessageW(w, WM_USER + 2, 7, 8);
    CHECK(host::pump_until([&] { return host::received(w, WM_USER + 2); }, 2000));
    auto posted = host::messages(w, WM_USER + 2);
    REQUIRE_EQ(posted.size(), 1u);
    CHECK_EQ(posted[0].wparam, WPARAM(7));
    CHECK_EQ(posted[0].depth, 0);
    host::destroy(w);
    CHECK(!host::alive(w));
    CHECK_EQ(host::messages(w).back().id, UINT(WM_NCDESTROY));
}

// A child copy of the host inherits the environment and reports through stdout and exit code.
SCENARIO(host_child) {
    if (!host::args().empty()) { // the child
        host::say("child sees %s", host::env_get("LUMENBROOK_FROM_PARENT").value_or("-").c_str());
        ExitProcess(host::args()[0] == L"seven" ? 7 : 3);
    }
    host::env_set("LUMENBROOK_FROM_PARENT", "hello");
    std::string out;
    CHECK_EQ(host::run_child(L"host_child seven", &out), std::optional<DWORD>(7));
    CHECK_EQ(out, std::string("child sees hello\n"));
    host::child c;
    REQUIRE(c.start(L"host_child other"));
    CHECK_EQ(c.read_line(10000), std::optional<std::string>("child sees hello"));
    CHECK_EQ(c.wait(10000), std::optional<DWORD>(3));
}

// Not a SCENARIO line, so not one of the CTest scenarios: the test extension.host_early_exit_fails
// runs it and expects it to fail, for it leaves with status 0 before its body ends.
namespace {
void host_exits_early() {
    host::say("leaving before the end");
    ExitProcess(0);
}
host::registration exits_early("host_exits_early", host_exits_early);
} // namespace

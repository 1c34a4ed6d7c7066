// lb_test_host: a Windows program that hosts the extension DLL the way the Godot host does, and
// runs one named scenario per process:
//
//     lb_test_host.exe <scenario> [args...]     exit 0: passed, 1: failed (what failed is on
//     lb_test_host.exe --list                   stdout), 2: no such scenario
//
// A scenario that passes ends its output with the line "end of scenario <name>: passed", printed
// only once its body has returned; CTest requires that line, so a scenario that leaves early
// (an ExitProcess with status 0, say) fails. A child copy (start_child, run_child) prints no
// such line: its stdout is its parent's to read.
//
// Writing a scenario
//   Put it in tests/extension/scenarios_<topic>.cpp (the CMakeLists finds those files and adds
//   one CTest test "extension.<name>" per SCENARIO line, so every scenario runs in a fresh
//   process). The macro must start its line; the name is [a-z0-9_]+:
//
//       #include "host/host.h"
//       SCENARIO(tick_example) {
//           host::library lib;                 // nothing happens until load()
//           lib.load();                        // the shipped DLL (host::build::seams: test build)
//           lib.start();                       // entry, then initialize CORE, SERVERS, SCENE
//           HWND w = host::create_window({.title = L"desk", .exstyle = WS_EX_NOACTIVATE});
//           host::pump(200);                   // dispatch messages (and so ticks) for 200 ms
//           CHECK_EQ(host::exstyle(w), 0x08080080u);
//           CHECK(host::received(w, WM_CREATE));
//           CHECK_EQ(host::env_get("LUMENBROOK_FULL_SCREEN"), std::optional<std::string>("0"));
//           CHECK_EQ(host::err_since(0), std::string(""));   // stderr, byte for byte
//       }
//
//   CHECK / CHECK_EQ / CHECK_NE record a failure (file:line, both values) and go on; REQUIRE /
//   REQUIRE_EQ end the scenario at once (they throw, so never use them inside a window
//   procedure or hook: use CHECK there). host::fail(fmt, ...) records a failure of its own.
//   host::note(fmt, ...) writes an informative line to stdout.
//
// What the host does before a scenario runs
//   - clears every LUMENBROOK_* environment variable (not in a child started by start_child or
//     run_child, which inherits its parent's environment as it was at the spawn);
//   - sends its standard error (fd 2 in binary mode, and STD_ERROR_HANDLE) to a temporary file:
//     the DLL shares msvcrt's stderr with the host, so every diagnostic line of the DLL lands
//     there unchanged; err_since() reads it. The file is printed on stdout when a scenario fails;
//   - registers the window class "Engine" (and, through register_class, any other) with a
//     procedure that logs every message that reaches it (after the DLL's procedure), then gives
//     it to on_message, then to DefWindowProcW.
//
// All scenario work happens on the process's one thread, as in the Godot host. Scenarios run
// under one Xvfb and one wineserver (tools/test.sh) and never at the same time as each other
// (CTest resource lock), so the desktop's z-order belongs to the running scenario; windows of
// other processes (the Wine desktop's own, the Default IME) may still be in it.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "gdextension_entry.h"
#include "host/godot.h"
#include "seams.h"

namespace host {

// ---- the DLL ------------------------------------------------------------------------------------

enum class build {
    shipped, // lumenbrook_windows_windows.x86_64.dll
    seams,   // lumenbrook_windows_windows_seams.dll: same code, plus the exported seam table
};

// One loaded copy of the extension. Loading is by full path from the host's own directory
// (LoadLibraryW); the DLL's state is per process, so load it once per scenario.
class library {
  public:
    void load(build which = build::shipped);  // REQUIREs success
    void load_file(const std::wstring &name); // another DLL of the host's directory, by name
    HMODULE module() const { return module_; }
    // GetProcAddress by name, cast to the function type F (null when missing).
    template <class F> F proc(const char *name) const {
        return reinterpret_cast<F>(reinterpret_cast<void *>(GetProcAddress(module_, name)));
    }
    // Calls lumenbrook_windows_windows_init with the host's get_proc_address (host/godot.h:
    // by default it offers nothing) and a dummy library pointer; returns its result. The record
    // is kept in record().
    GDExtensionBool entry();
    GDExtensionInitialization &record() { return record_; }
    void init(GDExtensionInitializationLevel level);   // record().initialize(userdata, level)
    void deinit(GDExtensionInitializationLevel level); // record().deinitialize(userdata, level)
    // entry() unless it ran, then init from CORE up to `top`, in ascending order.
    void start(GDExtensionInitializationLevel top = GDEXTENSION_INITIALIZATION_SCENE);
    // deinit from `top` down to CORE, in descending order.
    void stop(GDExtensionInitializationLevel top = GDEXTENSION_INITIALIZATION_SCENE);
    // The seam table of the test build (REQUIREs build::seams). Change its entries before
    // start() to make a Win32 call answer differently; keep the original to call through.
    win32_calls *seams();

  private:
    HMODULE module_ = nullptr;
    bool entered_ = false;
    GDExtensionInitialization record_{};
};

std::wstring own_directory(); // the host's directory, where the build leaves the DLLs

// ---- windows ------------------------------------------------------------------------------------

struct window_options {
    const wchar_t *title = L"";
    DWORD exstyle = 0;
    DWORD style = WS_POPUP;
    int x = 100, y = 100, w = 200, h = 150;
    HWND parent = nullptr;
    const wchar_t *cls = L"Engine"; // register_class() other names first
    bool show = false;              // ShowWindow(SW_SHOWNOACTIVATE) after creation
};

HWND create_window(const window_options &o); // CreateWindowExW; may return null (logged)
void register_class(const wchar_t *name);    // another class with the logging procedure
bool alive(HWND w);                          // IsWindow
void destroy(HWND w);                        // DestroyWindow if still alive

DWORD exstyle(HWND w); // GWL_EXSTYLE (low 32 bits)
DWORD style(HWND w);   // GWL_STYLE
// GetLayeredWindowAttributes: nullopt when the call fails; else {alpha, flags}.
struct layered {
    BYTE alpha;
    DWORD flags;
    bool operator==(const layered &) const = default;
};
std::optional<layered> layered_attributes(HWND w);

// ---- windows as the real Godot makes them
// --------------------------------------------------------

// A native window made the way Godot 4.6's Windows display server makes one (seen in Wine's
// relay log of the real Godot 4.6.3 running the demo project), every call in Godot's order:
//   main window: CreateWindowExW(WS_EX_APPWINDOW | WS_EX_WINDOWEDGE | WS_EX_ACCEPTFILES,
//     "Engine", "", WS_OVERLAPPEDWINDOW | WS_CLIPSIBLINGS | WS_CLIPCHILDREN), the DWM corner
//     preference twice, SetWindowRgn(null), ShowWindow(SW_SHOW), SetForegroundWindow, SetFocus,
//     SetWindowTextW(title), MoveWindow;
//   unfocusable Window: CreateWindowExW(WS_EX_NOACTIVATE | WS_EX_TOPMOST | WS_EX_WINDOWEDGE |
//     WS_EX_ACCEPTFILES, "Engine", "", WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_SYSMENU
//     | WS_MINIMIZEBOX | WS_MAXIMIZEBOX) (created topmost, and hidden), the corner preference
//     twice, SetWindowRgn(null), DwmEnableBlurBehindWindow when transparent, SetWindowRgn(null),
//     SetWindowTextW(title), MoveWindow, SetWindowPos(HWND_NOTOPMOST, SWP_NOSIZE | SWP_NOMOVE |
//     SWP_NOACTIVATE | SWP_FRAMECHANGED), MoveWindow again, ShowWindow(SW_SHOWNA).
// The title is never given to CreateWindowExW: it comes by WM_SETTEXT afterwards.
struct godot_window_options {
    const wchar_t *title = L"";
    int x = 100, y = 100, w = 200, h = 150;
    bool main = false;       // the main window, else an unfocusable Window (force_native)
    bool transparent = true; // Window.transparent
};
HWND godot_window(const godot_window_options &o);

// Top-level windows from GetTopWindow(nullptr) down through GW_HWNDNEXT.
std::vector<HWND> z_order();
int z_index(HWND w);        // position in z_order(), -1 when absent
bool above(HWND a, HWND b); // a is higher than b
HWND next_below(HWND w);    // GetWindow(w, GW_HWNDNEXT)
std::wstring title(HWND w); // GetWindowTextW
std::wstring class_of(HWND w);

// ---- what reached the engine --------------------------------------------------------------------

// One message as the Engine class procedure received it. The structures that lParam points to
// are copied at that moment (after the DLL's procedure may have rewritten them).
struct message {
    HWND hwnd;
    UINT id;
    WPARAM wparam;
    LPARAM lparam;
    int depth;        // 0 for an outermost message, n when sent during n engine messages
    WINDOWPOS pos;    // WM_WINDOWPOSCHANGING / WM_WINDOWPOSCHANGED
    STYLESTRUCT ss;   // WM_STYLECHANGING / WM_STYLECHANGED
    CREATESTRUCTW cs; // WM_NCCREATE / WM_CREATE (string pointers not kept)
};

std::vector<message> &log();           // every message, in order of arrival
std::vector<message> messages(HWND w); // those of one window
std::vector<message> messages(HWND w, UINT id);
int count(HWND w, UINT id);
bool received(HWND w, UINT id);
void clear_log();

// Called for every message after it is logged. Return a value to answer the message with it;
// return nullopt to let DefWindowProcW answer.
using handler = std::function<std::optional<LRESULT>(HWND, UINT, WPARAM, LPARAM)>;
extern handler on_message;

// ---- observing the creation hook ----------------------------------------------------------------

// What a WH_CBT hook installed after the DLL's saw for one HCBT_CREATEWND: the CREATESTRUCT
// before it called the next hook (the DLL's) and after.
struct creation {
    HWND hwnd;
    std::wstring cls;
    CREATESTRUCTW before, after;
};
void observe_creations(); // installs the observer hook (once)
std::vector<creation> &creations();
const creation *creation_of(HWND w); // null when not seen

// ---- messages, time, environment ----------------------------------------------------------------

void pump(DWORD ms); // dispatch this thread's messages for ms milliseconds
void pump_once();    // dispatch what is queued now
// Pumps until pred() holds or timeout_ms passed; returns pred()'s last value.
bool pump_until(const std::function<bool()> &pred, DWORD timeout_ms);

std::optional<std::string> env_get(const char *name); // GetEnvironmentVariableA; nullopt: unset
void env_set(const char *name, const char *value);    // SetEnvironmentVariableA; null unsets

// Standard error of this process (the DLL's lines), from byte offset `from` to the end.
std::string err_since(size_t from);
size_t err_mark(); // current length, for err_since

// ---- this program as a child process ------------------------------------------------------------

// The scenario's own arguments (after the scenario name), as given.
const std::vector<std::wstring> &args();

// A child copy of this host: lb_test_host.exe <command line>, with this process's current
// environment. Its stdout comes back through a pipe; its stderr goes to its own capture file.
class child {
  public:
    bool start(const std::wstring &command_line); // e.g. L"some_scenario --x"
    // Pumps this thread's messages while waiting for one line of the child's stdout (without
    // its "\n"); nullopt on timeout or end of output.
    std::optional<std::string> read_line(DWORD timeout_ms);
    std::string read_all(DWORD timeout_ms);      // the rest of stdout, until the child closes it
    std::optional<DWORD> wait(DWORD timeout_ms); // exit code, pumping meanwhile
    DWORD pid() const { return pi_.dwProcessId; }
    void kill();
    ~child();

  private:
    PROCESS_INFORMATION pi_{};
    HANDLE out_ = nullptr;
    std::string pending_;
    bool fill(DWORD timeout_ms); // reads what is there into pending_
};

// Runs a child to its end; returns its exit code (nullopt on timeout) and fills *out.
std::optional<DWORD> run_child(const std::wstring &command_line, std::string *out = nullptr,
                               DWORD timeout_ms = 20000);

// Writes one line to stdout at once (for a parent that reads it).
void say(const char *format, ...);

// ---- checks -------------------------------------------------------------------------------------

void fail(const char *format, ...);
void note(const char *format, ...);
struct abort_scenario {};

std::string show(const std::string &s); // quoted, with escapes
std::string show(const std::wstring &s);
std::string show(HWND h);
std::string show(const std::optional<std::string> &s);
std::string show(const layered &l);
std::string show(const std::optional<layered> &l);
inline std::string show(std::nullopt_t) {
    return "(none)";
}
template <class T> std::string show(const T &v);
template <class T> std::string show(const std::optional<T> &v) {
    return v ? show(*v) : "(none)";
}
template <class T> std::string show(const T &v) {
    std::ostringstream o;
    if constexpr (std::is_unsigned_v<T> && !std::is_same_v<T, bool>)
        o << v << " (0x" << std::hex << static_cast<unsigned long long>(v) << ")";
    else
        o << v;
    return o.str();
}

void report(const char *file, int line, const char *expr, const std::string &detail);

// Integers of different signedness compare by value (std::cmp_equal).
template <class A, class B> bool same(const A &a, const B &b) {
    if constexpr (std::is_integral_v<A> && std::is_integral_v<B> && !std::is_same_v<A, bool> &&
                  !std::is_same_v<B, bool>)
        return std::cmp_equal(a, b);
    else
        return a == b;
}

template <class A, class B>
bool check_eq(const A &a, const B &b, const char *ea, const char *eb, const char *file, int line) {
    if (same(a, b)) return true;
    report(file, line, (std::string(ea) + " == " + eb).c_str(),
           "  left:  " + show(a) + "\n  right: " + show(b));
    return false;
}
template <class A, class B>
bool check_ne(const A &a, const B &b, const char *ea, const char *eb, const char *file, int line) {
    if (!same(a, b)) return true;
    report(file, line, (std::string(ea) + " != " + eb).c_str(), "  both:  " + show(a));
    return false;
}

// ---- registration (used by SCENARIO) ------------------------------------------------------------

struct registration {
    registration(const char *name, void (*fn)());
};

} // namespace host

#define CHECK(c) ((c) ? true : (host::report(__FILE__, __LINE__, #c, ""), false))
#define CHECK_EQ(a, b) host::check_eq((a), (b), #a, #b, __FILE__, __LINE__)
#define CHECK_NE(a, b) host::check_ne((a), (b), #a, #b, __FILE__, __LINE__)
#define REQUIRE(c)                                                                                 \
    do {                                                                                           \
        if (!CHECK(c)) throw host::abort_scenario{};                                               \
    } while (0)
#define REQUIRE_EQ(a, b)                                                                           \
    do {                                                                                           \
        if (!CHECK_EQ(a, b)) throw host::abort_scenario{};                                         \
    } while (0)

#define SCENARIO(name)                                                                             \
    static void scenario_##name();                                                                 \
    static host::registration registration_##name(#name, scenario_##name);                         \
    static void scenario_##name()

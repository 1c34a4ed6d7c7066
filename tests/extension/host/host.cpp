// lb_test_host: the program's start, and the helpers that host.h declares.
#include "host.h"

#include <dwmapi.h>
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>

namespace host {

// ---- scenario registry and failures -------------------------------------------------------------

static std::map<std::string, void (*)()> &scenarios() {
    static std::map<std::string, void (*)()> all;
    return all;
}

registration::registration(const char *name, void (*fn)()) {
    scenarios()[name] = fn;
}

static int failures = 0;

static std::string vformat(const char *format, va_list ap) {
    char buf[4096];
    vsnprintf(buf, sizeof buf, format, ap);
    return buf;
}

void report(const char *file, int line, const char *expr, const std::string &detail) {
    ++failures;
    const char *base = strrchr(file, '/');
    std::printf("FAILED %s:%d: %s\n", base ? base + 1 : file, line, expr);
    if (!detail.empty()) std::printf("%s\n", detail.c_str());
    std::fflush(stdout);
}

void fail(const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    std::string text = vformat(format, ap);
    va_end(ap);
    ++failures;
    std::printf("FAILED: %s\n", text.c_str());
    std::fflush(stdout);
}

void note(const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    std::string text = vformat(format, ap);
    va_end(ap);
    std::printf("note: %s\n", text.c_str());
    std::fflush(stdout);
}

void say(const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    std::string text = vformat(format, ap);
    va_end(ap);
    std::printf("%s\n", text.c_str());
    std::fflush(stdout);
}

std::string show(const std::string &s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else if (c == '"' || c == '\\')
            out += std::string("\\") + char(c);
        else if (c < 0x20 || c >= 0x7f) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else
            out += char(c);
    }
    return out + "\"";
}

std::string show(const std::wstring &s) {
    std::string out = "L\"";
    for (wchar_t c : s) {
        if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\')
            out += char(c);
        else {
            char hex[12];
            std::snprintf(hex, sizeof hex, "\\u%04X", unsigned(c));
            out += hex;
        }
    }
    return out + "\"";
}

std::string show(HWND h) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "hwnd %llu", static_cast<unsigned long long>(uintptr_t(h)));
    return buf;
}

std::string show(const std::optional<std::string> &s) {
    return s ? show(*s) : "(unset)";
}

std::string show(const layered &l) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "{alpha %u, flags 0x%lx}", unsigned(l.alpha), l.flags);
    return buf;
}

std::string show(const std::optional<layered> &l) {
    return l ? show(*l) : "(call failed)";
}

// ---- the DLL ------------------------------------------------------------------------------------

std::wstring own_directory() {
    wchar_t path[MAX_PATH];
    DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring p(path, n);
    size_t slash = p.find_last_of(L"\\/");
    return slash == std::wstring::npos ? L"." : p.substr(0, slash);
}

void library::load(build which) {
    load_file(which == build::shipped ? L"lumenbrook_windows_windows.x86_64.dll"
                                      : L"lumenbrook_windows_windows_seams.dll");
}

void library::load_file(const std::wstring &name) {
    REQUIRE(module_ == nullptr);
    std::wstring path = own_directory() + L"\\" + name;
    module_ = LoadLibraryW(path.c_str());
    if (!module_) fail("LoadLibraryW(%ls) failed with %lu", path.c_str(), GetLastError());
    REQUIRE(module_ != nullptr);
}

GDExtensionBool library::entry() {
    auto init = proc<GDExtensionInitializationFunction>("lumenbrook_windows_windows_init");
    REQUIRE(init != nullptr);
    entered_ = true;
    // The interface offers what host::godot::set_offer chose (by default nothing); the library
    // pointer is ignored by the extension, so a recognisable non-null value is passed.
    return init(godot::get_proc_address,
                reinterpret_cast<GDExtensionClassLibraryPtr>(uintptr_t(0x2000)), &record_);
}

void library::init(GDExtensionInitializationLevel level) {
    REQUIRE(record_.initialize != nullptr);
    record_.initialize(record_.userdata, level);
}

void library::deinit(GDExtensionInitializationLevel level) {
    REQUIRE(record_.deinitialize != nullptr);
    record_.deinitialize(record_.userdata, level);
}

void library::start(GDExtensionInitializationLevel top) {
    if (!entered_) REQUIRE_EQ(entry(), GDExtensionBool(1));
    for (int l = GDEXTENSION_INITIALIZATION_CORE; l <= top; ++l)
        init(GDExtensionInitializationLevel(l));
}

void library::stop(GDExtensionInitializationLevel top) {
    for (int l = top; l >= GDEXTENSION_INITIALIZATION_CORE; --l)
        deinit(GDExtensionInitializationLevel(l));
}

win32_calls *library::seams() {
    auto get = proc<win32_calls *(*)()>("lumenbrook_test_seams");
    REQUIRE(get != nullptr);
    return get();
}

// ---- the engine's window procedure and its log --------------------------------------------------

handler on_message;
static std::vector<message> the_log;
static int depth = 0;

std::vector<message> &log() {
    return the_log;
}
void clear_log() {
    the_log.clear();
}

std::vector<message> messages(HWND w) {
    std::vector<message> out;
    for (const message &m : the_log)
        if (m.hwnd == w) out.push_back(m);
    return out;
}

std::vector<message> messages(HWND w, UINT id) {
    std::vector<message> out;
    for (const message &m : the_log)
        if (m.hwnd == w && m.id == id) out.push_back(m);
    return out;
}

int count(HWND w, UINT id) {
    return int(messages(w, id).size());
}
bool received(HWND w, UINT id) {
    return count(w, id) > 0;
}

static LRESULT CALLBACK engine_proc(HWND hwnd, UINT id, WPARAM wparam, LPARAM lparam) {
    message m{};
    m.hwnd = hwnd;
    m.id = id;
    m.wparam = wparam;
    m.lparam = lparam;
    m.depth = depth;
    if ((id == WM_WINDOWPOSCHANGING || id == WM_WINDOWPOSCHANGED) && lparam)
        m.pos = *reinterpret_cast<WINDOWPOS *>(lparam);
    if ((id == WM_STYLECHANGING || id == WM_STYLECHANGED) && lparam)
        m.ss = *reinterpret_cast<STYLESTRUCT *>(lparam);
    if ((id == WM_NCCREATE || id == WM_CREATE) && lparam) {
        m.cs = *reinterpret_cast<CREATESTRUCTW *>(lparam);
        m.cs.lpszName = nullptr;
        m.cs.lpszClass = nullptr;
    }
    the_log.push_back(m);
    ++depth;
    std::optional<LRESULT> answer;
    if (on_message) answer = on_message(hwnd, id, wparam, lparam);
    LRESULT result = answer ? *answer : DefWindowProcW(hwnd, id, wparam, lparam);
    --depth;
    return result;
}

void register_class(const wchar_t *name) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = engine_proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = name;
    if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        fail("RegisterClassExW(%ls) failed with %lu", name, GetLastError());
}

// ---- windows ------------------------------------------------------------------------------------

HWND create_window(const window_options &o) {
    HWND w = CreateWindowExW(o.exstyle, o.cls, o.title, o.style, o.x, o.y, o.w, o.h, o.parent,
                             nullptr, GetModuleHandleW(nullptr), nullptr);
    if (!w)
        note("CreateWindowExW(%ls, %ls) gave null (%lu)", o.cls, o.title, GetLastError());
    else if (o.show)
        ShowWindow(w, SW_SHOWNOACTIVATE);
    return w;
}

HWND godot_window(const godot_window_options &o) {
    DWORD exstyle = o.main
                        ? WS_EX_APPWINDOW | WS_EX_WINDOWEDGE | WS_EX_ACCEPTFILES
                        : WS_EX_NOACTIVATE | WS_EX_TOPMOST | WS_EX_WINDOWEDGE | WS_EX_ACCEPTFILES;
    DWORD style = o.main ? WS_OVERLAPPEDWINDOW | WS_CLIPSIBLINGS | WS_CLIPCHILDREN
                         : WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_SYSMENU |
                               WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
    HWND w = CreateWindowExW(exstyle, L"Engine", L"", style, o.x, o.y, o.w, o.h, nullptr, nullptr,
                             GetModuleHandleW(nullptr), nullptr);
    if (!w) {
        note("CreateWindowExW(Engine, %ls) gave null (%lu)", o.title, GetLastError());
        return nullptr;
    }
    constexpr DWORD corner_preference = 33; // DWMWA_WINDOW_CORNER_PREFERENCE: DWMWCP_DEFAULT
    DWORD corner = 0;
    DwmSetWindowAttribute(w, corner_preference, &corner, sizeof corner);
    DwmSetWindowAttribute(w, corner_preference, &corner, sizeof corner);
    SetWindowRgn(w, nullptr, TRUE);
    if (o.main) {
        ShowWindow(w, SW_SHOW);
        SetForegroundWindow(w);
        SetFocus(w);
        SetWindowTextW(w, o.title);
        MoveWindow(w, o.x, o.y, o.w, o.h, TRUE);
        return w;
    }
    if (o.transparent) {
        DWM_BLURBEHIND bb{};
        HRGN empty = CreateRectRgn(0, 0, -1, -1);
        bb.dwFlags = DWM_BB_ENABLE | DWM_BB_BLURREGION;
        bb.hRgnBlur = empty;
        bb.fEnable = TRUE;
        DwmEnableBlurBehindWindow(w, &bb);
        DeleteObject(empty);
    }
    SetWindowRgn(w, nullptr, TRUE);
    SetWindowTextW(w, o.title);
    MoveWindow(w, o.x, o.y, o.w, o.h, TRUE);
    SetWindowPos(w, HWND_NOTOPMOST, 0, 0, 0, 0,
                 SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    MoveWindow(w, o.x, o.y, o.w, o.h, TRUE);
    ShowWindow(w, SW_SHOWNA);
    return w;
}

bool alive(HWND w) {
    return w && IsWindow(w);
}
void destroy(HWND w) {
    if (alive(w)) DestroyWindow(w);
}

DWORD exstyle(HWND w) {
    return DWORD(GetWindowLongPtrW(w, GWL_EXSTYLE));
}
DWORD style(HWND w) {
    return DWORD(GetWindowLongPtrW(w, GWL_STYLE));
}

std::optional<layered> layered_attributes(HWND w) {
    BYTE alpha = 0;
    DWORD flags = 0;
    if (!GetLayeredWindowAttributes(w, nullptr, &alpha, &flags)) return std::nullopt;
    return layered{alpha, flags};
}

std::vector<HWND> z_order() {
    std::vector<HWND> out;
    for (HWND w = GetTopWindow(nullptr); w && out.size() < 100000; w = GetWindow(w, GW_HWNDNEXT))
        out.push_back(w);
    return out;
}

int z_index(HWND w) {
    std::vector<HWND> z = z_order();
    for (size_t i = 0; i < z.size(); ++i)
        if (z[i] == w) return int(i);
    return -1;
}

bool above(HWND a, HWND b) {
    int ia = z_index(a), ib = z_index(b);
    return ia >= 0 && ib >= 0 && ia < ib;
}

HWND next_below(HWND w) {
    return GetWindow(w, GW_HWNDNEXT);
}

std::wstring title(HWND w) {
    wchar_t buf[512];
    int n = GetWindowTextW(w, buf, 512);
    return std::wstring(buf, n > 0 ? size_t(n) : 0);
}

std::wstring class_of(HWND w) {
    wchar_t buf[256];
    int n = GetClassNameW(w, buf, 256);
    return std::wstring(buf, n > 0 ? size_t(n) : 0);
}

// ---- the observer creation hook -----------------------------------------------------------------

static HHOOK observer = nullptr;
static std::vector<creation> the_creations;

static LRESULT CALLBACK observer_proc(int code, WPARAM wparam, LPARAM lparam) {
    if (code != HCBT_CREATEWND || !lparam) return CallNextHookEx(observer, code, wparam, lparam);
    auto *cw = reinterpret_cast<CBT_CREATEWNDW *>(lparam);
    creation c{};
    c.hwnd = reinterpret_cast<HWND>(wparam);
    c.cls = class_of(c.hwnd);
    if (cw->lpcs) c.before = *cw->lpcs;
    LRESULT r = CallNextHookEx(observer, code, wparam, lparam);
    if (cw->lpcs) c.after = *cw->lpcs;
    c.before.lpszName = c.before.lpszClass = nullptr;
    c.after.lpszName = c.after.lpszClass = nullptr;
    the_creations.push_back(c);
    return r;
}

void observe_creations() {
    if (observer) UnhookWindowsHookEx(observer);
    observer = SetWindowsHookExW(WH_CBT, observer_proc, nullptr, GetCurrentThreadId());
    REQUIRE(observer != nullptr);
}

std::vector<creation> &creations() {
    return the_creations;
}

const creation *creation_of(HWND w) {
    for (const creation &c : the_creations)
        if (c.hwnd == w) return &c;
    return nullptr;
}

// ---- messages and time --------------------------------------------------------------------------

void pump_once() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

bool pump_until(const std::function<bool()> &pred, DWORD timeout_ms) {
    ULONGLONG start = GetTickCount64();
    for (;;) {
        pump_once();
        if (pred()) return true;
        ULONGLONG spent = GetTickCount64() - start;
        if (spent >= timeout_ms) return pred();
        MsgWaitForMultipleObjects(0, nullptr, FALSE,
                                  DWORD(std::min<ULONGLONG>(timeout_ms - spent, 10)), QS_ALLINPUT);
    }
}

void pump(DWORD ms) {
    pump_until([] { return false; }, ms);
}

// ---- environment --------------------------------------------------------------------------------

std::optional<std::string> env_get(const char *name) {
    std::vector<char> buf(32768);
    SetLastError(0);
    DWORD n = GetEnvironmentVariableA(name, buf.data(), DWORD(buf.size()));
    if (n == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    if (n >= buf.size()) return std::string("(too long)");
    return std::string(buf.data(), n);
}

void env_set(const char *name, const char *value) {
    SetEnvironmentVariableA(name, value);
}

static void clear_lumenbrook_environment() {
    std::vector<std::wstring> names;
    LPWCH block = GetEnvironmentStringsW();
    for (const wchar_t *p = block; *p; p += wcslen(p) + 1) {
        std::wstring entry(p);
        std::wstring name = entry.substr(0, entry.find(L'=', 1));
        if (_wcsnicmp(name.c_str(), L"LUMENBROOK_", 11) == 0) names.push_back(name);
    }
    FreeEnvironmentStringsW(block);
    for (const std::wstring &n : names)
        SetEnvironmentVariableW(n.c_str(), nullptr);
}

// ---- standard error capture ---------------------------------------------------------------------

static std::wstring err_path;

static void capture_stderr() {
    wchar_t dir[MAX_PATH];
    GetTempPathW(MAX_PATH, dir);
    wchar_t name[MAX_PATH];
    std::swprintf(name, MAX_PATH, L"%lslb_host_%lu_%llu.err", dir, GetCurrentProcessId(),
                  static_cast<unsigned long long>(GetTickCount64()));
    err_path = name;
    HANDLE h =
        CreateFileW(name, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        std::printf("FAILED: cannot create %ls (%lu)\n", name, GetLastError());
        std::exit(1);
    }
    std::fflush(stderr);
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_WRONLY | _O_BINARY);
    _dup2(fd, 2);
    _close(fd);
    _setmode(2, _O_BINARY);
    std::setvbuf(stderr, nullptr, _IONBF, 0); // a file would otherwise make stderr buffered
    SetStdHandle(STD_ERROR_HANDLE, reinterpret_cast<HANDLE>(_get_osfhandle(2)));
}

std::string err_since(size_t from) {
    std::fflush(stderr);
    HANDLE h = CreateFileW(err_path.c_str(), GENERIC_READ,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return "(stderr capture unreadable)";
    std::string all;
    char buf[4096];
    DWORD n = 0;
    while (ReadFile(h, buf, sizeof buf, &n, nullptr) && n > 0)
        all.append(buf, n);
    CloseHandle(h);
    return from < all.size() ? all.substr(from) : std::string();
}

size_t err_mark() {
    return err_since(0).size();
}

// ---- child processes ----------------------------------------------------------------------------

static std::vector<std::wstring> the_args;
const std::vector<std::wstring> &args() {
    return the_args;
}

bool child::start(const std::wstring &command_line) {
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE write_end = nullptr;
    if (!CreatePipe(&out_, &write_end, &sa, 0)) return false;
    SetHandleInformation(out_, HANDLE_FLAG_INHERIT, 0);
    wchar_t exe[MAX_PATH];
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    std::wstring line = L"\"" + std::wstring(exe) + L"\" " + command_line;
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = write_end;
    si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    SetEnvironmentVariableA("LB_TEST_HOST_CHILD", "1");
    BOOL ok =
        CreateProcessW(exe, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi_);
    SetEnvironmentVariableA("LB_TEST_HOST_CHILD", nullptr);
    CloseHandle(write_end);
    if (!ok) fail("CreateProcessW(%ls) failed with %lu", line.c_str(), GetLastError());
    return ok != 0;
}

bool child::fill(DWORD timeout_ms) {
    return pump_until(
        [&] {
            DWORD avail = 0;
            if (!PeekNamedPipe(out_, nullptr, 0, nullptr, &avail, nullptr))
                return true; // closed: nothing more will come
            if (avail == 0) return false;
            std::vector<char> buf(avail);
            DWORD n = 0;
            if (ReadFile(out_, buf.data(), avail, &n, nullptr)) pending_.append(buf.data(), n);
            return true;
        },
        timeout_ms);
}

std::optional<std::string> child::read_line(DWORD timeout_ms) {
    ULONGLONG start = GetTickCount64();
    for (;;) {
        size_t nl = pending_.find('\n');
        if (nl != std::string::npos) {
            std::string line = pending_.substr(0, nl);
            pending_.erase(0, nl + 1);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            return line;
        }
        ULONGLONG spent = GetTickCount64() - start;
        if (spent >= timeout_ms) return std::nullopt;
        size_t before = pending_.size();
        if (!fill(DWORD(timeout_ms - spent))) return std::nullopt;
        DWORD avail = 0;
        if (pending_.size() == before && !PeekNamedPipe(out_, nullptr, 0, nullptr, &avail, nullptr))
            return std::nullopt;
    }
}

std::string child::read_all(DWORD timeout_ms) {
    ULONGLONG start = GetTickCount64();
    DWORD avail = 0;
    while (GetTickCount64() - start < timeout_ms) {
        fill(10);
        if (!PeekNamedPipe(out_, nullptr, 0, nullptr, &avail, nullptr)) break;
    }
    std::string all = pending_;
    pending_.clear();
    return all;
}

std::optional<DWORD> child::wait(DWORD timeout_ms) {
    if (!pi_.hProcess) return std::nullopt;
    bool done = pump_until([&] { return WaitForSingleObject(pi_.hProcess, 0) == WAIT_OBJECT_0; },
                           timeout_ms);
    if (!done) return std::nullopt;
    DWORD code = 0;
    GetExitCodeProcess(pi_.hProcess, &code);
    return code;
}

void child::kill() {
    if (pi_.hProcess && WaitForSingleObject(pi_.hProcess, 0) != WAIT_OBJECT_0) {
        TerminateProcess(pi_.hProcess, 99);
        WaitForSingleObject(pi_.hProcess, 5000);
    }
}

child::~child() {
    kill();
    if (out_) CloseHandle(out_);
    if (pi_.hProcess) CloseHandle(pi_.hProcess);
    if (pi_.hThread) CloseHandle(pi_.hThread);
}

std::optional<DWORD> run_child(const std::wstring &command_line, std::string *out,
                               DWORD timeout_ms) {
    child c;
    if (!c.start(command_line)) return std::nullopt;
    std::string text = c.read_all(timeout_ms);
    std::optional<DWORD> code = c.wait(timeout_ms);
    if (out) *out = text;
    return code;
}

} // namespace host

// ---- the program --------------------------------------------------------------------------------

int main() {
    _setmode(1, _O_BINARY); // lines end in "\n" alone, for a parent that reads them
    int argc = 0;
    wchar_t **argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (argc < 2) {
        std::printf("usage: lb_test_host <scenario> [args...] | --list\n");
        return 2;
    }
    std::wstring wname = argv[1];
    std::string name(wname.begin(), wname.end());
    auto &all = host::scenarios();
    if (name == "--list") {
        for (const auto &s : all)
            std::printf("%s\n", s.first.c_str());
        return 0;
    }
    auto it = all.find(name);
    if (it == all.end()) {
        std::printf("no scenario named %s\n", name.c_str());
        return 2;
    }
    for (int i = 2; i < argc; ++i)
        host::the_args.push_back(argv[i]);
    LocalFree(argv);

    bool is_child = host::env_get("LB_TEST_HOST_CHILD").has_value();
    SetEnvironmentVariableA("LB_TEST_HOST_CHILD", nullptr);
    if (!is_child) host::clear_lumenbrook_environment();
    host::capture_stderr();
    host::register_class(L"Engine");

    bool reached_end = false;
    try {
        it->second();
        reached_end = true;
    } catch (const host::abort_scenario &) {
        std::printf("(scenario stopped at the first failed requirement)\n");
    }
    if (host::failures) {
        std::printf("--- standard error of the scenario:\n%s\n--- %d failure(s) in %s\n",
                    host::show(host::err_since(0)).c_str(), host::failures, name.c_str());
    }
    // The line CTest requires of a passing scenario: one that left early (an ExitProcess of its
    // own or of the DLL, a crash) never prints it. A child's stdout belongs to its parent.
    if (reached_end && host::failures == 0 && !is_child)
        std::printf("end of scenario %s: passed\n", name.c_str());
    std::fflush(stdout);
    std::fflush(stderr);
    DeleteFileW(host::err_path.c_str());
    return host::failures ? 1 : 0;
}

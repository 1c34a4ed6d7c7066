// windows_windows: the GDExtension entry, the per-level start-up and shut-down, the start-up
// switches, the seam table and the diagnostic line.
//
// Of the Godot interface the extension asks only for its log and, in the process guard, for
// Engine.is_editor_hint() and Engine.is_embedded_in_editor() (godot_host.h);
// everything else goes through Win32 and the process environment. Start-up never fails and
// never stops the host; each trouble is one line on standard error (and in Godot's log).
#include "extension.h"
#include "godot_host.h"
#include "seams.h"

#include "gdextension_entry.h"
#include "process_kind.h"

#include <dwmapi.h>

#include <stdarg.h>
#include <stdio.h>
#include <wchar.h>

int snapshot_mode = 0;
int layered_allowed = 1;
int trace = 0;
HHOOK cbt_hook = nullptr;

// The Win32 calls that tests can answer differently, with the functions the shipped library
// keeps (seams.h).
#define LB_WIN32_CALL_FUNCTION(name, type, function) .name = function,
seam_table win32 = {LB_WIN32_CALLS(LB_WIN32_CALL_FUNCTION)};
#undef LB_WIN32_CALL_FUNCTION

#ifdef LB_TEST_SEAMS
extern "C" __declspec(dllexport) win32_calls *lumenbrook_test_seams() {
    return &win32;
}
#endif

namespace {

constexpr DWORD flag_size = 8; // a start-up flag: 1 to 7 characters + NUL
// A line and its newline; the longest, the embedded-game line of process_guard.cpp, is 192 bytes
// and at most why_shown characters of the argument, about 270 in all.
constexpr size_t diag_size = 512;
constexpr const char diag_prefix[] = "Lumenbrook native: ";
constexpr const wchar_t snapshot_switch[] = L"--lumenbrook-snapshot";

UINT_PTR tick_timer = 0; // the thread timer that runs tick, or 0
GDExtensionInterfaceGetProcAddress godot_interface = nullptr; // as the entry got it

// The Per-Monitor V2 context, as the SDK defines DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2.
const HANDLE per_monitor_v2 = reinterpret_cast<HANDLE>(static_cast<intptr_t>(-4));
using set_dpi_context_fn = BOOL(WINAPI *)(HANDLE);

// A start-up flag: on when the variable holds 1 to 7 characters and is not exactly "0".
int env_set_flag(const char *name) {
    char value[flag_size];
    DWORD n = win32.get_environment_variable(name, value, flag_size);
    // 1 to 7 characters (8 or more answer the size they would need), not empty, not "0".
    if (n < 1 || n > flag_size - 1) return 0;
    if (value[0] == '\0') return 0;
    if (value[0] == '0' && value[1] == '\0') return 0;
    return 1;
}

void request_per_monitor_dpi() {
    HMODULE user32 = GetModuleHandleW(L"user32.dll");
    FARPROC found =
        user32 ? win32.get_proc_address(user32, "SetProcessDpiAwarenessContext") : nullptr;
    if (found == nullptr) {
        diag("Per-Monitor V2 DPI needs Windows 10 1703 or later");
        return;
    }
    auto set_context = reinterpret_cast<set_dpi_context_fn>(reinterpret_cast<void *>(found));
    if (!set_context(per_monitor_v2)) {
        DWORD code = GetLastError();
        // ERROR_ACCESS_DENIED: the host already chose the process's awareness.
        if (code != ERROR_ACCESS_DENIED)
            diag_failure("Per-Monitor V2 DPI could not be set (%lu)", code);
    }
}

void install_creation_hook() {
    cbt_hook = win32.set_windows_hook_ex(WH_CBT, cbt_proc, nullptr, GetCurrentThreadId());
    if (cbt_hook == nullptr)
        diag_failure("no window hook (%lu): windows keep Godot's behaviour", GetLastError());
}

// LUMENBROOK_NATIVE_STATE: what start-up decided, as one word, then the library's version. The
// app reads it to tell an active extension from one standing down or without its hook.
void publish_state(const char *word) {
    char text[64];
    snprintf(text, sizeof text, "%s %s", word, LB_VERSION);
    SetEnvironmentVariableA("LUMENBROOK_NATIVE_STATE", text);
}

void initialize_core() {
    // In the editor, the project manager or a game embedded in the editor nothing else happens,
    // at any level, and the state is the only variable written.
    int kind = process_guard(godot_interface);
    if (kind == PROCESS_EDITOR) {
        publish_state("editor");
        return;
    }
    if (kind == PROCESS_EMBEDDED_GAME) {
        publish_state("embedded");
        return;
    }
    snapshot_mode = env_set_flag("LUMENBROOK_SNAPSHOT");
    if (!snapshot_mode) {
        // A plain substring search over the whole line: inside a longer argument counts too.
        const wchar_t *line = GetCommandLineW();
        snapshot_mode = (line != nullptr && wcsstr(line, snapshot_switch) != nullptr) ? 1 : 0;
    }
    layered_allowed = 1 - env_set_flag("LUMENBROOK_WIN_NO_LAYERED");
    trace = env_set_flag("LUMENBROOK_WIN_TRACE");
    request_per_monitor_dpi();
    install_creation_hook();
    publish_state(cbt_hook != nullptr ? "active" : "failed");
    if (snapshot_mode) diag("snapshot mode: no window is shown, nothing activates");
    if (!layered_allowed)
        diag("LUMENBROOK_WIN_NO_LAYERED: windows are not layered, so clicks never pass to other "
             "apps");
}

void initialize_scene() {
    log_open(); // Godot's log is up now
    if (standing_down) return;
    // A literal, not the counters: the app sees zeros at every start of a scene.
    SetEnvironmentVariableA("LUMENBROOK_MAC_SIGNALS", "0 0 0 0");
    SetEnvironmentVariableA("LUMENBROOK_FULL_SCREEN", "0");
    tick_timer = SetTimer(nullptr, 0, tick_period_ms, tick); // 0: no timer, nothing to kill
}

void initialize(void *userdata, GDExtensionInitializationLevel level) {
    (void)userdata;
    if (level == GDEXTENSION_INITIALIZATION_CORE)
        initialize_core();
    else if (level == GDEXTENSION_INITIALIZATION_SCENE)
        initialize_scene();
}

void deinitialize(void *userdata, GDExtensionInitializationLevel level) {
    (void)userdata;
    if (level == GDEXTENSION_INITIALIZATION_SCENE) {
        if (tick_timer != 0) KillTimer(nullptr, tick_timer);
        tick_timer = 0;
        log_close();
    } else if (level == GDEXTENSION_INITIALIZATION_CORE) {
        if (cbt_hook != nullptr) UnhookWindowsHookEx(cbt_hook);
        cbt_hook = nullptr;
    }
    // Windows keep desk_proc until they are destroyed; the table and the flags stay as they are.
}

} // namespace

namespace {

// Where a line goes besides standard error.
enum class to_log { warning, error, nowhere };

void write_diag(to_log where, const char *format, va_list ap) {
    char line[diag_size];
    int used = snprintf(line, sizeof line, "%s", diag_prefix);
    int body = vsnprintf(line + used, sizeof line - used - 1, format, ap);
    if (body < 0) body = 0;
    size_t end = static_cast<size_t>(used) + static_cast<size_t>(body);
    if (end > sizeof line - 2) end = sizeof line - 2; // cut to fit, still one line
    line[end] = '\n';
    fwrite(line, 1, end + 1, stderr);
    fflush(stderr);
    line[end] = '\0';
    if (where != to_log::nowhere) log_line(line, where == to_log::error ? 1 : 0);
}

} // namespace

void diag(const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    write_diag(to_log::warning, format, ap);
    va_end(ap);
}

void diag_failure(const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    write_diag(to_log::error, format, ap);
    va_end(ap);
}

void diag_trace(const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    write_diag(to_log::nowhere, format, ap);
    va_end(ap);
}

extern "C" __declspec(dllexport) GDExtensionBool
    lumenbrook_windows_windows_init(GDExtensionInterfaceGetProcAddress get_proc_address,
                                    GDExtensionClassLibraryPtr library,
                                    GDExtensionInitialization *initialization) {
    (void)library;
    godot_interface = get_proc_address;
    log_attach(get_proc_address);
    initialization->minimum_initialization_level = GDEXTENSION_INITIALIZATION_CORE;
    initialization->userdata = nullptr;
    initialization->initialize = initialize;
    initialization->deinitialize = deinitialize;
    return 1;
}

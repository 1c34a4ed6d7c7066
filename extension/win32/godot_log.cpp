// windows_windows: the extension's diagnostic lines in Godot's log.
//
// Standard error reaches neither the editor's debugger (its Errors tab, for a game run from the
// editor) nor the log file; the interface's print_warning and print_error do, once Godot's
// log is up, which is after CORE. So every line written before SCENE is kept here, in order, and
// passed on once at SCENE; later lines are passed on as they are written. Standard error gets
// every line as before, whatever the host offers.
#include "godot_host.h"

#include "gdextension_calls.h"

#include <stdio.h>
#include <string.h>

namespace {

GDExtensionInterfacePrintError print_error = nullptr;
GDExtensionInterfacePrintError print_warning = nullptr;
int log_is_up = 0;

// The lines kept until SCENE, one after the other: a byte that is 1 for a failure, the text, a
// NUL. Start-up writes a few short lines; what does not fit is counted and said at SCENE.
constexpr size_t kept_size = 2048;
char kept[kept_size];
size_t kept_used = 0;
unsigned kept_dropped = 0;

constexpr char function_name[] = "windows_windows";
constexpr char file_name[] = "lumenbrook_windows_windows.x86_64.dll";

// A failure goes to print_error, or print_warning when the host has no print_error; any other
// line goes to print_warning only.
void pass_on(const char *text, int failure) {
    GDExtensionInterfacePrintError print = print_warning;
    if (failure && print_error != nullptr) print = print_error;
    if (print != nullptr) print(text, function_name, file_name, 0, 0);
}

} // namespace

void log_attach(GDExtensionInterfaceGetProcAddress get_proc_address) {
    if (get_proc_address == nullptr) return;
    print_error = reinterpret_cast<GDExtensionInterfacePrintError>(get_proc_address("print_error"));
    print_warning =
        reinterpret_cast<GDExtensionInterfacePrintError>(get_proc_address("print_warning"));
}

void log_line(const char *text, int failure) {
    if (print_error == nullptr && print_warning == nullptr) return;
    if (log_is_up) {
        pass_on(text, failure);
        return;
    }
    size_t length = strlen(text);
    if (length + 2 > kept_size - kept_used) {
        ++kept_dropped;
        return;
    }
    kept[kept_used] = failure ? 1 : 0;
    memcpy(kept + kept_used + 1, text, length);
    kept[kept_used + 1 + length] = '\0';
    kept_used += length + 2;
}

void log_open() {
    // kept_used is read on every round: a line written while one is passed on is kept behind it.
    size_t at = 0;
    while (at < kept_used) {
        const char *text = kept + at + 1;
        pass_on(text, kept[at]);
        at += strlen(text) + 2;
    }
    if (kept_dropped != 0) {
        char line[128];
        snprintf(line, sizeof line,
                 "Lumenbrook native: %u more lines of start-up are on standard error only",
                 kept_dropped);
        pass_on(line, 0);
    }
    kept_used = 0;
    kept_dropped = 0;
    log_is_up = 1;
}

void log_close() {
    log_is_up = 0;
}

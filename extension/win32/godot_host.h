// windows_windows: the two things the extension takes from the Godot host's interface, besides
// the entry: Godot's log for its diagnostic lines, and which kind of process this is.
#pragma once

#include <stddef.h>

#include "gdextension_entry.h"

// Godot's log (godot_log.cpp). Every diagnostic line but a z-order trace line also
// goes to the host's print_warning, or print_error for a failure, when the host offers them.
// Godot's log is up only from SCENE on, so lines written before are kept (in a small fixed
// buffer) and passed on then.
void log_attach(GDExtensionInterfaceGetProcAddress get_proc_address); // at the entry
void log_line(const char *text, int failure); // one line, without its newline
void log_open();  // at SCENE: the kept lines in order, then each line as it is written
void log_close(); // at the end of SCENE: keep lines again

// The process guard (process_guard.cpp), asked at CORE: PROCESS_GAME for a game the
// extension serves; PROCESS_EDITOR in an editor or project-manager process and
// PROCESS_EMBEDDED_GAME in a game embedded in the editor's Game view (process_kind.h), in both of
// which the extension leaves every window alone; it has then written the one line saying so.
int process_guard(GDExtensionInterfaceGetProcAddress get_proc_address);
extern int standing_down; // 1: hook, adoption, subclassing, timer and the output variables off

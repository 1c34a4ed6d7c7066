// lb_process: which kind of Godot process a command line starts, as a pure rule.
//
// The editor binary runs the editor, the project manager, its command-line tools and the games
// it starts (F5) alike, and all of them initialize every level. Only the command line tells them
// apart on every Godot version: the editor and its tools are started with arguments a game run
// never gets, and a game the editor runs inside its Game view (Godot 4.4 on) gets "--wid" and the
// editor's window. The rule reads the text as Windows splits a command line into arguments.
#pragma once

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

// Kinds of process.
enum {
    PROCESS_GAME = 0,   // a game: run from the editor (F5), exported, or started by hand
    PROCESS_EDITOR = 1, // the editor, or one of its command-line tools (import, export, ...)
    PROCESS_PROJECT_MANAGER = 2, // the project manager
    PROCESS_EMBEDDED_GAME = 3,   // a game run from the editor inside its Game view ("--wid")
};

// The kind of process the command line (program name first, as GetCommandLine gives it, in
// 8-bit text; may be null) starts. An editor or project-manager argument decides wherever it
// stands; "--wid" with its value makes a game an embedded one. For any kind but PROCESS_GAME,
// *why_at and *why_length (either may be null) give the argument that decided, as it stands in
// the text ("--wid" alone for an embedded game); else 0 and 0.
int lb_process_kind(const char *command_line, size_t *why_at, size_t *why_length);

#ifdef __cplusplus
}
#endif

// The do-nothing library: the extension's entry, which fills the record and does nothing at any
// level (no hook, no window, no variable, no line). Without a library for a process, Godot
// prints two errors when it opens the project, at every file-system scan (which the editor runs
// at each return of the focus) and at every game start and export. Two builds of it ship:
// - lumenbrook_windows_editor.x86_64.dll, for the Windows editor and its command-line tools
//   (the feature tag "editor_hint"). They must not run the extension: the editor's menus,
//   tooltips and popups are native windows it would take for desk windows. Games run from the
//   editor and exported games load the real library through their own keys.
// - lumenbrook_windows_stub.linux.<arch>.so, for every Godot process on Linux (editor, games
//   run from it, exported games), where the extension has nothing to do.
#include "gdextension_entry.h"

// Only the entry is exported: the Linux build hides every other symbol (-fvisibility=hidden).
#ifdef _WIN32
#define LB_STUB_EXPORT __declspec(dllexport)
#else
#define LB_STUB_EXPORT __attribute__((visibility("default")))
#endif

namespace {

void nothing(void *userdata, GDExtensionInitializationLevel level) {
    (void)userdata;
    (void)level;
}

} // namespace

extern "C" LB_STUB_EXPORT GDExtensionBool lumenbrook_windows_windows_init(
    GDExtensionInterfaceGetProcAddress get_proc_address, GDExtensionClassLibraryPtr library,
    GDExtensionInitialization *initialization) {
    (void)get_proc_address;
    (void)library;
    initialization->minimum_initialization_level = GDEXTENSION_INITIALIZATION_CORE;
    initialization->userdata = nullptr;
    initialization->initialize = nothing;
    initialization->deinitialize = nothing;
    return 1;
}

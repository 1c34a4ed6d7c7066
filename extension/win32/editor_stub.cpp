// lumenbrook_windows_editor: the library the Godot editor loads in place of the extension.
//
// The editor's own processes (the feature tag "editor_hint") must not run the extension: its
// menus, tooltips and popups are native windows the extension would take for desk windows. With
// no library for them at all, the editor prints two errors when it opens the project and again at
// every file-system scan, which it runs at each return of the focus; so the .gdextension gives
// them this one instead. It has the extension's entry, fills the record and does nothing at any
// level: no hook, no window, no variable, no line. Games run from the editor and exported games
// load the real library through their own keys.
#include "gdextension_entry.h"

namespace {

void nothing(void *userdata, GDExtensionInitializationLevel level) {
    (void)userdata;
    (void)level;
}

} // namespace

extern "C" __declspec(dllexport) GDExtensionBool
    lumenbrook_windows_windows_init(GDExtensionInterfaceGetProcAddress get_proc_address,
                                    GDExtensionClassLibraryPtr library,
                                    GDExtensionInitialization *initialization) {
    (void)get_proc_address;
    (void)library;
    initialization->minimum_initialization_level = GDEXTENSION_INITIALIZATION_CORE;
    initialization->userdata = nullptr;
    initialization->initialize = nothing;
    initialization->deinitialize = nothing;
    return 1;
}

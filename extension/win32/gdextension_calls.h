// The few functions of the Godot host's interface the extension asks for by name through
// get_proc_address, declared from their documented signatures. A host may offer none of them.
#pragma once

#include <stdint.h>

#include "gdextension_entry.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef void *GDExtensionObjectPtr;
typedef void *GDExtensionMethodBindPtr;
typedef void *GDExtensionUninitializedStringNamePtr;
typedef const void *GDExtensionConstStringNamePtr;
typedef const void *GDExtensionConstTypePtr;
typedef void *GDExtensionTypePtr;
typedef int64_t GDExtensionInt;

// "print_error" and "print_warning": one message into Godot's log (its terminal and log file; for
// a game run from the editor, the editor's Debugger > Errors tab; in the editor itself, its
// Output panel).
typedef void (*GDExtensionInterfacePrintError)(const char *description, const char *function,
                                               const char *file, int32_t line,
                                               GDExtensionBool editor_notify);

// "get_godot_version": the running Godot's version.
typedef struct {
    uint32_t major;
    uint32_t minor;
    uint32_t patch;
    const char *string;
} GDExtensionGodotVersion;
typedef void (*GDExtensionInterfaceGetGodotVersion)(GDExtensionGodotVersion *version);

// "string_name_new_with_latin1_chars": makes a StringName in the storage given.
typedef void (*GDExtensionInterfaceStringNameNewWithLatin1Chars)(
    GDExtensionUninitializedStringNamePtr destination, const char *contents,
    GDExtensionBool is_static);
// "global_get_singleton": the singleton of that name, or null.
typedef GDExtensionObjectPtr (*GDExtensionInterfaceGlobalGetSingleton)(
    GDExtensionConstStringNamePtr name);
// "classdb_get_method_bind": a method of a class, checked against the hash of its signature.
typedef GDExtensionMethodBindPtr (*GDExtensionInterfaceClassdbGetMethodBind)(
    GDExtensionConstStringNamePtr class_name, GDExtensionConstStringNamePtr method_name,
    GDExtensionInt hash);
// "object_method_bind_ptrcall": calls the method on the object, the result written to *ret.
typedef void (*GDExtensionInterfaceObjectMethodBindPtrcall)(GDExtensionMethodBindPtr method,
                                                            GDExtensionObjectPtr object,
                                                            const GDExtensionConstTypePtr *args,
                                                            GDExtensionTypePtr ret);

#ifdef __cplusplus
}
#endif

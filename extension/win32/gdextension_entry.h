// The few GDExtension entry types this library needs, declared from their documented layout.
// The interface functions the extension asks for by name are in gdextension_calls.h.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint8_t GDExtensionBool; // 1 true, 0 false

typedef enum {
    GDEXTENSION_INITIALIZATION_CORE = 0,
    GDEXTENSION_INITIALIZATION_SERVERS = 1,
    GDEXTENSION_INITIALIZATION_SCENE = 2,
    GDEXTENSION_INITIALIZATION_EDITOR = 3,
    GDEXTENSION_MAX_INITIALIZATION_LEVEL = 4,
} GDExtensionInitializationLevel;

typedef void (*GDExtensionInterfaceFunctionPtr)(void);
typedef GDExtensionInterfaceFunctionPtr (*GDExtensionInterfaceGetProcAddress)(const char *name);
typedef void *GDExtensionClassLibraryPtr;

// Filled by the entry; the host calls initialize and deinitialize once per level.
typedef struct {
    GDExtensionInitializationLevel minimum_initialization_level; // 4 bytes, then 4 of padding
    void *userdata;
    void (*initialize)(void *userdata, GDExtensionInitializationLevel level);
    void (*deinitialize)(void *userdata, GDExtensionInitializationLevel level);
} GDExtensionInitialization;

typedef GDExtensionBool (*GDExtensionInitializationFunction)(
    GDExtensionInterfaceGetProcAddress get_proc_address, GDExtensionClassLibraryPtr library,
    GDExtensionInitialization *initialization);

#ifdef __cplusplus
static_assert(sizeof(GDExtensionInitializationLevel) == 4, "the level is a 32-bit enumeration");
static_assert(sizeof(void *) != 8 || sizeof(GDExtensionInitialization) == 32,
              "x86-64 record: 4 bytes of level, 4 of padding, three 8-byte pointers");
}
#endif

// Loads a Linux build of the do-nothing library the way Godot loads a GDExtension library, and
// checks that it does nothing: built for each architecture the addon ships (the arm64 one runs
// under qemu-aarch64). dlopen with immediate binding, the entry by name, the record filled with
// the minimum level CORE, every level initialized and deinitialized, dlclose; the library asks
// Godot for no interface function, writes no variable and prints nothing.
//
//   lb_stub_loader.linux.<arch> <library.so>   exit 0 and one line "loaded ..." when all holds
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gdextension_entry.h"

namespace {

int asked = 0; // interface functions the library asked for

GDExtensionInterfaceFunctionPtr get_proc_address(const char *name) {
    (void)name;
    ++asked;
    return nullptr;
}

int saved_out = -1, saved_err = -1; // the real stdout and stderr while the library runs

int failed(const char *what) {
    if (saved_err >= 0) dup2(saved_err, 2);
    std::fprintf(stderr, "lb_stub_loader: %s\n", what);
    return 1;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2) return failed("usage: lb_stub_loader <library.so>");
    unsetenv("LUMENBROOK_NATIVE_STATE");
    // Whatever the library writes to stdout or stderr lands in this file, which must stay empty.
    std::FILE *said = std::tmpfile();
    if (said == nullptr) return failed("no temporary file");
    std::fflush(nullptr);
    saved_out = dup(1);
    saved_err = dup(2);
    dup2(fileno(said), 1);
    dup2(fileno(said), 2);
    void *library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return failed(dlerror());
    void *symbol = dlsym(library, "lumenbrook_windows_windows_init");
    if (symbol == nullptr) return failed("no lumenbrook_windows_windows_init");
    GDExtensionInitializationFunction entry;
    std::memcpy(&entry, &symbol, sizeof entry);

    GDExtensionInitialization record;
    std::memset(&record, 0xA5, sizeof record); // what the library leaves unset stays visible
    int token = 0;
    if (entry(get_proc_address, &token, &record) != 1) return failed("the entry gave false");
    if (record.minimum_initialization_level != GDEXTENSION_INITIALIZATION_CORE)
        return failed("the minimum level is not CORE");
    if (record.initialize == nullptr || record.deinitialize == nullptr)
        return failed("no initialize or deinitialize");
    for (int level = GDEXTENSION_INITIALIZATION_CORE; level <= GDEXTENSION_INITIALIZATION_EDITOR;
         ++level)
        record.initialize(record.userdata, static_cast<GDExtensionInitializationLevel>(level));
    for (int level = GDEXTENSION_INITIALIZATION_EDITOR; level >= GDEXTENSION_INITIALIZATION_CORE;
         --level)
        record.deinitialize(record.userdata, static_cast<GDExtensionInitializationLevel>(level));
    if (asked != 0) return failed("the library asked for an interface function");
    if (std::getenv("LUMENBROOK_NATIVE_STATE") != nullptr)
        return failed("the library wrote LUMENBROOK_NATIVE_STATE");
    if (dlclose(library) != 0) return failed(dlerror());
    std::fflush(nullptr);
    dup2(saved_out, 1);
    dup2(saved_err, 2);
    if (lseek(fileno(said), 0, SEEK_END) != 0) return failed("the library printed something");
    std::printf("loaded %s: the entry filled the record, four levels ran, nothing asked\n",
                argv[1]);
    return 0;
}

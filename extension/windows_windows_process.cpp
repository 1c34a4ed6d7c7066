// windows_windows: the editor guard. The editor binary runs the editor, the project manager and
// the games it starts (F5) alike, and each initializes every level. In the editor and the project
// manager, Godot's menus, tooltips and popups are native windows that look like desk windows to
// Win32, so the extension must not take anything over there. The command line tells these
// processes from a game on every Godot version; where the host can answer
// Engine.is_editor_hint() already at CORE (Godot 4.4 on, whose version it tells), that is asked
// as well.
#include "windows_windows.h"
#include "windows_windows_godot.h"

#include "gdextension_calls.h"
#include "lb_process.h"

namespace {

constexpr size_t line_size = 32768; // a command line has at most 32767 characters
char command_line[line_size];       // its 8-bit copy: ASCII as it is, anything else '?'
constexpr size_t why_shown = 80;    // characters of the deciding argument in the line

constexpr GDExtensionInt is_editor_hint_hash = 36873697; // bool is_editor_hint() const
// Room for one StringName. The engine's is a single pointer; the storage is generous because
// the interface does not say.
constexpr size_t string_name_size = 64;

const char *command_line_8bit() {
    const wchar_t *wide = GetCommandLineW();
    size_t n = 0;
    if (wide != nullptr) {
        for (; wide[n] != L'\0' && n < line_size - 1; ++n)
            command_line[n] = wide[n] < 0x80 ? static_cast<char>(wide[n]) : '?';
    }
    command_line[n] = '\0';
    return command_line;
}

template <class F> F find(GDExtensionInterfaceGetProcAddress get_proc_address, const char *name) {
    return reinterpret_cast<F>(get_proc_address(name));
}

// Godot 4.4 or newer: only from then on does the Engine singleton exist at CORE. The version is
// written into storage with room to spare, in case a host's record is longer.
bool engine_at_core(GDExtensionInterfaceGetProcAddress get_proc_address) {
    auto version = find<GDExtensionInterfaceGetGodotVersion>(get_proc_address, "get_godot_version");
    if (version == nullptr) return false;
    union {
        GDExtensionGodotVersion fields;
        unsigned char room[64];
    } got = {};
    version(&got.fields);
    return got.fields.major > 4 || (got.fields.major == 4 && got.fields.minor >= 4);
}

// Engine.is_editor_hint() through the interface: 1 or 0; -1 where the host cannot answer (older
// than Godot 4.4, where the Engine singleton exists only from SCENE on; a function missing; no
// Engine singleton).
// The two StringNames are never destroyed: that needs the variant destructor, and both name what
// the engine keeps anyway (a class and one of its methods), so only a reference count stays up.
int editor_hint(GDExtensionInterfaceGetProcAddress get_proc_address) {
    if (get_proc_address == nullptr || !engine_at_core(get_proc_address)) return -1;
    auto new_name = find<GDExtensionInterfaceStringNameNewWithLatin1Chars>(
        get_proc_address, "string_name_new_with_latin1_chars");
    auto singleton =
        find<GDExtensionInterfaceGlobalGetSingleton>(get_proc_address, "global_get_singleton");
    auto method_of =
        find<GDExtensionInterfaceClassdbGetMethodBind>(get_proc_address, "classdb_get_method_bind");
    auto call = find<GDExtensionInterfaceObjectMethodBindPtrcall>(get_proc_address,
                                                                  "object_method_bind_ptrcall");
    if (new_name == nullptr || singleton == nullptr || method_of == nullptr || call == nullptr)
        return -1;
    alignas(16) unsigned char engine_name[string_name_size] = {};
    alignas(16) unsigned char method_name[string_name_size] = {};
    new_name(engine_name, "Engine", 0);
    GDExtensionObjectPtr engine = singleton(engine_name);
    if (engine == nullptr) return -1;
    new_name(method_name, "is_editor_hint", 0);
    GDExtensionMethodBindPtr method = method_of(engine_name, method_name, is_editor_hint_hash);
    if (method == nullptr) return -1;
    GDExtensionBool hint = 0;
    call(method, engine, nullptr, &hint);
    return hint != 0 ? 1 : 0;
}

int decide(GDExtensionInterfaceGetProcAddress get_proc_address) {
    const char *line = command_line_8bit();
    size_t at = 0, length = 0;
    int kind = lb_process_kind(line, &at, &length);
    if (kind != PROCESS_GAME) {
        const char *what = kind == PROCESS_EDITOR ? "editor" : "project manager";
        int shown = static_cast<int>(length < why_shown ? length : why_shown);
        diag("Godot %s (%.*s%s): the extension leaves every window alone", what, shown, line + at,
             length > why_shown ? "..." : "");
        return 1;
    }
    if (editor_hint(get_proc_address) == 1) {
        diag("Godot editor (Engine.is_editor_hint): the extension leaves every window alone");
        return 1;
    }
    return 0;
}

} // namespace

int in_editor = 0;

int editor_process(GDExtensionInterfaceGetProcAddress get_proc_address) {
    in_editor = decide(get_proc_address);
    return in_editor;
}

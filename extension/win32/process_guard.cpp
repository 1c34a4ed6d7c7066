// windows_windows: the process guard. The editor binary runs the editor, the project manager and
// the games it starts (F5) alike, and each initializes every level. In the editor and the project
// manager, Godot's menus, tooltips and popups are native windows that look like desk windows to
// Win32; a game embedded in the editor's Game view (Godot 4.4 on) has a main window that belongs
// to the editor's own. In all of these the extension must not take anything over.
//
// Where the host answers Engine.is_editor_hint() and Engine.is_embedded_in_editor() already at
// CORE (Godot 4.4 on, whose version it tells), Godot's answer decides: an export template does
// not parse the editor's switches, so "-e" on an exported game's command line is the game's own.
// Elsewhere the command line decides (lb_process).
#include "extension.h"
#include "godot_host.h"

#include "gdextension_calls.h"
#include "process_kind.h"

#include <string.h>

namespace {

constexpr size_t line_size = 32768; // a command line has at most 32767 characters
char command_line[line_size];       // its 8-bit copy: ASCII as it is, anything else '?'
constexpr size_t why_shown = 80;    // characters of the deciding argument in the line

// The hash of the signature "bool f() const", which both Engine methods asked here have.
constexpr GDExtensionInt bool_getter_hash = 36873697;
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

// Engine.<method>() through the interface, for a method "bool f() const": 1 or 0; -1 where the
// host cannot answer (older than Godot 4.4, where the Engine singleton exists only from SCENE on;
// a function or the method missing; no Engine singleton).
// The StringNames are never destroyed: that needs the variant destructor, and each names what
// the engine keeps anyway (a class and one of its methods), so only a reference count stays up.
int ask_engine(GDExtensionInterfaceGetProcAddress get_proc_address, const char *method) {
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
    new_name(method_name, method, 0);
    GDExtensionMethodBindPtr bound = method_of(engine_name, method_name, bool_getter_hash);
    if (bound == nullptr) return -1;
    GDExtensionBool answer = 0;
    call(bound, engine, nullptr, &answer);
    return answer != 0 ? 1 : 0;
}

// What the lines name when Godot's own answer decided.
constexpr char godot_says_editor[] = "Engine.is_editor_hint";
constexpr char godot_says_embedded[] = "Engine.is_embedded_in_editor";

void say_left_alone(const char *what, const char *why, size_t why_length) {
    int shown = static_cast<int>(why_length < why_shown ? why_length : why_shown);
    diag("Godot %s (%.*s%s): the extension leaves every window alone", what, shown, why,
         why_length > why_shown ? "..." : "");
}

void say_embedded(const char *why, size_t why_length) {
    int shown = static_cast<int>(why_length < why_shown ? why_length : why_shown);
    diag("game embedded in the editor's Game view (%.*s): the extension leaves every window "
         "alone; for desk windows switch embedding off (Game view: Embed Game on Next Play) and "
         "run again",
         shown, why);
}

int decide(GDExtensionInterfaceGetProcAddress get_proc_address) {
    const char *line = command_line_8bit();
    size_t at = 0, length = 0;
    int kind = lb_process_kind(line, &at, &length);
    int hint = ask_engine(get_proc_address, "is_editor_hint");
    if (hint == 1) {
        say_left_alone("editor", godot_says_editor, strlen(godot_says_editor));
        return PROCESS_EDITOR;
    }
    if (hint == -1 && (kind == PROCESS_EDITOR || kind == PROCESS_PROJECT_MANAGER)) {
        say_left_alone(kind == PROCESS_EDITOR ? "editor" : "project manager", line + at, length);
        return PROCESS_EDITOR;
    }
    // A game, by Godot's word or by the command line's.
    int embedded = ask_engine(get_proc_address, "is_embedded_in_editor");
    if (embedded == 1) {
        say_embedded(godot_says_embedded, strlen(godot_says_embedded));
        return PROCESS_EMBEDDED_GAME;
    }
    if (embedded == -1 && kind == PROCESS_EMBEDDED_GAME) {
        say_embedded(line + at, length);
        return PROCESS_EMBEDDED_GAME;
    }
    return PROCESS_GAME;
}

} // namespace

int standing_down = 0;

int process_guard(GDExtensionInterfaceGetProcAddress get_proc_address) {
    int kind = decide(get_proc_address);
    standing_down = kind == PROCESS_GAME ? 0 : 1;
    return kind;
}

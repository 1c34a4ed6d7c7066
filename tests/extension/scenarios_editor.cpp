// Scenarios of the editor guard: in an editor or project-manager process (told by its command
// line, or by Engine.is_editor_hint() where the host answers it at CORE) the extension leaves
// every window exactly as the engine made it and writes no variable, and says so in one line; a
// game run from the editor is fully active.
//
// The extension reads the host's own command line, so each row runs in a child host started
// with that command line: "lb_test_host.exe <scenario> child <arguments of the row>". The child
// learns from two variables what its parent expects: LB_TEST_EXPECTED_LINE, the guard's line
// (empty for a game), and LB_TEST_HINT, what the interface answers for Engine.is_editor_hint()
// ("none": no such functions offered; "true" or "false" in Godot 4.4; "true-4.3": the same
// functions in Godot 4.3, which has no Engine singleton at CORE; "no-singleton": Godot 4.4 and
// still no Engine singleton).
#include "core_support.h"

#include <vector>

namespace {

constexpr auto CORE = GDEXTENSION_INITIALIZATION_CORE;
constexpr auto SERVERS = GDEXTENSION_INITIALIZATION_SERVERS;
constexpr auto SCENE = GDEXTENSION_INITIALIZATION_SCENE;
constexpr auto EDITOR = GDEXTENSION_INITIALIZATION_EDITOR;

constexpr char dll_name[] = "lumenbrook_windows_windows.x86_64.dll";
constexpr char function_name[] = "windows_windows";

std::string guard_line(const char *what, const char *why) {
    return core::prefix + "Godot " + what + " (" + why +
           "): the extension leaves every window alone";
}

std::string without_newline(const std::string &line) {
    return line.substr(0, line.size() - 1);
}

bool subclassed(HWND w) {
    return GetWindowLongPtrW(w, GWLP_WNDPROC) !=
           static_cast<LONG_PTR>(GetClassLongPtrW(w, GCLP_WNDPROC));
}

// The insert-after the engine saw for a SetWindowPos(HWND_TOP) of the window.
HWND insert_after_seen(HWND w) {
    host::clear_log();
    SetWindowPos(w, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    std::vector<host::message> seen = host::messages(w, WM_WINDOWPOSCHANGING);
    return seen.empty() ? reinterpret_cast<HWND>(uintptr_t(0xBAD))
                        : seen.back().pos.hwndInsertAfter;
}

// Sends WM_CLOSE to `other`; then whether it reached the engine there, and whether the root got
// one: "other", "root", "both" or "none".
std::string close_other(HWND root, HWND other) {
    host::clear_log();
    SendMessageW(other, WM_CLOSE, 0, 0);
    host::pump(150);
    bool here = host::received(other, WM_CLOSE), there = host::received(root, WM_CLOSE);
    return here && there ? "both" : here ? "other" : there ? "root" : "none";
}

void child() {
    std::string expected = host::env_get("LB_TEST_EXPECTED_LINE").value_or("");
    std::string hint = host::env_get("LB_TEST_HINT").value_or("none");
    host::godot::set_offer({.print_warning = true,
                            .print_error = true,
                            .editor_hint_functions = hint != "none",
                            .minor_version = hint == "true-4.3" ? 3u : 4u,
                            .engine_singleton = hint != "no-singleton",
                            .editor_hint = hint != "none" && hint != "false"});
    // The engine's procedure keeps its windows on WM_CLOSE: only whether it arrives counts.
    host::on_message = [](HWND, UINT id, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (id == WM_CLOSE) return 0;
        return std::nullopt;
    };
    const DWORD menu_exstyle = WS_EX_TOPMOST | WS_EX_NOACTIVATE; // a Godot popup menu's
    const DWORD root_untouched = core::untouched_exstyle(WS_EX_NOACTIVATE);
    const DWORD menu_untouched = core::untouched_exstyle(menu_exstyle);

    host::library lib;
    lib.load();
    size_t mark = host::err_mark();
    lib.start(CORE);
    HWND root = host::create_window({.title = L"main", .exstyle = WS_EX_NOACTIVATE, .show = true});
    HWND menu = host::create_window({.title = L"", .exstyle = menu_exstyle, .show = true});
    REQUIRE(root && menu);
    lib.init(SERVERS);
    CHECK(host::godot::prints().empty()); // nothing reaches Godot's log before SCENE
    lib.init(SCENE);
    lib.init(EDITOR);
    host::pump(400); // a few ticks, if there were a timer

    if (!expected.empty()) {
        CHECK_EQ(host::exstyle(root), root_untouched);
        CHECK_EQ(host::exstyle(menu), menu_untouched);
        CHECK(!subclassed(root));
        CHECK(!subclassed(menu));
        CHECK_EQ(host::count(root, WM_STYLECHANGING) + host::count(menu, WM_STYLECHANGING), 0);
        CHECK_EQ(host::layered_attributes(root), std::nullopt);
        CHECK_EQ(host::layered_attributes(menu), std::nullopt);
        CHECK_EQ(insert_after_seen(menu), HWND_TOP);
        CHECK_EQ(close_other(root, menu), std::string("other"));
        core::day_signal(lib, SIGNAL_LOCK);
        for (const char *name :
             {"LUMENBROOK_FULL_SCREEN", "LUMENBROOK_MAC_SIGNALS", "LUMENBROOK_IDLE_SEC"})
            if (!CHECK_EQ(host::env_get(name), std::nullopt)) host::note("%s", name);
        CHECK_EQ(host::err_since(mark), expected + "\n");
        std::vector<host::godot::print> want = {
            {false, expected, function_name, dll_name, 0, false}};
        CHECK_EQ(host::godot::prints() == want, true);
    } else {
        CHECK_EQ(host::exstyle(root) & core::replaced_set, core::desk_style);
        CHECK_EQ(host::exstyle(menu) & core::replaced_set, core::desk_style);
        CHECK(subclassed(root));
        CHECK(subclassed(menu));
        CHECK(host::layered_attributes(root).has_value());
        CHECK_EQ(insert_after_seen(menu), HWND_BOTTOM);
        CHECK_EQ(close_other(root, menu), std::string("root"));
        CHECK_EQ(host::env_get("LUMENBROOK_FULL_SCREEN"), std::optional<std::string>("0"));
        core::day_signal(lib, SIGNAL_LOCK);
        CHECK_EQ(host::env_get("LUMENBROOK_MAC_SIGNALS"), std::optional<std::string>("0 0 1 0"));
        CHECK_EQ(host::err_since(mark), core::wine_dpi_line);
        std::vector<host::godot::print> want = {
            {true, without_newline(core::wine_dpi_line), function_name, dll_name, 0, false}};
        CHECK_EQ(host::godot::prints() == want, true);
    }
    // The hint is asked only when the command line leaves the question open.
    bool asks = hint == "true" || hint == "false";
    bool decided_by_line =
        !expected.empty() && expected.find("is_editor_hint") == std::string::npos;
    CHECK_EQ(host::godot::editor_hint_calls(), asks && !decided_by_line ? 1 : 0);
    lib.stop(EDITOR);
    for (const host::godot::print &p : host::godot::prints())
        host::note("Godot's log: %s %s", p.error ? "error" : "warning", p.description.c_str());
}

struct row {
    const wchar_t *arguments; // the host's command line after "<scenario> child"
    const char *hint;         // LB_TEST_HINT
    std::string line;         // the guard's line; empty: a game, fully active
};

void run_rows(const wchar_t *scenario, const std::vector<row> &rows) {
    if (!host::args().empty() && host::args()[0] == L"child") {
        child();
        return;
    }
    for (const row &r : rows) {
        host::env_set("LB_TEST_EXPECTED_LINE", r.line.empty() ? nullptr : r.line.c_str());
        host::env_set("LB_TEST_HINT", r.hint);
        std::string out;
        std::optional<DWORD> code =
            host::run_child(std::wstring(scenario) + L" child " + r.arguments, &out);
        if (!CHECK_EQ(code, std::optional<DWORD>(0)))
            host::note("row: %ls (hint %s)\n%s", r.arguments, r.hint, out.c_str());
    }
}

} // namespace

// Each editor form of the command line: the editor, a project opened from the project manager,
// and the editor's command-line tools.
SCENARIO(editor_command_lines) {
    run_rows(
        L"editor_command_lines",
        {
            {L"-e", "none", guard_line("editor", "-e")},
            {L"--editor", "none", guard_line("editor", "--editor")},
            {L"C:\\games\\pet\\project.godot", "none",
             guard_line("editor", "C:\\games\\pet\\project.godot")},
            {L"\"C:\\My Games\\pet\\project.godot\"", "none",
             guard_line("editor", "\"C:\\My Games\\pet\\project.godot\"")},
            {L"--path \"C:\\My Games\\pet\" --editor", "none", guard_line("editor", "--editor")},
            {L"--path C:\\pet --editor --recovery-mode", "false", guard_line("editor", "--editor")},
            {L"--path C:\\pet --recovery-mode", "none", guard_line("editor", "--recovery-mode")},
            {L"--headless --import", "none", guard_line("editor", "--import")},
            {L"--export-release \"Windows Desktop\" out\\pet.exe", "none",
             guard_line("editor", "--export-release")},
            {L"--export-debug \"Windows Desktop\" out\\pet.exe", "none",
             guard_line("editor", "--export-debug")},
            {L"--export-pack \"Windows Desktop\" out\\pet.pck", "none",
             guard_line("editor", "--export-pack")},
            {L"--doctool C:\\docs", "none", guard_line("editor", "--doctool")},
            {L"--dump-extension-api", "none", guard_line("editor", "--dump-extension-api")},
            {L"--build-solutions", "none", guard_line("editor", "--build-solutions")},
        });
}

// The project manager, and the editor told by Engine.is_editor_hint() alone.
SCENARIO(editor_project_manager_and_hint) {
    run_rows(L"editor_project_manager_and_hint",
             {
                 {L"-p", "none", guard_line("project manager", "-p")},
                 {L"--project-manager", "none", guard_line("project manager", "--project-manager")},
                 {L"", "true",
                  core::prefix + "Godot editor (Engine.is_editor_hint): the "
                                 "extension leaves every window alone"},
                 {L"", "false", ""},
                 {L"", "true-4.3", ""},     // not asked before Godot 4.4: a game
                 {L"", "no-singleton", ""}, // no answer at CORE: a game
                 {L"", "none", ""},
             });
}

// What the editor passes to a game it runs (F5; embedded in its Game view since 4.4), and the
// project manager's Run button: fully active.
SCENARIO(editor_runs_a_game) {
    run_rows(L"editor_runs_a_game",
             {
                 {L"--path C:\\pet", "false", ""},
                 {L"--path \"C:\\My Games\\pet\" --remote-debug tcp://127.0.0.1:6007 --editor-pid "
                  L"4242 --position 320,180 res://main.tscn",
                  "false", ""},
                 {L"--debug --verbose --path C:\\pet --remote-debug tcp://127.0.0.1:6007 "
                  L"--editor-pid 4242 --debug-collisions --debug-navigation --write-movie "
                  L"C:\\movies\\take.avi --breakpoints res://pet.gd:12 --skip-breakpoints "
                  L"res://desk.tscn",
                  "none", ""},
                 {L"--path C:\\pet --remote-debug tcp://127.0.0.1:6007 --editor-pid 4242 --wid "
                  L"591024 --position 0,0 --resolution 1152x648",
                  "false", ""},
                 {L"--path C:\\pet -- --editor -p", "none", ""}, // the app's own arguments
             });
}

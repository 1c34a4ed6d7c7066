// The process-kind rule against the command lines Godot's editor binary is started with.
#include "process_kind.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct row {
    const char *line;
    int kind;
    const char *why; // the deciding argument as it stands in the line; "" for a game
    size_t at = 0;   // where it stands, when the line holds it more than once (else 0)
};

void expect_rows(const row *rows, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        const row &r = rows[i];
        size_t at = 99, length = 99;
        EXPECT_EQ(lb_process_kind(r.line, &at, &length), r.kind) << r.line;
        EXPECT_EQ(std::string(r.line).substr(at, length), r.why) << r.line;
        if (r.at != 0) {
            EXPECT_EQ(at, r.at) << r.line;
        }
        if (r.kind == PROCESS_GAME) {
            EXPECT_EQ(at, 0u) << r.line;
        }
    }
}

#define EXPECT_ROWS(rows) expect_rows(rows, sizeof rows / sizeof rows[0])

constexpr const char *godot = "\"C:\\Program Files\\Godot\\Godot_v4.4-stable_win64.exe\"";

} // namespace

// The editor: -e / --editor, or an argument ending in project.godot; and the project manager's
// way of opening a project (--path <dir> --editor, maybe with --recovery-mode or --verbose).
TEST(ProcessKind, Editor) {
    const row rows[] = {
        {"godot.exe -e", PROCESS_EDITOR, "-e"},
        {"godot.exe --editor", PROCESS_EDITOR, "--editor"},
        {"godot.exe C:\\games\\pet\\project.godot", PROCESS_EDITOR,
         "C:\\games\\pet\\project.godot"},
        {"godot.exe \"C:\\My Games\\pet\\project.godot\"", PROCESS_EDITOR,
         "\"C:\\My Games\\pet\\project.godot\""},
        {"godot.exe project.godot", PROCESS_EDITOR, "project.godot"},
        {"godot.exe --path \"C:\\My Games\\pet\" --editor", PROCESS_EDITOR, "--editor"},
        {"godot.exe --path C:\\pet --editor --recovery-mode", PROCESS_EDITOR, "--editor"},
        {"godot.exe --verbose --path C:\\pet --editor", PROCESS_EDITOR, "--editor"},
        {"godot.exe --path C:\\pet -e", PROCESS_EDITOR, "-e"},
        {"godot.exe \"-e\"", PROCESS_EDITOR, "\"-e\""}, // the quotes go, the switch stays
        {"godot.exe --e\"dit\"or", PROCESS_EDITOR, "--e\"dit\"or"},
        {"godot.exe\t-e", PROCESS_EDITOR, "-e"},
    };
    EXPECT_ROWS(rows);
}

TEST(ProcessKind, ProjectManager) {
    const row rows[] = {
        {"godot.exe -p", PROCESS_PROJECT_MANAGER, "-p"},
        {"godot.exe --project-manager", PROCESS_PROJECT_MANAGER, "--project-manager"},
        {"godot.exe --verbose --project-manager", PROCESS_PROJECT_MANAGER, "--project-manager"},
    };
    EXPECT_ROWS(rows);
}

// The editor's command-line tools run the editor too.
TEST(ProcessKind, EditorTools) {
    const row rows[] = {
        {"godot.exe --headless --import", PROCESS_EDITOR, "--import"},
        {"godot.exe --headless --export-release \"Windows Desktop\" out\\pet.exe", PROCESS_EDITOR,
         "--export-release"},
        {"godot.exe --export-debug \"Windows Desktop\" out\\pet.exe", PROCESS_EDITOR,
         "--export-debug"},
        {"godot.exe --export-pack \"Windows Desktop\" out\\pet.pck", PROCESS_EDITOR,
         "--export-pack"},
        {"godot.exe --doctool C:\\docs", PROCESS_EDITOR, "--doctool"},
        {"godot.exe --dump-extension-api", PROCESS_EDITOR, "--dump-extension-api"},
        {"godot.exe --dump-gdextension-interface", PROCESS_EDITOR, "--dump-gdextension-interface"},
        {"godot.exe --build-solutions", PROCESS_EDITOR, "--build-solutions"},
        {"godot.exe --path C:\\pet --recovery-mode", PROCESS_EDITOR, "--recovery-mode"},
    };
    EXPECT_ROWS(rows);
}

// A game the editor runs inside its Game view (Godot 4.4 on): "--wid" and the editor's window.
// The value after "--wid" is the window's, whatever it looks like, as the engine reads it; an
// editor argument elsewhere still makes the process an editor one.
TEST(ProcessKind, EmbeddedGame) {
    const row rows[] = {
        {"godot.exe --path C:\\pet --remote-debug tcp://127.0.0.1:6007 --editor-pid 4242 "
         "--wid 591024 --position 0,0 --resolution 1152x648 res://main.tscn",
         PROCESS_EMBEDDED_GAME, "--wid"},
        {"godot.exe --wid 591024", PROCESS_EMBEDDED_GAME, "--wid"},
        {"godot.exe \"--wid\" 591024", PROCESS_EMBEDDED_GAME, "\"--wid\""},
        {"godot.exe --wid -e", PROCESS_EMBEDDED_GAME, "--wid"}, // "-e" is the window's value
        {"godot.exe --wid --editor --path C:\\pet", PROCESS_EMBEDDED_GAME, "--wid"},
        {"godot.exe --wid 591024 -e", PROCESS_EDITOR, "-e"},
        {"godot.exe -p --wid 591024", PROCESS_PROJECT_MANAGER, "-p"},
        {"godot.exe --wid 1 --wid 2", PROCESS_EMBEDDED_GAME, "--wid", 10}, // the first
        {"godot.exe --path C:\\pet --wid", PROCESS_GAME, ""}, // no value: the engine refuses
        {"godot.exe --path --wid 591024", PROCESS_GAME, ""},  // the path's value
        {"godot.exe --path C:\\pet -- --wid 591024", PROCESS_GAME, ""}, // the app's own
        {"godot.exe --wids 591024 --WID 591024", PROCESS_GAME, ""},
    };
    EXPECT_ROWS(rows);
}

// Games: what the editor passes to a game it runs (F5) in a window of its own,
// the project manager's Run button, an exported game, and arguments that only look like a switch.
TEST(ProcessKind, Games) {
    const row rows[] = {
        {"godot.exe", PROCESS_GAME, ""},
        {"", PROCESS_GAME, ""},
        {"godot.exe --path C:\\pet", PROCESS_GAME, ""},
        {"godot.exe --path \"C:\\My Games\\pet\" --remote-debug tcp://127.0.0.1:6007 "
         "--editor-pid 4242 --position 320,180 res://main.tscn",
         PROCESS_GAME, ""},
        {"godot.exe --debug --verbose --gpu-index 1 --path C:\\pet --remote-debug "
         "tcp://127.0.0.1:6007 --editor-pid 4242 --debug-collisions --debug-paths "
         "--debug-navigation --debug-avoidance --debug-canvas-item-redraw --debug-mute-audio "
         "--write-movie C:\\movies\\take.avi --maximized --breakpoints "
         "res://pet.gd:12,res://a.gd:3 "
         "--skip-breakpoints --ignore-error-breaks res://scenes/desk.tscn",
         PROCESS_GAME, ""},
        {"godot.exe --path C:\\pet --remote-debug tcp://127.0.0.1:6007 --editor-pid 4242 "
         "--fullscreen",
         PROCESS_GAME, ""},
        {"pet.exe", PROCESS_GAME, ""},
        {"pet.exe --lumenbrook-snapshot", PROCESS_GAME, ""},
        // The app's own arguments, after "--" or "++", are not the engine's.
        {"godot.exe --path C:\\pet -- -e --editor C:\\pet\\project.godot", PROCESS_GAME, ""},
        {"godot.exe --path C:\\pet ++ --project-manager", PROCESS_GAME, ""},
        // A switch's value is no switch of its own.
        {"godot.exe --path -e", PROCESS_GAME, ""},
        {"godot.exe --write-movie C:\\out\\project.godot", PROCESS_GAME, ""},
        {"godot.exe --remote-debug --editor", PROCESS_GAME, ""},
        // Lookalikes.
        {"godot.exe --editors -E --Editor -editor --edit", PROCESS_GAME, ""},
        {"godot.exe --export --dump --importer -P --project", PROCESS_GAME, ""},
        {"godot.exe C:\\pet\\project.godot.bak res://project.godotx", PROCESS_GAME, ""},
        {"godot.exe \\\"-e\\\"", PROCESS_GAME, ""}, // escaped quotes are part of the argument
        {"godot.exe a\"-e\"", PROCESS_GAME, ""},
        {"godot.exe \"-e \"", PROCESS_GAME, ""},
        // The program name is not an argument.
        {"C:\\tools\\project.godot", PROCESS_GAME, ""},
        {"\"C:\\odd\\-e dir\\godot.exe\" --path C:\\pet", PROCESS_GAME, ""},
        {"-e", PROCESS_GAME, ""},
    };
    EXPECT_ROWS(rows);
}

// The first deciding argument counts; long arguments are read to their end.
TEST(ProcessKind, LongAndMixed) {
    std::string long_dir(300, 'x');
    std::string long_project = "C:\\" + long_dir + "\\project.godot";
    std::string line = std::string(godot) + " --path C:\\pet " + long_project + " -p";
    size_t at = 0, length = 0;
    EXPECT_EQ(lb_process_kind(line.c_str(), &at, &length), PROCESS_EDITOR);
    EXPECT_EQ(line.substr(at, length), long_project);

    std::string dump = "--dump-" + long_dir;
    line = "godot.exe " + dump;
    EXPECT_EQ(lb_process_kind(line.c_str(), &at, &length), PROCESS_EDITOR);
    EXPECT_EQ(line.substr(at, length), dump);

    line = "godot.exe --editor" + long_dir; // a long argument that only begins like a switch
    EXPECT_EQ(lb_process_kind(line.c_str(), &at, &length), PROCESS_GAME);

    line = std::string(godot) + " -p -e";
    EXPECT_EQ(lb_process_kind(line.c_str(), &at, &length), PROCESS_PROJECT_MANAGER);
    EXPECT_EQ(line.substr(at, length), "-p");

    EXPECT_EQ(lb_process_kind(nullptr, &at, &length), PROCESS_GAME);
    EXPECT_EQ(at, 0u);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(lb_process_kind("godot.exe -e", nullptr, nullptr), PROCESS_EDITOR);
}

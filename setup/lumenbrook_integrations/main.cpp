// lumenbrook_integrations: the files under integrations/ that are made from the hook's event
// table and lumenbrook_setup's rules:
//  - the ready agent files, for the folder install uses by default, written out for a user named
//    "you": C:\Users\you\AppData\Local\Lumenbrook (a path no shell needs quoted, which only its
//    user can change; a folder such as C:\Lumenbrook takes the drive root's ACL, which lets every
//    user of the machine change its files);
//  - events.json, the event table for what is not C++ (Python tests, the stand-in endpoint,
//    the demo), with the hook's default port;
//  - in the GDScript, only the values that C++ owns: the example endpoint's lists of kinds and
//    sources and its default port, the API script's overlay title and limits (constants_of);
//    the rest of each script is its own.
//
//   lumenbrook_integrations --write DIR   writes them below DIR
//   lumenbrook_integrations --check DIR   exit 1, naming each file below DIR that differs
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "event_format.h"
#include "lb_desk.h"
#include "registration.h"
#include "settings_text.h"

namespace {

using namespace lumenbrook_setup;

constexpr char windows_folder[] = "C:\\Users\\you\\AppData\\Local\\Lumenbrook";
constexpr char wsl_folder[] = "/mnt/c/Users/you/AppData/Local/Lumenbrook";

struct ready_file {
    std::string path; // below integrations/
    target t;
};

std::string program(std::string_view folder, std::string_view name, char slash) {
    return plain_program_path(folder, "", name, slash).value_or("");
}

std::vector<ready_file> ready_files() {
    return {
        // Claude Code 2.1.139 and later: no shell; the GUI build, so no console window opens.
        {"claude-code/settings.json",
         {agent::claude_code, command_form::exec, program(windows_folder, gui_program, '/')}},
        // Older Claude Code: one command text for Git Bash (or PowerShell without Git Bash).
        {"claude-code/settings.shell-form.json",
         {agent::claude_code, command_form::shell, program(windows_folder, console_program, '/')}},
        // Codex on Windows: one command text for PowerShell and cmd.exe alike.
        {"codex/hooks.json",
         {agent::codex, command_form::shell, program(windows_folder, console_program, '\\')}},
        // Agents inside WSL: sh -c, the Windows program through WSL's interop.
        {"wsl/claude-code-settings.json",
         {agent::claude_code, command_form::shell, program(wsl_folder, console_program, '/')}},
        {"wsl/codex-hooks.json",
         {agent::codex, command_form::shell, program(wsl_folder, console_program, '/')}},
    };
}

constexpr char gdscript_endpoint[] = "godot/addons/lumenbrook_windows/examples/event_endpoint.gd";
constexpr char gdscript_api[] = "godot/addons/lumenbrook_windows/lumenbrook_windows.gd";
constexpr size_t gdscript_line = 100; // the GDScript style guide's line length

std::string read(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return in ? s.str() : std::string("\x01missing");
}

// The quoted strings of a GDScript array literal's text.
std::vector<std::string> strings_in(std::string_view list) {
    std::vector<std::string> out;
    for (size_t open = list.find('"'); open != std::string_view::npos;) {
        const size_t close = list.find('"', open + 1);
        if (close == std::string_view::npos) break;
        out.emplace_back(list.substr(open + 1, close - open - 1));
        open = list.find('"', close + 1);
    }
    return out;
}

// `const NAME := [...]` with `values`, wrapped at the style guide's line length; a wrapped line
// goes on after two tabs (eight columns).
std::string gdscript_list(const std::string &name, const std::vector<std::string> &values) {
    std::string text = "const " + name + " := [";
    size_t column = text.size();
    for (size_t i = 0; i < values.size(); ++i) {
        const std::string item = "\"" + values[i] + "\"" + (i + 1 < values.size() ? "," : "");
        if (i > 0 && column + 1 + item.size() + 1 > gdscript_line) {
            text += "\n\t\t";
            column = 8;
        } else if (i > 0) {
            text += " ";
            ++column;
        }
        text += item;
        column += item.size();
    }
    return text + "]";
}

// `script` with its `const NAME := [...]` list holding `values`; the text is left as it is
// when the list already holds them (however it is wrapped). "" when the script has no list.
std::string with_list(const std::string &script, const std::string &name,
                      const std::vector<std::string> &values) {
    const std::string start = "const " + name + " := [";
    const size_t at = script.find(start);
    const size_t end = at == std::string::npos ? at : script.find(']', at);
    if (end == std::string::npos) return "";
    if (strings_in(std::string_view(script).substr(at + start.size(), end - at - start.size())) ==
        values)
        return script;
    return script.substr(0, at) + gdscript_list(name, values) + script.substr(end + 1);
}

// A GDScript string literal of UTF-8 text: printable ASCII as it is, every other character as
// \uXXXX (\UXXXXXX beyond the first plane).
std::string gdscript_string(std::string_view utf8) {
    std::string out = "\"";
    for (size_t i = 0; i < utf8.size();) {
        const auto byte = static_cast<unsigned char>(utf8[i]);
        const size_t length = byte < 0x80 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
        uint32_t code = length == 1 ? byte : byte & (0x7F >> length);
        for (size_t k = 1; k < length && i + k < utf8.size(); ++k)
            code = code << 6 | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        i += length;
        if (code >= 0x20 && code < 0x7F && code != '"' && code != '\\') {
            out += static_cast<char>(code);
            continue;
        }
        char escape[12];
        std::snprintf(escape, sizeof escape, code > 0xFFFF ? "\\U%06X" : "\\u%04X",
                      static_cast<unsigned>(code));
        out += escape;
    }
    return out + "\"";
}

// The GDScript constants that state a C++ fact: (script below integrations/, name, value).
struct gdscript_constant {
    const char *script;
    const char *name;
    std::string value;
};

std::vector<gdscript_constant> constants_of() {
    return {
        {gdscript_endpoint, "DEFAULT_PORT", std::to_string(lumenbrook_hook::default_event_port)},
        {gdscript_endpoint, "URL_START", gdscript_string(lumenbrook_hook::event_url_start)},
        {gdscript_endpoint, "URL_PORT_DIGITS",
         std::to_string(lumenbrook_hook::event_port_digits_max)},
        {gdscript_endpoint, "URL_PATH", gdscript_string(lumenbrook_hook::event_path)},
        {gdscript_endpoint, "URL_CAPACITY", std::to_string(lumenbrook_hook::event_url_capacity)},
        {gdscript_api, "OVERLAY_TITLE", gdscript_string(LB_OVERLAY_TITLE)},
        {gdscript_api, "MAX_POLYGON_POINTS", std::to_string(LB_SHAPE_CAPACITY / 2)},
        {gdscript_api, "MAX_PASSTHROUGH_LENGTH", std::to_string(LB_PASSTHROUGH_MAX_LENGTH)},
    };
}

// `script` with its line `const NAME := ...` holding `value`; "" when the script has no such
// line. The generator owns the whole line: a comment goes on the line above.
std::string with_constant(const std::string &script, const std::string &name,
                          const std::string &value) {
    const std::string start = "const " + name + " := ";
    size_t at = script.compare(0, start.size(), start) == 0 ? 0 : script.find("\n" + start);
    if (at == std::string::npos) return "";
    at += script[at] == '\n';
    const size_t end = std::min(script.find('\n', at), script.size());
    return script.substr(0, at) + start + value + script.substr(end);
}

// `script` (the file below integrations/ at `rel`) with every list and constant C++ gives it;
// "" when one is missing.
std::string gdscript_current(const std::string &rel, std::string script) {
    if (rel == gdscript_endpoint) {
        const json doc = events_document();
        script = with_list(script, "KINDS", doc["kinds"]);
        if (!script.empty()) script = with_list(script, "SOURCES", doc["sources"]);
    }
    for (const gdscript_constant &c : constants_of())
        if (!script.empty() && rel == c.script) script = with_constant(script, c.name, c.value);
    return script;
}

} // namespace

int main(int argc, char **argv) {
    const std::string mode = argc == 3 ? argv[1] : "";
    if (mode != "--write" && mode != "--check") {
        std::cerr << "usage: lumenbrook_integrations --write|--check DIR\n";
        return 2;
    }
    const std::string dir = argv[2];
    std::vector<std::pair<std::string, std::string>> files; // below DIR, and the text wanted
    for (const ready_file &f : ready_files())
        files.emplace_back(f.path, render_settings(document_for(f.t)));
    json events = events_document();
    events["default_port"] = lumenbrook_hook::default_event_port; // the stand-in endpoint's
    files.emplace_back("events.json", render_settings(events));
    for (const char *rel : {gdscript_endpoint, gdscript_api})
        files.emplace_back(rel, gdscript_current(rel, read(dir + "/" + rel)));
    int status = 0;
    for (const auto &[rel, text] : files) {
        const std::string path = dir + "/" + rel;
        if (text.empty()) {
            std::cerr << path << " lacks a const line that the C++ tables fill in\n";
            status = 1;
            continue;
        }
        if (mode == "--write") {
            std::error_code ignored;
            std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
            std::ofstream file(path, std::ios::binary);
            if (!(file << text)) {
                std::cerr << "cannot write " << path << "\n";
                status = 1;
            }
        } else if (read(path) != text) {
            std::cerr << path
                      << " differs from what the setup rules make; rewrite it with: "
                         "cmake --build --preset native --target integrations\n";
            status = 1;
        }
    }
    if (status == 0 && mode == "--check") std::cout << "integration files are current\n";
    return status;
}

#include "install.h"

#include <optional>

#include "claude_probe.h"
#include "claude_version.h"
#include "codex_toml.h"
#include "console.h"
#include "environment.h"
#include "file_steps.h"
#include "folder_check.h"
#include "hooks_merge.h"
#include "places.h"
#include "registration.h"
#include "settings_edit.h"

namespace lumenbrook_setup {

namespace {

// Older ready files put Lumenbrook's Codex hooks into config.toml, with a quoted path that
// PowerShell never runs; Codex runs those as well as hooks.json. This tool edits no TOML, so
// it points them out.
void point_out_codex_toml(const std::wstring &hooks_json) {
    settings_file f;
    const std::wstring toml = parent_of(hooks_json) + L"\\config.toml";
    if (!read_settings(toml, f).empty() || !f.exists || !mentions_lumenbrook_hook(f.bytes)) return;
    out("  note: " + shown(toml) +
        " names lumenbrook_hook too (older Lumenbrook entries): remove those [[hooks.*]] "
        "tables by hand, or Codex runs them as well");
}

// What the handlers of `a` start, and how: Claude Code's exec form takes any path, since no
// shell reads it (a plain one is still preferred); every shell form needs a plain path (no
// quoting in any shell), which may be the folder's short 8.3 form.
std::optional<target> target_for(agent a, const std::wstring &folder, command_form claude) {
    const std::string lon = narrow(folder), sho = narrow(short_form(folder));
    if (a == agent::codex) {
        if (auto p = plain_program_path(lon, sho, console_program, '\\'))
            return target{a, command_form::shell, *p};
        return std::nullopt;
    }
    if (claude == command_form::shell) { // Git Bash (or PowerShell) reads it: forward slashes
        if (auto p = plain_program_path(lon, sho, console_program, '/'))
            return target{a, command_form::shell, *p};
        return std::nullopt;
    }
    return target{
        a, command_form::exec,
        plain_program_path(lon, sho, gui_program, '/').value_or(lon + "\\" + gui_program)};
}

// Claude Code's form: forced, or from the version the installed Claude Code names.
form_choice claude_form_for(const options &o) {
    if (o.claude_form) return claude_form(o.claude_form, std::nullopt);
    const claude_answer a = installed_claude(env(L"PATH"), env(L"PATHEXT"), env(L"ComSpec"));
    form_choice c = claude_form(std::nullopt, a.version);
    if (!a.program.empty() && !a.version) c.why += " (" + shown(a.program) + " named none)";
    return c;
}

} // namespace

bool install(const options &o) {
    const install_place place = install_folder(o);
    const std::wstring &folder = place.folder;
    if (folder.empty()) {
        complain("neither LOCALAPPDATA nor USERPROFILE is set: name the install folder with --dir");
        return false;
    }
    out("Programs: " + shown(folder));
    if (std::string e = make_dirs(folder); !e.empty()) {
        complain(e);
        return false;
    }
    if (place.protect && !protect_and_check(folder)) return false;
    const std::wstring from = own_folder();
    for (const char *name : {console_program, gui_program}) {
        std::string what;
        const std::wstring w = widen(name);
        if (std::string e = place_program(from + L"\\" + w, folder + L"\\" + w, what); !e.empty()) {
            complain(e);
            return false;
        }
        out(std::string("  ") + name + ": " + what);
    }
    // (Installed into the release's own folder, the programs were not copied: no marker.)
    if (const std::wstring marker = folder + L"\\" + installed_marker;
        !is_file(marker) && !same_folder(folder, from))
        if (std::string e = write_new_file(marker, installed_marker_text); !e.empty()) {
            complain(e);
            return false;
        }
    bool all_done = true;
    const form_choice claude = o.claude ? claude_form_for(o) : form_choice{command_form::exec, ""};
    for (agent a : selected_agents(o)) {
        const std::wstring path = settings_path_or_complain(a);
        if (path.empty()) {
            all_done = false;
            continue;
        }
        const std::optional<target> t = target_for(a, folder, claude.form);
        if (!t) {
            complain("the install folder " + shown(folder) +
                     " has characters a shell reads specially and no short 8.3 form; choose "
                     "another with --dir (letters, digits and : \\ . _ - only, no blank)");
            all_done = false;
            continue;
        }
        const bool done = edit_settings(
            a, path, [&](json &doc) { return install_into(doc, *t); }, false);
        all_done = all_done && done;
        if (done && a == agent::claude_code)
            out("  " + claude.why + "; run /hooks in Claude Code to see them");
        if (a == agent::codex) point_out_codex_toml(path);
        if (done && a == agent::codex)
            out("  Codex runs a hook only after you trust it: start Codex, type /hooks, review "
                "the Lumenbrook hooks and trust them (again after every change of the file)");
    }
    return all_done;
}

} // namespace lumenbrook_setup

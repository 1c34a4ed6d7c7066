// lumenbrook_setup: registers the Lumenbrook hook with Claude Code and Codex, shows what is
// registered, and takes it out again.
//
//   lumenbrook_setup install   [--agent claude-code|codex|all] [--dir FOLDER]
//                              [--shell-form | --exec-form]
//   lumenbrook_setup status    [--agent claude-code|codex|all] [--json]
//   lumenbrook_setup uninstall [--agent claude-code|codex|all] [--dir FOLDER] [--remove-data]
//
// --agent may be given more than once; each adds its agent (without it: both).
//
// Exit status: 0 done (status: every selected agent's hooks will run: see status_command.h); 1
// something was not done (each settings file it could not handle is left exactly as it was, and the
// reason is on stderr; status: some hook will not run, and the reason is in its report); 2 the
// command line is wrong (a --dir that is not absolute included).
//
// Unlike the hook program, this tool uses the heap and a JSON library (with exceptions); every
// exception is caught, so bad input gives a message and status 1, never a crash.
#include <windows.h>

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "claude_version.h"
#include "codex_toml.h"
#include "codex_trust.h"
#include "data_home.h"
#include "folder_acl.h"
#include "install_folder.h"
#include "hooks_merge.h"
#include "registration.h"
#include "settings_text.h"
#include "status_command.h"
#include "status_report.h"
#include "claude_probe.h"
#include "environment.h"
#include "file_steps.h"
#include "folder_security.h"

namespace {

using namespace lumenbrook_setup;

constexpr int exit_ok = 0, exit_failed = 1, exit_usage = 2;
constexpr char usage_text[] =
    "usage: lumenbrook_setup install   [--agent claude-code|codex|all] [--dir FOLDER]\n"
    "                                  [--shell-form | --exec-form]\n"
    "       lumenbrook_setup status    [--agent claude-code|codex|all] [--json]\n"
    "       lumenbrook_setup uninstall [--agent claude-code|codex|all] [--dir FOLDER] "
    "[--remove-data]\n"
    "exit status: 0 done (status: every selected agent's hooks will run); 1 not done (status: "
    "some hook will not run), the reason said; 2 a wrong command line\n";

void out(const std::string &line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void complain(const std::string &line) {
    const std::string text = "lumenbrook_setup: " + line + "\n";
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

std::string joined(const std::vector<std::string> &words) {
    std::string s;
    for (const std::string &w : words)
        s += (s.empty() ? "" : " ") + w;
    return s;
}

struct options {
    std::string command;
    bool claude = true, codex = true; // the selected agents: each --agent adds one, none = all
    std::wstring dir;
    bool remove_data = false;
    std::optional<command_form> claude_form; // install: Claude Code's form, when forced
    bool json = false;                       // status: one JSON document
};

bool parse_options(int argc, wchar_t **argv, options &o) {
    if (argc < 2) return false;
    o.command = narrow(argv[1]);
    if (o.command != "install" && o.command != "status" && o.command != "uninstall") return false;
    bool chosen = false; // an --agent was given: only the agents named count
    for (int i = 2; i < argc; ++i) {
        const std::wstring a = argv[i];
        if (a == L"--agent" && i + 1 < argc) {
            const std::wstring v = argv[++i];
            if (v != L"claude-code" && v != L"codex" && v != L"all") return false;
            if (!chosen) o.claude = o.codex = false;
            chosen = true;
            o.claude = o.claude || v != L"codex";
            o.codex = o.codex || v != L"claude-code";
        } else if (a == L"--dir" && i + 1 < argc && o.command != "status") {
            o.dir = argv[++i];
            if (o.dir.empty()) return false;
        } else if (a == L"--remove-data" && o.command == "uninstall") {
            o.remove_data = true;
        } else if ((a == L"--shell-form" || a == L"--exec-form") && o.command == "install") {
            const command_form f = a == L"--shell-form" ? command_form::shell : command_form::exec;
            if (o.claude_form && *o.claude_form != f) return false;
            o.claude_form = f;
        } else if (a == L"--json" && o.command == "status") {
            o.json = true;
        } else {
            return false;
        }
    }
    return true;
}

// ---- where things are ----------------------------------------------------------------------

// The agent's own configuration folder variable wins over the user's profile.
std::wstring settings_path(agent a) {
    const bool claude = a == agent::claude_code;
    std::wstring dir = env(claude ? L"CLAUDE_CONFIG_DIR" : L"CODEX_HOME");
    if (dir.empty()) {
        const std::wstring profile = env(L"USERPROFILE");
        if (profile.empty()) return L"";
        dir = profile + (claude ? L"\\.claude" : L"\\.codex");
    }
    return full_path(dir) + (claude ? L"\\settings.json" : L"\\hooks.json");
}

// The agents the command line selects, Claude Code first.
std::vector<agent> selected_agents(const options &o) {
    std::vector<agent> agents;
    if (o.claude) agents.push_back(agent::claude_code);
    if (o.codex) agents.push_back(agent::codex);
    return agents;
}

// settings_path, or the empty string and a line on stderr saying why there is none.
std::wstring settings_path_or_complain(agent a) {
    const std::wstring path = settings_path(a);
    if (path.empty())
        complain(std::string("USERPROFILE is not set: cannot tell where ") +
                 std::string(agent_name(a)) + " keeps its settings");
    return path;
}

// The 8.3 form of `path`, or "" when there is none. LUMENBROOK_SETUP_TEST_NO_SHORT_NAMES (for
// tests only: Wine makes a short name for every file) makes every path look like one on a volume
// that keeps no 8.3 names.
std::wstring short_form(const std::wstring &path) {
    return env(L"LUMENBROOK_SETUP_TEST_NO_SHORT_NAMES").empty() ? short_path(path) : L"";
}

// The long form of a path that may name folders by their 8.3 names (as commands do); the path
// as it is where it does not exist yet.
std::wstring long_form(const std::wstring &path) {
    std::vector<wchar_t> buf(32768);
    const DWORD n = GetLongPathNameW(path.c_str(), buf.data(), static_cast<DWORD>(buf.size()));
    return (n == 0 || n >= buf.size()) ? path : std::wstring(buf.data(), n);
}

// Whether `folder` lies outside the user's profile, each compared in its long form.
bool outside_profile(const std::wstring &folder) {
    const std::wstring profile = env(L"USERPROFILE");
    return needs_protected_acl(narrow(long_form(folder)),
                               profile.empty() ? "" : narrow(long_form(full_path(profile))));
}

std::wstring full_or_empty(const std::wstring &path) {
    return path.empty() ? L"" : full_path(path);
}

struct install_place {
    std::wstring folder;  // "" when there is none
    bool protect = false; // outside the profile: the tool sets the protected ACL
};

// Where the programs go (install_folder.h): --dir, or the default for this profile.
install_place install_folder(const options &o) {
    const std::string profile = narrow(full_or_empty(env(L"USERPROFILE")));
    if (!o.dir.empty()) {
        const std::wstring folder = full_path(o.dir);
        return {folder, outside_profile(folder)};
    }
    const std::wstring local = full_or_empty(env(L"LOCALAPPDATA"));
    std::wstring drive = env(L"SystemDrive");
    std::wstring root = full_path((drive.empty() ? L"C:" : drive) + L"\\");
    if (root.back() == L'\\') root.pop_back(); // "C:", as the facts want it
    const folder_facts facts{narrow(local), local.empty() ? "" : narrow(short_form(local)), profile,
                             narrow(root)};
    const std::optional<folder_choice> c = default_install_folder(facts);
    return c ? install_place{widen(c->folder), c->protect} : install_place{};
}

// The file install leaves beside the programs it copied: uninstall deletes programs from a
// folder the registered commands name only where this file says that install put them there.
constexpr wchar_t installed_marker[] = L"installed-by-lumenbrook_setup.txt";
constexpr char installed_marker_text[] =
    "lumenbrook_setup installed lumenbrook_hook.exe and lumenbrook_hookw.exe in this folder;\r\n"
    "\"lumenbrook_setup uninstall\" deletes them and this file, and nothing else.\r\n";

std::wstring own_folder() {
    std::vector<wchar_t> buf(32768);
    const DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    return parent_of(std::wstring(buf.data(), n));
}

// ---- editing one settings file ---------------------------------------------------------------

std::wstring backup_of(const settings_file &f) {
    return f.real + L".lumenbrook-backup";
}

std::string located(const settings_file &f, const parsed_settings &p) {
    std::string where = shown(f.path);
    if (p.line) where += ":" + std::to_string(p.line) + ":" + std::to_string(p.column);
    return where + ": " + p.message;
}

// What a change did beyond the events it names: the places kept and the handlers of the user's
// that now have another index (Codex trusts by place, so those need trusting again).
void tell_places(agent a, const std::wstring &path, const change_report &r) {
    if (!r.held.empty())
        out("  an empty group keeps Lumenbrook's old place on: " + joined(r.held) +
            " (so your later groups keep their places)");
    if (r.moved.empty()) return;
    out(a == agent::codex
            ? "  these hooks of yours moved within their group (an older Lumenbrook entry before "
              "them was taken out); Codex skips them until you trust them again in /hooks:"
            : "  these hooks of yours moved within their group (an older Lumenbrook entry before "
              "them was taken out):");
    for (const moved_handler &m : r.moved)
        out("    " + trust_key(shown(path), m.event, m.group, m.to) + " (was " +
            trust_key(shown(path), m.event, m.group, m.from) + ")");
}

enum class edit_outcome { done, failed, changed_meanwhile };

// One pass of edit_settings: read, change, and write back unless the file changed meanwhile.
edit_outcome edit_once(agent a, const std::wstring &path,
                       const std::function<change_report(json &)> &change, bool uninstalling) {
    settings_file f;
    if (std::string e = read_settings(path, f); !e.empty()) {
        complain(shown(path) + ": " + e + "; nothing was changed");
        return edit_outcome::failed;
    }
    if (uninstalling && !f.exists) {
        out("  no settings file: nothing to remove");
        return edit_outcome::done;
    }
    const parsed_settings parsed = parse_settings(f.bytes);
    if (!parsed.ok) {
        complain(located(f, parsed) + "; the file was left as it was");
        return edit_outcome::failed;
    }
    json doc = parsed.doc;
    const change_report r = change(doc);
    if (!r.error.empty()) {
        complain(shown(path) + ": " + r.error + "; the file was left as it was");
        return edit_outcome::failed;
    }
    // What changed is said once it is done.
    const auto tell_changes = [&] {
        if (!r.added.empty()) out("  added: " + joined(r.added));
        if (!r.replaced.empty()) out("  replaced: " + joined(r.replaced));
        if (!r.removed.empty()) out("  removed from: " + joined(r.removed));
        tell_places(a, f.path, r);
        if (parsed.had_bom)
            out(a == agent::codex ? "  removed the byte-order mark at the start of the file: "
                                    "Codex cannot parse a file with one and had been ignoring "
                                    "it, your own hooks in it included"
                                  : "  removed the byte-order mark at the start of the file");
    };
    // A byte-order mark alone is a reason to write the file at install; uninstall leaves a file
    // without Lumenbrook entries as it is.
    if (f.exists && doc == parsed.doc && (!parsed.had_bom || uninstalling)) {
        out(uninstalling ? "  nothing to remove"
                         : "  nothing to change: every event is "
                           "registered as wanted");
        return edit_outcome::done;
    }
    if (f.read_only) {
        complain(shown(f.real) + " is read-only; nothing was changed");
        return edit_outcome::failed;
    }
    const std::wstring backup = backup_of(f);
    // An empty document left by uninstall in a file Lumenbrook made (no backup: there was no
    // file before, or only Lumenbrook's entries were in it) is removed, so the profile is as
    // it was before the install.
    if (uninstalling && doc.empty() && !is_file(backup)) {
        const write_result w = delete_if_unchanged(f.real, f.bytes);
        if (w.outcome == write_outcome::changed_meanwhile) return edit_outcome::changed_meanwhile;
        if (w.outcome == write_outcome::failed) {
            complain(w.error);
            return edit_outcome::failed;
        }
        tell_changes();
        out("  deleted the file: Lumenbrook had made it and nothing else is in it");
        return edit_outcome::done;
    }
    // A file that holds nothing but Lumenbrook's own entries needs no backup; so uninstall
    // still knows it as Lumenbrook's and removes it.
    const bool backing_up = f.exists && !is_file(backup) && !only_lumenbrook(parsed.doc);
    if (backing_up)
        if (std::string e = write_new_file(backup, f.bytes); !e.empty()) {
            complain(e + "; nothing was changed");
            return edit_outcome::failed;
        }
    if (!f.exists)
        if (std::string e = make_dirs(parent_of(f.real)); !e.empty()) {
            complain(e);
            return edit_outcome::failed;
        }
    const write_result w =
        write_if_unchanged(f.real, f.exists ? std::optional<std::string>(f.bytes) : std::nullopt,
                           render_settings(doc));
    if (w.outcome != write_outcome::written) {
        if (backing_up) DeleteFileW(backup.c_str()); // nothing changed: no backup of it either
        if (w.outcome == write_outcome::changed_meanwhile) return edit_outcome::changed_meanwhile;
        complain(w.error);
        return edit_outcome::failed;
    }
    tell_changes();
    if (backing_up) out("  backup of the file as it was: " + shown(backup));
    const bool through_link = CompareStringOrdinal(widen(shown(f.real)).c_str(), -1, f.path.c_str(),
                                                   -1, TRUE) != CSTR_EQUAL;
    out(through_link ? "  written to " + shown(f.real) + " (the file the link points to)"
                     : "  written");
    return edit_outcome::done;
}

// How often a settings file is read and changed again when something else (the agent itself)
// wrote it between our read and our write, before it is left alone.
constexpr int edit_attempts = 3;

// Reads, changes and writes back one settings file; where it changed meanwhile, the change is
// made again on what it holds now. Gives false (and says why) when the file was left as it was
// because it could not be handled.
bool edit_settings(agent a, const std::wstring &path,
                   const std::function<change_report(json &)> &change, bool uninstalling) {
    out(std::string(agent_name(a)) + ": " + shown(path));
    for (int attempt = 1;; ++attempt) {
        const edit_outcome e = edit_once(a, path, change, uninstalling);
        if (e != edit_outcome::changed_meanwhile) return e == edit_outcome::done;
        if (attempt == edit_attempts) {
            complain(shown(path) + " was changed by another program each of the " +
                     std::to_string(edit_attempts) +
                     " times it was read; it is as that program left it: run the command again "
                     "when the agent is not writing it");
            return false;
        }
        out("  the file was changed by another program meanwhile: reading it again");
    }
}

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

// ---- install -------------------------------------------------------------------------------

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

// Gives the folder the protected ACL and checks it as read back; false (and why) when either
// fails, so that no program is put where others could change it. Wine keeps no ACL (it makes
// one up from the Unix mode bits when asked), so its tests set
// LUMENBROOK_SETUP_TEST_ACL_UNVERIFIED: the ACL is still set and read back, and what was read
// is reported instead of refused.
bool protect_and_check(const std::wstring &folder) {
    std::string user;
    acl_read acl;
    if (std::string e = protect_folder(folder); !e.empty()) {
        complain(e + "; no program was put there");
        return false;
    }
    std::string problem = current_user_sid(user);
    if (problem.empty()) problem = read_folder_acl(folder, acl);
    if (problem.empty()) problem = acl_problem(acl, user, true);
    if (problem.empty()) {
        out("  only you, SYSTEM and the Administrators can change it (its ACL was set so)");
        return true;
    }
    if (!env(L"LUMENBROOK_SETUP_TEST_ACL_UNVERIFIED").empty()) {
        out("  its ACL was set; read back: " + problem + " (not checked, as the tests ask)");
        return true;
    }
    complain(shown(folder) + ": its ACL was set, but read back " + problem +
             "; no program was put there");
    return false;
}

// Claude Code's form: forced, or from the version the installed Claude Code names.
form_choice claude_form_for(const options &o) {
    if (o.claude_form) return claude_form(o.claude_form, std::nullopt);
    const claude_answer a = installed_claude(env(L"PATH"), env(L"PATHEXT"), env(L"ComSpec"));
    form_choice c = claude_form(std::nullopt, a.version);
    if (!a.program.empty() && !a.version) c.why += " (" + shown(a.program) + " named none)";
    return c;
}

int install(const options &o) {
    const install_place place = install_folder(o);
    const std::wstring &folder = place.folder;
    if (folder.empty()) {
        complain("neither LOCALAPPDATA nor USERPROFILE is set: name the install folder with --dir");
        return exit_failed;
    }
    out("Programs: " + shown(folder));
    if (std::string e = make_dirs(folder); !e.empty()) {
        complain(e);
        return exit_failed;
    }
    if (place.protect && !protect_and_check(folder)) return exit_failed;
    const std::wstring from = own_folder();
    for (const char *name : {console_program, gui_program}) {
        std::string what;
        const std::wstring w = widen(name);
        if (std::string e = place_program(from + L"\\" + w, folder + L"\\" + w, what); !e.empty()) {
            complain(e);
            return exit_failed;
        }
        out(std::string("  ") + name + ": " + what);
    }
    // (Installed into the release's own folder, the programs were not copied: no marker.)
    if (const std::wstring marker = folder + L"\\" + installed_marker;
        !is_file(marker) && !same_folder(folder, from))
        if (std::string e = write_new_file(marker, installed_marker_text); !e.empty()) {
            complain(e);
            return exit_failed;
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
    return all_done ? exit_ok : exit_failed;
}

// ---- uninstall -----------------------------------------------------------------------------

// The data home the hook uses, by the hook's own rule; "" (and a line on stderr) when the hook
// has none.
std::wstring hook_data_home() {
    const std::string home_value = narrow(env(L"LUMENBROOK_HOME"));
    const std::string profile = narrow(env(L"USERPROFILE"));
    char home[lumenbrook_hook::home_capacity];
    const auto attributes = [](const char *path, void *) -> uint32_t {
        return GetFileAttributesW(widen(path).c_str());
    };
    switch (lumenbrook_hook::data_home_of(home_value.c_str(), profile.c_str(), attributes, nullptr,
                                          home)) {
    case lumenbrook_hook::data_home_outcome::found:
        return widen(home);
    case lumenbrook_hook::data_home_outcome::no_profile:
        complain("neither LUMENBROOK_HOME nor USERPROFILE is set (or each is " +
                 std::to_string(lumenbrook_hook::home_capacity) +
                 " bytes or longer): the hook has no data home");
        return L"";
    case lumenbrook_hook::data_home_outcome::too_long:
        complain("USERPROFILE is so long that the hook's data home would not fit " +
                 std::to_string(lumenbrook_hook::home_capacity - 1) +
                 " bytes: the hook has no data home");
        return L"";
    }
    return L"";
}

bool remove_data_home() {
    const std::wstring home = hook_data_home();
    if (home.empty()) return false;
    if (!is_dir(home)) {
        out("Data home: " + shown(home) + " does not exist");
        return true;
    }
    // Only what the hook makes there: the salt and its temporary files ("salt.<pid>").
    WIN32_FIND_DATAW found;
    HANDLE h = FindFirstFileW((home + L"\\salt*").c_str(), &found);
    bool fine = true;
    if (h != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = found.cFileName;
            const bool salt_file =
                name == L"salt" || (name.size() > 5 && name.compare(0, 5, L"salt.") == 0 &&
                                    name.find_first_not_of(L"0123456789", 5) == std::wstring::npos);
            if (salt_file && !DeleteFileW((home + L"\\" + name).c_str())) {
                complain("cannot delete " + shown(home + L"\\" + name) + ": " +
                         win32_error(GetLastError()));
                fine = false;
            }
        } while (FindNextFileW(h, &found));
        FindClose(h);
    }
    if (RemoveDirectoryW(home.c_str()))
        out("Data home: deleted " + shown(home));
    else
        out("Data home: deleted the salt; " + shown(home) + " holds other files and stays");
    return fine;
}

// Deletes the programs from `folder`: the two programs, their leftovers from an upgrade, and the
// marker, nothing else; the folder itself goes when that leaves it empty.
bool remove_programs(const std::wstring &folder) {
    bool fine = true;
    for (const char *name : {console_program, gui_program}) {
        const std::wstring p = folder + L"\\" + widen(name);
        for (const std::wstring &f : {p + L".new", p + L".old", p}) {
            std::string note;
            if (std::string e = remove_file(f, note); !e.empty()) {
                complain(e);
                fine = false;
            } else if (!note.empty()) {
                out("  " + note);
            }
        }
    }
    if (!fine) return false; // the marker stays, so a later uninstall still knows the folder
    std::string note;
    if (std::string e = remove_file(folder + L"\\" + installed_marker, note); !e.empty()) {
        complain(e);
        return false;
    }
    out(RemoveDirectoryW(folder.c_str())
            ? "Programs: deleted " + shown(folder)
            : "Programs: deleted from " + shown(folder) + " (the folder holds other files)");
    return true;
}

// Where uninstall looks for programs: the install folder (the default one, or --dir), and the
// folders of the programs the registered commands start (an install with another --dir).
std::vector<std::wstring> program_folders(const options &o,
                                          const std::vector<std::string> &programs) {
    std::vector<std::wstring> folders;
    const auto add = [&](const std::wstring &folder) {
        if (folder.empty() || !is_dir(folder)) return;
        for (const std::wstring &f : folders)
            if (same_folder(f, folder)) return;
        folders.push_back(folder);
    };
    add(install_folder(o).folder);
    for (const std::string &p : programs)
        add(parent_of(full_path(widen(windows_path_of(p)))));
    return folders;
}

int uninstall(const options &o) {
    bool all_done = true;
    std::vector<std::string> programs; // what the removed handlers started
    for (agent a : selected_agents(o)) {
        const std::wstring path = settings_path_or_complain(a);
        if (path.empty()) {
            all_done = false;
            continue;
        }
        std::vector<registered_event> found;
        all_done = edit_settings(
                       a, path,
                       [&found](json &doc) {
                           found = registered_in(doc);
                           return uninstall_from(doc);
                       },
                       true) &&
                   all_done;
        for (const registered_event &e : found)
            programs.insert(programs.end(), e.programs.begin(), e.programs.end());
    }
    if (o.claude && o.codex) { // the programs serve both agents: they go only with both
        const std::wstring named = install_folder(o).folder, release = own_folder();
        for (const std::wstring &folder : program_folders(o, programs)) {
            // Programs that install did not copy stay: a copy placed by hand, or the release's
            // own folder (where this program runs from).
            const bool installed = is_file(folder + L"\\" + installed_marker) ||
                                   (!named.empty() && same_folder(folder, named));
            if (!installed || same_folder(folder, release)) {
                out("Programs: " + shown(folder) +
                    " was not filled by lumenbrook_setup install: its programs stay");
                continue;
            }
            all_done = remove_programs(folder) && all_done;
        }
    } else {
        out("Programs: kept (the other agent may still use them)");
    }
    if (o.remove_data)
        all_done = remove_data_home() && all_done;
    else
        out("Data home: kept (its salt keeps session hashes stable; --remove-data deletes it)");
    return all_done ? exit_ok : exit_failed;
}

// ---- status --------------------------------------------------------------------------------

// Who can change a folder that registered programs are started from: "" when only the user,
// SYSTEM and the Administrators can, else what is wrong.
std::string folder_acl_problem(const std::wstring &folder) {
    std::string user;
    acl_read acl;
    std::string e = current_user_sid(user);
    if (e.empty()) e = read_folder_acl(folder, acl);
    if (e.empty()) e = acl_problem(acl, user, outside_profile(folder));
    return e;
}

int status(const options &o) {
    status_request r;
    r.json = o.json;
    r.folder_problem = folder_acl_problem;
    for (agent a : selected_agents(o))
        r.agents.emplace_back(a, settings_path(a));
    return status_command(r);
}

int run(int argc, wchar_t **argv) {
    options o;
    if (!parse_options(argc, argv, o)) {
        std::fputs(usage_text, stderr);
        return exit_usage;
    }
    if (!o.dir.empty())
        if (const std::string problem = dir_problem(narrow(o.dir)); !problem.empty()) {
            complain(problem + "; nothing was changed");
            return exit_usage;
        }
    if (o.command == "install") return install(o);
    if (o.command == "uninstall") return uninstall(o);
    return status(o);
}

} // namespace

int wmain(int argc, wchar_t **argv) {
    SetConsoleOutputCP(CP_UTF8);
    try {
        return run(argc, argv);
    } catch (const std::exception &ex) {
        complain(std::string("stopped: ") + ex.what());
    } catch (...) {
        complain("stopped by an unexpected error");
    }
    return exit_failed;
}

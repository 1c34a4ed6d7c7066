#include <windows.h>

#include "uninstall.h"

#include "console.h"
#include "data_home.h"
#include "environment.h"
#include "file_steps.h"
#include "hooks_merge.h"
#include "places.h"
#include "registration.h"
#include "settings_edit.h"
#include "status_report.h"

namespace lumenbrook_setup {

namespace {

// The data home the hook uses, by the hook's own rule; "" (and a line on stderr) when the hook
// has none.
std::wstring hook_data_home() {
    const std::string home_value = narrow(env(lumenbrook_hook::home_variable));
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
        complain(std::string("neither ") + lumenbrook_hook::home_variable +
                 " nor USERPROFILE is set (or each is " +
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
    // Only what the hook makes there: the salt and its temporary files.
    WIN32_FIND_DATAW found;
    HANDLE h = FindFirstFileW(
        (home + L"\\" + widen(lumenbrook_hook::salt_file_name) + L"*").c_str(), &found);
    bool fine = true;
    if (h != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = found.cFileName;
            if (lumenbrook_hook::is_salt_file(narrow(name).c_str()) &&
                !DeleteFileW((home + L"\\" + name).c_str())) {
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

} // namespace

bool uninstall(const options &o) {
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
    return all_done;
}

} // namespace lumenbrook_setup

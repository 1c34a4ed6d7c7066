#include <windows.h>

#include "places.h"

#include <vector>

#include "console.h"
#include "environment.h"
#include "file_steps.h"
#include "install_folder.h"
#include "test_seams.h"

namespace lumenbrook_setup {

namespace {

std::wstring full_or_empty(const std::wstring &path) {
    return path.empty() ? L"" : full_path(path);
}

} // namespace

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

std::wstring settings_path_or_complain(agent a) {
    const std::wstring path = settings_path(a);
    if (path.empty())
        complain(std::string("USERPROFILE is not set: cannot tell where ") +
                 std::string(agent_name(a)) + " keeps its settings");
    return path;
}

std::wstring short_form(const std::wstring &path) {
    return seams::no_short_names() ? L"" : short_path(path);
}

// The long form of a path that may name folders by their 8.3 names (as commands do); the path
// as it is where it does not exist yet.
std::wstring long_form(const std::wstring &path) {
    std::vector<wchar_t> buf(32768);
    const DWORD n = GetLongPathNameW(path.c_str(), buf.data(), static_cast<DWORD>(buf.size()));
    return (n == 0 || n >= buf.size()) ? path : std::wstring(buf.data(), n);
}

bool outside_profile(const std::wstring &folder) {
    const std::wstring profile = env(L"USERPROFILE");
    return needs_protected_acl(narrow(long_form(folder)),
                               profile.empty() ? "" : narrow(long_form(full_path(profile))));
}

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

std::wstring own_folder() {
    std::vector<wchar_t> buf(32768);
    const DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    return parent_of(std::wstring(buf.data(), n));
}

} // namespace lumenbrook_setup

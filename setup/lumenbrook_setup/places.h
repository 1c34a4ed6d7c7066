// Where lumenbrook_setup finds and puts things: the agents' settings files, the programs'
// folder (install_folder.h holds the rule) and the folder it runs from.
#ifndef LUMENBROOK_SETUP_PLACES_H
#define LUMENBROOK_SETUP_PLACES_H

#include <string>

#include "options.h"
#include "registration.h"

namespace lumenbrook_setup {

// The agent's settings file: its own configuration folder variable wins over the user's profile;
// "" when neither is set.
[[nodiscard]] std::wstring settings_path(agent a);

// settings_path, or the empty string and a line on stderr saying why there is none.
[[nodiscard]] std::wstring settings_path_or_complain(agent a);

// The 8.3 form of `path`, or "" when there is none.
[[nodiscard]] std::wstring short_form(const std::wstring &path);

// Whether `folder` lies outside the user's profile, each compared in its long form.
[[nodiscard]] bool outside_profile(const std::wstring &folder);

struct install_place {
    std::wstring folder;  // "" when there is none
    bool protect = false; // outside the profile: the tool sets the protected ACL
};

// Where the programs go (install_folder.h): --dir, or the default for this profile.
[[nodiscard]] install_place install_folder(const options &o);

// The file install leaves beside the programs it copied: uninstall deletes programs from a
// folder the registered commands name only where this file says that install put them there.
inline constexpr wchar_t installed_marker[] = L"installed-by-lumenbrook_setup.txt";
inline constexpr char installed_marker_text[] =
    "lumenbrook_setup installed lumenbrook_hook.exe and lumenbrook_hookw.exe in this folder;\r\n"
    "\"lumenbrook_setup uninstall\" deletes them and this file, and nothing else.\r\n";

// The folder this program runs from (the release's hook folder).
[[nodiscard]] std::wstring own_folder();

} // namespace lumenbrook_setup

#endif

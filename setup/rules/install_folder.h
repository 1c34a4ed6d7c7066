// Where lumenbrook_setup puts the hook programs. The commands name that folder unquoted, so its
// path (or its 8.3 form) must be plain for every shell (registration.h); and every agent of the
// user starts the programs from it, so nobody but the user (and SYSTEM and the Administrators)
// may be able to change what lies there.
//
//   - the default is %LOCALAPPDATA%\Lumenbrook, inside the user's profile, whose ACL already
//     keeps other users out; it is taken when its path or its 8.3 form is plain;
//   - otherwise (a blank in the profile path on a volume that keeps no 8.3 names)
//     <system drive>\Lumenbrook-<profile folder name, made plain>, with a protected ACL;
//   - --dir FOLDER names another; it must be absolute, and outside the profile it gets the same
//     protected ACL.
// Paths here are UTF-8 and absolute, with backslashes and no trailing separator.
#ifndef LUMENBROOK_SETUP_INSTALL_FOLDER_H
#define LUMENBROOK_SETUP_INSTALL_FOLDER_H

#include <optional>
#include <string>
#include <string_view>

namespace lumenbrook_setup {

// "" when `dir`, as given to --dir, names a folder absolutely (C:\x, C:/x, \\server\share\x);
// otherwise a sentence saying why it does not: drive-relative ("C:Lumenbrook", which is what an
// unquoted C:\Lumenbrook typed in Git Bash arrives as), rooted on the current drive ("\x"), or
// relative to the current folder.
[[nodiscard]] std::string dir_problem(std::string_view dir);

// What the default folder is chosen from.
struct folder_facts {
    std::string local_app_data;       // %LOCALAPPDATA% in full; "" when unset
    std::string local_app_data_short; // its 8.3 form; "" when the volume keeps none
    std::string profile;              // %USERPROFILE% in full; "" when unset
    std::string system_root;          // the folder the fallback goes into: "C:" for C:\ (no slash)
};

struct folder_choice {
    std::string folder;
    bool protect; // the tool sets the protected ACL on it (needs_protected_acl)
};

// The default install folder, or nothing when neither LOCALAPPDATA nor USERPROFILE is set.
[[nodiscard]] std::optional<folder_choice> default_install_folder(const folder_facts &facts);

// The fallback's name for a profile folder name: "Lumenbrook-" and the name with every
// character that is not plain for the shells (a blank among them) turned into '_'.
[[nodiscard]] std::string fallback_folder_name(std::string_view profile_name);

// True when `folder` lies outside `profile` (or there is no profile to lie in): the profile's
// own ACL keeps other users out of everything inside it, anything outside needs ours.
[[nodiscard]] bool needs_protected_acl(std::string_view folder, std::string_view profile);

} // namespace lumenbrook_setup

#endif

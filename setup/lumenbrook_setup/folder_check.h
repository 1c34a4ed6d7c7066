// Who can change the programs' folder, as read back from Windows (folder_acl.h holds the rule).
#ifndef LUMENBROOK_SETUP_FOLDER_CHECK_H
#define LUMENBROOK_SETUP_FOLDER_CHECK_H

#include <string>

namespace lumenbrook_setup {

// Gives the folder the protected ACL and checks it as read back; false (and why) when either
// fails, so that no program is put where others could change it.
[[nodiscard]] bool protect_and_check(const std::wstring &folder);

// Who can change a folder that registered programs are started from: "" when only the user,
// SYSTEM and the Administrators can, else what is wrong.
[[nodiscard]] std::string folder_acl_problem(const std::wstring &folder);

} // namespace lumenbrook_setup

#endif

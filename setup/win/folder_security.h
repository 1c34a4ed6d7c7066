// The Win32 side of the programs' folder ACL (folder_acl.h holds the rule): the current user's
// SID, setting the protected ACL, and reading a folder's ACL back into plain facts.
// Each step gives "" on success or a sentence saying what failed.
#ifndef LUMENBROOK_SETUP_FOLDER_SECURITY_H
#define LUMENBROOK_SETUP_FOLDER_SECURITY_H

#include <string>

#include "folder_acl.h"

namespace lumenbrook_setup {

// Puts the SID of the user this process runs as ("S-1-5-21-...") into `sid`.
std::string current_user_sid(std::string &sid);

// Makes the user the owner of `folder` and gives it a protected DACL (nothing inherited from
// the folders above) with full control for the user, SYSTEM and the Administrators, passed on
// to every file and folder inside; the entries the contents had from before are replaced.
std::string protect_folder(const std::wstring &folder);

// Reads the owner and the DACL of `folder`, with account names where they can be looked up.
std::string read_folder_acl(const std::wstring &folder, acl_read &acl);

} // namespace lumenbrook_setup

#endif

// Who can change the hook programs' folder, judged from its security descriptor as read: the
// programs are run by every agent of the user, so whoever can replace them runs code as the
// user. The Win32 side (folder_security.h) reads the descriptor into these plain facts and sets
// the protected ACL this rule expects.
#ifndef LUMENBROOK_SETUP_FOLDER_ACL_H
#define LUMENBROOK_SETUP_FOLDER_ACL_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lumenbrook_setup {

inline constexpr char system_sid[] = "S-1-5-18";
inline constexpr char administrators_sid[] = "S-1-5-32-544";
inline constexpr char creator_owner_sid[] = "S-1-3-0";

struct ace_read {
    bool allow = false;     // an access-allowed entry of any kind (deny and audit: false)
    std::string sid;        // the trustee, "S-1-..."
    std::string name;       // its account name where known ("BUILTIN\Users"), else ""
    std::uint32_t mask = 0; // the access rights
    bool inherited = false; // the entry came from a parent (INHERITED_ACE)
};

struct acl_read {
    std::string owner_sid;
    std::string owner_name;
    bool has_dacl = false;       // false: a NULL DACL, which lets everyone do everything
    bool dacl_protected = false; // SE_DACL_PROTECTED: the parents' entries do not flow in
    std::vector<ace_read> aces;
};

// The user, SYSTEM or the Administrators: the only ones who may change the folder.
[[nodiscard]] bool trusted_writer(std::string_view sid, std::string_view user_sid);

// True when `mask` lets its holder put other bytes where a program is started from: write or
// append data (add files and folders), delete, delete children, or change the ACL or owner.
[[nodiscard]] bool grants_change(std::uint32_t mask);

// Everyone but the user, SYSTEM and the Administrators who can change the folder: the holders
// of allowed entries that grant a change (an entry for CREATOR OWNER only passes rights on to
// whoever creates something there, who already had to be able to write), and an owner (who
// may always rewrite the ACL). Each as "name (SID)" or the SID alone.
[[nodiscard]] std::vector<std::string> other_writers(const acl_read &acl,
                                                     std::string_view user_sid);

// "" when the folder's ACL is what the tool sets: protected (no entry from the parents flows
// in, so a later change of a parent cannot open it) and nobody else can change it; otherwise
// what is wrong. With `must_be_protected` false (a folder inside the profile, which keeps its
// inherited ACL) only the second part counts.
[[nodiscard]] std::string acl_problem(const acl_read &acl, std::string_view user_sid,
                                      bool must_be_protected);

} // namespace lumenbrook_setup

#endif

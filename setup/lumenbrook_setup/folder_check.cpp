#include "folder_check.h"

#include "console.h"
#include "file_steps.h"
#include "folder_acl.h"
#include "folder_security.h"
#include "places.h"
#include "test_seams.h"

namespace lumenbrook_setup {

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
    if (seams::acl_unverified()) {
        out("  its ACL was set; read back: " + problem + " (not checked, as the tests ask)");
        return true;
    }
    complain(shown(folder) + ": its ACL was set, but read back " + problem +
             "; no program was put there");
    return false;
}

std::string folder_acl_problem(const std::wstring &folder) {
    std::string user;
    acl_read acl;
    std::string e = current_user_sid(user);
    if (e.empty()) e = read_folder_acl(folder, acl);
    if (e.empty()) e = acl_problem(acl, user, outside_profile(folder));
    return e;
}

} // namespace lumenbrook_setup

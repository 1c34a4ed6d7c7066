// Who can change the programs' folder, over ACLs as read: the one the tool sets, the profile's,
// the drive root's (what a folder such as C:\Lumenbrook inherits) and their faults.
#include <gtest/gtest.h>

#include "folder_acl.h"

namespace {

using namespace lumenbrook_setup;

constexpr char user[] = "S-1-5-21-1-2-3-1001";
constexpr std::uint32_t full = 0x1F01FF;   // FILE_ALL_ACCESS
constexpr std::uint32_t modify = 0x1301BF; // read, write, execute, delete
constexpr std::uint32_t read_execute = 0x1200A9;
constexpr std::uint32_t add_subfolder = 0x4; // "create folders / append data"

ace_read allow(const char *sid, std::uint32_t mask, bool inherited = false) {
    return {true, sid, "", mask, inherited};
}

// What protect_folder sets.
acl_read as_set() {
    return {user,
            "",
            true,
            true,
            {allow(user, full), allow(system_sid, full), allow(administrators_sid, full)}};
}

struct acl_case {
    const char *what;
    acl_read acl;
    bool protected_ok;           // acl_problem(.., true) == ""
    bool inside_ok;              // acl_problem(.., false) == ""
    const char *named;           // a piece of the problem, or nullptr
    const char *whole = nullptr; // the whole problem when protection is required, or nullptr
};

std::vector<acl_case> cases() {
    acl_read inherited_profile = {user,
                                  "",
                                  true,
                                  false,
                                  {allow(system_sid, full, true),
                                   allow(administrators_sid, full, true), allow(user, full, true)}};
    acl_read drive_root_child = {
        // C:\Lumenbrook made by the user, entries from C:\ .
        user,
        "",
        true,
        false,
        {allow(administrators_sid, full, true), allow(system_sid, full, true),
         allow("S-1-5-32-545", read_execute, true), allow("S-1-5-11", modify, true),
         allow(creator_owner_sid, 0x10000000, true)}};
    acl_read others_read = as_set();
    others_read.aces.push_back(allow("S-1-5-32-545", read_execute));
    acl_read deny_others = as_set();
    deny_others.aces.push_back({false, "S-1-1-0", "", full, false});
    acl_read owner_other = as_set();
    owner_other.owner_sid = "S-1-5-21-1-2-3-1002";
    owner_other.owner_name = "PC\\eve";
    acl_read owner_admins = as_set();
    owner_admins.owner_sid = administrators_sid;
    acl_read add_folder = as_set();
    add_folder.aces.push_back(allow("S-1-5-11", add_subfolder));
    acl_read generic_write = as_set();
    generic_write.aces.push_back(allow("S-1-1-0", 0x40000000));
    acl_read write_dac = as_set();
    write_dac.aces.push_back(allow("S-1-5-32-545", read_execute | 0x40000));
    acl_read delete_child = as_set();
    delete_child.aces.push_back(allow("S-1-5-32-545", 0x40));
    acl_read no_dacl = as_set();
    no_dacl.has_dacl = false;
    no_dacl.aces.clear();
    acl_read protected_with_inherited = as_set();
    protected_with_inherited.aces.push_back(allow(system_sid, full, true));
    acl_read creator_owner = as_set();
    creator_owner.aces.push_back(allow(creator_owner_sid, 0x10000000));
    acl_read unprotected_one_inherited = as_set();
    unprotected_one_inherited.dacl_protected = false;
    unprotected_one_inherited.aces.push_back(allow(system_sid, full, true));
    acl_read owner_unread = as_set();
    owner_unread.owner_sid.clear();
    acl_read named_everyone = as_set();
    named_everyone.aces.push_back({true, "S-1-1-0", "Everyone", modify, false});
    return {
        {"as the tool sets it", as_set(), true, true, nullptr},
        {"inherited from the profile", inherited_profile, false, true, "folders above it"},
        {"under C:\\", drive_root_child, false, false, "S-1-5-11"},
        {"others may read and run", others_read, true, true, nullptr},
        {"a deny entry for everyone", deny_others, true, true, nullptr},
        {"another owner", owner_other, false, false, "PC\\eve (S-1-5-21-1-2-3-1002) (owner)"},
        {"owned by the Administrators", owner_admins, true, true, nullptr},
        {"others may add folders", add_folder, false, false, "S-1-5-11"},
        {"generic write", generic_write, false, false, "S-1-1-0"},
        {"others may change the ACL", write_dac, false, false, "S-1-5-32-545"},
        {"others may delete children", delete_child, false, false, "S-1-5-32-545"},
        {"no ACL at all", no_dacl, false, false, "no ACL"},
        {"protected but holding an inherited entry", protected_with_inherited, false, true,
         "holds entries"},
        {"CREATOR OWNER passes rights on only", creator_owner, true, true, nullptr},
        {"named", named_everyone, false, false, "Everyone (S-1-1-0)"},
        {"unprotected with an inherited entry: one fault, not two", unprotected_one_inherited,
         false, true, nullptr, "its ACL takes entries from the folders above it"},
        {"an owner that could not be read is no writer", owner_unread, true, true, nullptr},
    };
}

TEST(FolderAcl, ProtectedMeansNobodyElseCanChangeItNowOrThroughAParent) {
    for (const acl_case &c : cases()) {
        const std::string outside = acl_problem(c.acl, user, true);
        const std::string inside = acl_problem(c.acl, user, false);
        EXPECT_EQ(outside.empty(), c.protected_ok) << c.what << ": " << outside;
        EXPECT_EQ(inside.empty(), c.inside_ok) << c.what << ": " << inside;
        if (c.named != nullptr) {
            EXPECT_NE(outside.find(c.named), std::string::npos) << c.what << ": " << outside;
        }
        if (c.whole != nullptr) {
            EXPECT_EQ(outside, c.whole) << c.what;
        }
    }
}

TEST(FolderAcl, EachRightThatChangesWhatRuns) {
    const std::pair<std::uint32_t, bool> rights[] = {
        {0x1, false},        // list / read data
        {0x2, true},         // add a file / write data
        {0x4, true},         // add a folder / append data
        {0x8, false},        // read extended attributes
        {0x20, false},       // traverse / execute
        {0x40, true},        // delete children
        {0x80, false},       // read attributes
        {0x10000, true},     // delete
        {0x20000, false},    // read the ACL
        {0x40000, true},     // change the ACL
        {0x80000, true},     // take ownership
        {0x100000, false},   // synchronize
        {0x10000000, true},  // generic all
        {0x20000000, false}, // generic execute
        {0x40000000, true},  // generic write
        {0x80000000, false}, // generic read
    };
    for (const auto &[mask, changes] : rights)
        EXPECT_EQ(grants_change(mask), changes) << std::hex << mask;
}

TEST(FolderAcl, EachOtherWriterNamedOnce) {
    acl_read acl = as_set();
    acl.aces.push_back(allow("S-1-5-11", modify));
    acl.aces.push_back(allow("S-1-5-11", add_subfolder, true));
    acl.aces.push_back(allow("S-1-5-32-545", 0x2));
    EXPECT_EQ(other_writers(acl, user), (std::vector<std::string>{"S-1-5-11", "S-1-5-32-545"}));
    EXPECT_TRUE(other_writers(as_set(), user).empty());
    // the same ACL read by another user: the first user's entry counts
    EXPECT_EQ(other_writers(as_set(), "S-1-5-21-9"),
              (std::vector<std::string>{std::string(user) + " (owner)", user}));
}

} // namespace

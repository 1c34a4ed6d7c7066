/*
 * Judges a folder's security descriptor, already read into plain facts, and words the problems as
 * one line of text. acl_problem checks where the entries come from and asks other_writers who else
 * can change the folder; that filters the owner and the entries through trusted_writer and
 * grants_change. Identities are compared as SID text, and names serve only for display.
 */
#include "folder_acl.h"

namespace lumenbrook_setup {

namespace {

// Rights as winnt.h numbers them (file and directory objects).
constexpr std::uint32_t write_data = 0x2;    // FILE_WRITE_DATA, FILE_ADD_FILE
constexpr std::uint32_t append_data = 0x4;   // FILE_APPEND_DATA, FILE_ADD_SUBDIRECTORY
constexpr std::uint32_t delete_child = 0x40; // FILE_DELETE_CHILD
constexpr std::uint32_t delete_it = 0x10000;
constexpr std::uint32_t write_dac = 0x40000;
constexpr std::uint32_t write_owner = 0x80000;
constexpr std::uint32_t generic_all = 0x10000000;
constexpr std::uint32_t generic_write = 0x40000000;

std::string named(const std::string &name, const std::string &sid) {
    return name.empty() ? sid : name + " (" + sid + ")";
}

std::string listed(const std::vector<std::string> &items) {
    std::string s;
    for (const std::string &i : items)
        s += (s.empty() ? "" : ", ") + i;
    return s;
}

} // namespace

bool trusted_writer(std::string_view sid, std::string_view user_sid) {
    return sid == user_sid || sid == system_sid || sid == administrators_sid;
}

// One shared bit is enough: 0x1200A9 (read and execute) has none of these, 0x1301BF (modify) has
// several.
bool grants_change(std::uint32_t mask) {
    return (mask & (write_data | append_data | delete_child | delete_it | write_dac | write_owner |
                    generic_all | generic_write)) != 0;
}

std::vector<std::string> other_writers(const acl_read &acl, std::string_view user_sid) {
    std::vector<std::string> out;
    // Several entries of one trustee are listed once. The finished text is compared, so an owner
    // who also holds an entry appears twice, once marked as owner.
    const auto add = [&out](const std::string &who) {
        for (const std::string &o : out)
            if (o == who) return;
        out.push_back(who);
    };
    if (!acl.owner_sid.empty() && !trusted_writer(acl.owner_sid, user_sid))
        add(named(acl.owner_name, acl.owner_sid) + " (owner)");
    // Deny entries are passed over, not subtracted: a SID both allowed and denied a right is still
    // listed.
    for (const ace_read &a : acl.aces)
        if (a.allow && grants_change(a.mask) && !trusted_writer(a.sid, user_sid) &&
            a.sid != creator_owner_sid)
            add(named(a.name, a.sid));
    return out;
}

std::string acl_problem(const acl_read &acl, std::string_view user_sid, bool must_be_protected) {
    // Must come first: without a DACL there are no entries to judge, and other_writers could name
    // nobody but the owner.
    if (!acl.has_dacl) return "it has no ACL at all, so every user can change it";
    std::vector<std::string> wrong;
    if (must_be_protected && !acl.dacl_protected)
        wrong.push_back("its ACL takes entries from the folders above it");
    bool inherited = false;
    for (const ace_read &a : acl.aces)
        inherited = inherited || a.inherited;
    // An unprotected ACL already has the message above, so inherited entries are reported only for
    // a protected one.
    if (must_be_protected && acl.dacl_protected && inherited)
        wrong.push_back("its ACL holds entries from the folders above it");
    if (const std::vector<std::string> others = other_writers(acl, user_sid); !others.empty())
        wrong.push_back("others can change it: " + listed(others));
    std::string s;
    for (const std::string &w : wrong)
        s += (s.empty() ? "" : "; ") + w;
    return s;
}

} // namespace lumenbrook_setup

// The programs' folder's ACL rule on any ACL as read: the input's first two bytes give the
// descriptor's flags and owner, then each 6 bytes an entry (kind and flags, trustee, 32-bit
// mask). The problem found is checked against a plain model written from winnt.h's rights and
// the well-known SIDs (who may change what runs: anyone but the user, SYSTEM and the
// Administrators holding a right to write, delete or change the ACL or owner, CREATOR OWNER
// aside, and an owner other than those three).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "folder_acl.h"
#include "fuzz_input.h"

namespace {

using namespace lumenbrook_setup;
using fuzz_input::require;

constexpr char me[] = "S-1-5-21-1-2-3-1001";

// Trustees an entry or owner may name ("" only as an owner: one that could not be read).
constexpr const char *sids[] = {
    me,
    "S-1-5-18",
    "S-1-5-32-544",
    "S-1-3-0",
    "S-1-1-0",
    "S-1-5-11",
    "S-1-5-21-1-2-3-1002",
    "S-1-5-32-545",
    "(an object entry)",
    "",
};
constexpr size_t sid_count = sizeof sids / sizeof sids[0];

bool may_change_anything(const std::string &sid) {
    return sid == me || sid == "S-1-5-18" || sid == "S-1-5-32-544";
}

// FILE_WRITE_DATA, FILE_APPEND_DATA, FILE_DELETE_CHILD, DELETE, WRITE_DAC, WRITE_OWNER,
// GENERIC_ALL, GENERIC_WRITE.
constexpr uint32_t change_rights =
    0x2 | 0x4 | 0x40 | 0x10000 | 0x40000 | 0x80000 | 0x10000000 | 0x40000000;

std::string shown(const std::string &name, const std::string &sid) {
    return name.empty() ? sid : name + " (" + sid + ")";
}

// The problem the model finds, part by part, joined as the rule joins them.
std::string model_problem(const acl_read &acl, bool must_be_protected) {
    if (!acl.has_dacl) return "it has no ACL at all, so every user can change it";
    std::vector<std::string> parts;
    bool any_inherited = false;
    for (const ace_read &a : acl.aces)
        any_inherited |= a.inherited;
    if (must_be_protected && !acl.dacl_protected)
        parts.push_back("its ACL takes entries from the folders above it");
    else if (must_be_protected && any_inherited)
        parts.push_back("its ACL holds entries from the folders above it");
    std::vector<std::string> writers;
    const auto once = [&writers](const std::string &w) {
        for (const std::string &x : writers)
            if (x == w) return;
        writers.push_back(w);
    };
    if (!acl.owner_sid.empty() && !may_change_anything(acl.owner_sid))
        once(shown(acl.owner_name, acl.owner_sid) + " (owner)");
    for (const ace_read &a : acl.aces)
        if (a.allow && (a.mask & change_rights) != 0 && !may_change_anything(a.sid) &&
            a.sid != "S-1-3-0")
            once(shown(a.name, a.sid));
    if (!writers.empty()) {
        std::string list;
        for (const std::string &w : writers)
            list += (list.empty() ? "" : ", ") + w;
        parts.push_back("others can change it: " + list);
    }
    std::string out;
    for (const std::string &p : parts)
        out += (out.empty() ? "" : "; ") + p;
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2) return 0;
    acl_read acl;
    acl.has_dacl = (data[0] & 1) != 0;
    acl.dacl_protected = (data[0] & 2) != 0;
    const bool must_be_protected = (data[0] & 4) != 0;
    acl.owner_sid = sids[data[1] % sid_count];
    if (data[1] & 0x80) acl.owner_name = "PC\\someone";
    for (size_t at = 2; at + 6 <= size; at += 6) {
        ace_read a;
        a.allow = (data[at] & 1) != 0;
        a.inherited = (data[at] & 2) != 0;
        a.sid = sids[data[at + 1] % (sid_count - 1)]; // an entry always names a trustee
        if (data[at + 1] & 0x80) a.name = "BUILTIN\\Someone";
        std::memcpy(&a.mask, data + at + 2, sizeof a.mask);
        require(grants_change(a.mask) == ((a.mask & change_rights) != 0));
        acl.aces.push_back(a);
    }
    for (const char *sid : sids)
        require(trusted_writer(sid, me) == may_change_anything(sid));
    require(acl_problem(acl, me, must_be_protected) == model_problem(acl, must_be_protected));
    return 0;
}

/*
 * Gives a folder a fixed access list with full control for the current user, SYSTEM and
 * Administrators, and reads a folder's owner and entries back as text. protect_folder writes the
 * list first and then uses read_folder_acl and current_user_sid to decide whether the owner must
 * change as well. SIDs are compared and reported in string form, while the Windows calls that
 * write get the binary form.
 */
#include "folder_security.h"

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <vector>

#include "file_steps.h"

namespace lumenbrook_setup {

namespace {

// SYSTEM, for example, gives S-1-5-18; a failed conversion gives "". Windows allocates the text,
// so it is freed here after the copy.
std::string sid_text(PSID sid) {
    LPWSTR text = nullptr;
    if (!ConvertSidToStringSidW(sid, &text)) return "";
    std::string out = narrow(text);
    LocalFree(text);
    return out;
}

std::string account_name(PSID sid) {
    wchar_t name[256], domain[256];
    DWORD n = 256, d = 256;
    SID_NAME_USE use;
    // A SID without a known account, such as that of a deleted user, gives "", so the name is for
    // display and the SID text is what identifies an entry.
    if (!LookupAccountSidW(nullptr, sid, name, &n, domain, &d, &use)) return "";
    // SYSTEM shows as NT AUTHORITY\SYSTEM in English; an account without a domain, such as
    // Everyone, shows its name alone.
    return d > 0 && domain[0] != L'\0' ? narrow(domain) + "\\" + narrow(name) : narrow(name);
}

// The token's user SID, as bytes that outlive the token.
std::string user_sid_bytes(std::vector<unsigned char> &bytes) {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return "cannot open the process token: " + win32_error(GetLastError());
    DWORD size = 0;
    // This call is expected to fail: with no buffer it just reports the size needed.
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> info(size ? size : 1);
    const bool ok = GetTokenInformation(token, TokenUser, info.data(), size, &size);
    // Kept before CloseHandle can change it.
    const DWORD error = GetLastError();
    CloseHandle(token);
    if (!ok) return "cannot read the process token: " + win32_error(error);
    const PSID sid = reinterpret_cast<TOKEN_USER *>(info.data())->User.Sid;
    // The SID pointer leads into `info`, which goes away on return, so the bytes themselves are
    // copied.
    bytes.assign(static_cast<unsigned char *>(sid),
                 static_cast<unsigned char *>(sid) + GetLengthSid(sid));
    return "";
}

} // namespace

std::string current_user_sid(std::string &sid) {
    std::vector<unsigned char> bytes;
    if (std::string e = user_sid_bytes(bytes); !e.empty()) return e;
    sid = sid_text(bytes.data());
    return sid.empty() ? "cannot show the user's SID: " + win32_error(GetLastError()) : "";
}

std::string protect_folder(const std::wstring &folder) {
    std::vector<unsigned char> user;
    if (std::string e = user_sid_bytes(user); !e.empty()) return e;
    unsigned char system[SECURITY_MAX_SID_SIZE], admins[SECURITY_MAX_SID_SIZE];
    DWORD system_size = sizeof system, admins_size = sizeof admins;
    if (!CreateWellKnownSid(WinLocalSystemSid, nullptr, system, &system_size) ||
        !CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, admins, &admins_size))
        return "cannot make the well-known SIDs: " + win32_error(GetLastError());
    const PSID sids[] = {user.data(), system, admins};
    // ACCESS_ALLOWED_ACE already counts the first DWORD of its SID, which is subtracted so it is
    // not counted twice. The SYSTEM SID of 12 bytes needs 12 - 4 + 12 = 20; with 24 for
    // Administrators, 36 for a user SID of 28 bytes and 8 for the ACL header the total is 88.
    DWORD acl_size = sizeof(ACL);
    for (PSID s : sids)
        acl_size += sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + GetLengthSid(s);
    std::vector<unsigned char> acl_bytes(acl_size);
    PACL acl = reinterpret_cast<PACL>(acl_bytes.data());
    if (!InitializeAcl(acl, acl_size, ACL_REVISION))
        return "cannot make an ACL: " + win32_error(GetLastError());
    // The two inherit flags pass each entry on to files and subfolders.
    for (PSID s : sids)
        if (!AddAccessAllowedAceEx(acl, ACL_REVISION, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE,
                                   FILE_ALL_ACCESS, s))
            return "cannot make an ACL: " + win32_error(GetLastError());
    // The ACL first: an owner may always change it, and it then grants the user the right to
    // take ownership, which the owner needs only where the folder belongs to someone else.
    std::wstring path = folder;
    // PROTECTED_DACL_SECURITY_INFORMATION cuts off inheritance; without it the parent's entries
    // would be added to these three.
    DWORD e = SetNamedSecurityInfoW(path.data(), SE_FILE_OBJECT,
                                    DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                    nullptr, nullptr, acl, nullptr);
    if (e == ERROR_SUCCESS) {
        // The owner is changed only when both reads succeed and trusted_writer rejects the present
        // owner.
        acl_read now;
        std::string me;
        if (read_folder_acl(folder, now).empty() && current_user_sid(me).empty() &&
            !trusted_writer(now.owner_sid, me))
            e = SetNamedSecurityInfoW(path.data(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION,
                                      user.data(), nullptr, nullptr, nullptr);
    }
    if (e != ERROR_SUCCESS)
        return "cannot set the ACL of " + shown(folder) + ": " + win32_error(e) +
               (e == ERROR_ACCESS_DENIED ? " (does the folder belong to another account?)" : "");
    return "";
}

std::string read_folder_acl(const std::wstring &folder, acl_read &out) {
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    const DWORD e = GetNamedSecurityInfoW(folder.c_str(), SE_FILE_OBJECT,
                                          OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                          &owner, nullptr, &dacl, nullptr, &sd);
    if (e != ERROR_SUCCESS)
        return "cannot read the ACL of " + shown(folder) + ": " + win32_error(e);
    // Reset after the read has succeeded, so on an error `out` keeps what it held.
    out = acl_read{};
    if (owner != nullptr) {
        out.owner_sid = sid_text(owner);
        out.owner_name = account_name(owner);
    }
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    if (GetSecurityDescriptorControl(sd, &control, &revision))
        out.dacl_protected = (control & SE_DACL_PROTECTED) != 0;
    // A missing DACL grants everyone full access while an empty one grants nobody anything, so
    // callers need this flag to tell them apart when `aces` is empty.
    out.has_dacl = dacl != nullptr;
    for (DWORD i = 0; dacl != nullptr && i < dacl->AceCount; ++i) {
        void *raw = nullptr;
        if (!GetAce(dacl, i, &raw)) continue;
        const auto *header = static_cast<ACE_HEADER *>(raw);
        ace_read a;
        a.inherited = (header->AceFlags & INHERITED_ACE) != 0;
        // Every allowed kind; the object and callback kinds keep the SID after their extra
        // fields, which only the plain and callback ones place right after the mask.
        const BYTE type = header->AceType;
        a.allow = type == ACCESS_ALLOWED_ACE_TYPE || type == ACCESS_ALLOWED_CALLBACK_ACE_TYPE ||
                  type == ACCESS_ALLOWED_OBJECT_ACE_TYPE ||
                  type == ACCESS_ALLOWED_CALLBACK_OBJECT_ACE_TYPE;
        // The mask follows the header in the object kinds too, so this cast reads it for them as
        // well.
        a.mask = static_cast<ACCESS_ALLOWED_ACE *>(raw)->Mask;
        if (type == ACCESS_ALLOWED_ACE_TYPE || type == ACCESS_DENIED_ACE_TYPE ||
            type == ACCESS_ALLOWED_CALLBACK_ACE_TYPE || type == ACCESS_DENIED_CALLBACK_ACE_TYPE) {
            PSID sid = &static_cast<ACCESS_ALLOWED_ACE *>(raw)->SidStart;
            a.sid = sid_text(sid);
            a.name = account_name(sid);
        } else {
            a.sid = "(an object entry)"; // never the user, SYSTEM or Administrators here
        }
        out.aces.push_back(a);
    }
    // `owner` and `dacl` point into this block, so it is freed only after the last entry has been
    // read.
    LocalFree(sd);
    return "";
}

} // namespace lumenbrook_setup

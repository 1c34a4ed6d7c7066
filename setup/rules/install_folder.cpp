/*
 * Works on path text alone and never looks at the disk. The default is the folder under
 * local_app_data if its long or short form is plain; otherwise a name made from the last part of
 * the profile path goes under system_root, always with the protected ACL. dir_problem stands
 * apart: it judges a folder given with --dir and takes no part in that choice.
 */
#include "install_folder.h"

#include "registration.h"

namespace lumenbrook_setup {

namespace {

bool separator(char c) {
    return c == '\\' || c == '/';
}

bool drive_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// "C:\Users\ada\" and "C:\Users\ada" name the same folder.
std::string_view without_trailing_separators(std::string_view path) {
    while (!path.empty() && separator(path.back()))
        path.remove_suffix(1);
    return path;
}

// Folds ASCII letters only: paths that differ in the case of an É count as different, and
// needs_protected_acl then answers true.
char folded(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// How many bytes the UTF-8 character at `at` takes: by its lead byte, where that many
// continuation bytes follow; else 1 (a byte plain_for_shells then refuses).
size_t char_length(std::string_view text, size_t at) {
    // "é" (C3 A9) gives 2; a C3 that ends the text, or that a plain letter follows, gives 1.
    const auto lead = static_cast<unsigned char>(text[at]);
    const size_t n = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    if (text.size() - at < n) return 1;
    for (size_t i = 1; i < n; ++i)
        if ((static_cast<unsigned char>(text[at + i]) & 0xC0) != 0x80) return 1;
    return n;
}

} // namespace

std::string dir_problem(std::string_view dir) {
    const std::string shown(dir);
    if (dir.size() >= 2 && drive_letter(dir[0]) && dir[1] == ':') {
        if (dir.size() > 2 && separator(dir[2])) return "";
        const std::string drive = shown.substr(0, 2);
        // For "C:Lumenbrook" the rest after the drive is "Lumenbrook", so the advice reads
        // C:/Lumenbrook.
        return "--dir " + shown + " is relative to the current folder of drive " + drive +
               " (Git Bash drops the backslash of an unquoted " + drive + "\\" + shown.substr(2) +
               ": put the folder in quotes, or write " + drive + "/" + shown.substr(2) + ")";
    }
    if (dir.size() >= 2 && separator(dir[0]) && separator(dir[1])) return ""; // \\server\share
    if (!dir.empty() && separator(dir[0]))
        return "--dir " + shown + " names no drive: give the whole path, such as D:" + shown;
    return "--dir " + (dir.empty() ? std::string("\"\"") : shown) +
           " is not an absolute path: give the whole path, such as D:\\Tools\\Lumenbrook";
}

// "Ada B" gives "Lumenbrook-Ada_B". The blank has its own test because plain_for_shells accepts
// blanks between words.
std::string fallback_folder_name(std::string_view profile_name) {
    std::string out = "Lumenbrook-";
    for (size_t at = 0; at < profile_name.size();) {
        const size_t n = char_length(profile_name, at);
        const std::string one(profile_name.substr(at, n));
        // after a letter, so that '-' and '~' are judged as inside a word
        out += one != " " && plain_for_shells("a" + one) ? one : "_";
        at += n;
    }
    return out;
}

std::optional<folder_choice> default_install_folder(const folder_facts &facts) {
    if (!facts.local_app_data.empty()) {
        const std::string folder = facts.local_app_data + "\\Lumenbrook";
        // A missing short form must stay empty so that plain_program_path skips it; with the
        // suffix added, "\Lumenbrook" would pass as plain.
        const std::string short_folder =
            facts.local_app_data_short.empty() ? "" : facts.local_app_data_short + "\\Lumenbrook";
        // The path found here only serves as a test: the long folder is returned even when just
        // the short form is plain.
        if (plain_program_path(folder, short_folder, console_program, '\\'))
            return folder_choice{folder, needs_protected_acl(folder, facts.profile)};
    }
    if (facts.profile.empty()) return std::nullopt;
    const std::string_view profile = without_trailing_separators(facts.profile);
    const size_t cut = profile.find_last_of("\\/");
    const std::string_view name = cut == std::string::npos ? profile : profile.substr(cut + 1);
    return folder_choice{facts.system_root + "\\" + fallback_folder_name(name), true};
}

bool needs_protected_acl(std::string_view folder, std::string_view profile) {
    profile = without_trailing_separators(profile);
    if (profile.empty() || folder.size() < profile.size()) return true;
    for (size_t i = 0; i < profile.size(); ++i) {
        const char a = folder[i], b = profile[i];
        if (folded(a) != folded(b) && !(separator(a) && separator(b))) return true;
    }
    // The match must end at a separator: for the profile C:\Users\ada, C:\Users\adam matches up to
    // the 'm' and is still outside. The profile folder itself counts as inside.
    return folder.size() > profile.size() && !separator(folder[profile.size()]);
}

} // namespace lumenbrook_setup

// The Win32 file steps of lumenbrook_setup: a settings file read through any symbolic link,
// written atomically (a new file beside the real one, flushed, then put in the old one's place
// by ReplaceFileW, which keeps the old file's ACL, attributes and streams), never over a change
// made since it was read, and the hook programs put in place without ever leaving a
// half-written program behind. Each step gives "" on success or a sentence saying what failed.
#ifndef LUMENBROOK_SETUP_FILE_STEPS_H
#define LUMENBROOK_SETUP_FILE_STEPS_H

#include <optional>
#include <string>
#include <string_view>

namespace lumenbrook_setup {

std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view wide);
std::string shown(std::wstring_view path);   // UTF-8, without a leading \\?\ (as users write it)
std::string win32_error(unsigned long code); // "Access is denied. (5)"

struct settings_file {
    std::wstring path; // as named (it may be a symbolic link)
    std::wstring real; // the file itself, which every write goes to
    bool exists = false;
    bool read_only = false; // the read-only attribute: the file is never written then
    std::string bytes;      // its content
};

// Reads the file at `path`; a missing file is no error (exists stays false).
std::string read_settings(const std::wstring &path, settings_file &out);

enum class write_outcome {
    written,
    changed_meanwhile, // `real` no longer held what was read: nothing was written
    failed,
};
struct write_result {
    write_outcome outcome;
    std::string error; // when failed: what failed
};

// Writes `bytes` to `real` through "<real>.lumenbrook-tmp", provided `real` still holds exactly
// `expected` (std::nullopt: still does not exist) just before the new file takes its place. On
// every failure the temporary file is removed and `real` is as it was (or, where Windows lost
// it halfway, the error says where its new content is).
write_result write_if_unchanged(const std::wstring &real,
                                const std::optional<std::string> &expected, std::string_view bytes);

// Deletes `real` provided it still holds exactly `expected`.
write_result delete_if_unchanged(const std::wstring &real, const std::string &expected);

// Writes a new file `path` that nobody else writes (a backup); it must not exist yet.
std::string write_new_file(const std::wstring &path, std::string_view bytes);

bool is_file(const std::wstring &path);
bool is_dir(const std::wstring &path);
// Creates `dir` and any missing parents.
std::string make_dirs(const std::wstring &dir);
std::wstring parent_of(const std::wstring &path);
// True when both name one existing folder (also through a short name, a link or another case).
bool same_folder(const std::wstring &a, const std::wstring &b);
std::wstring full_path(const std::wstring &path);  // absolute, no trailing separator
std::wstring short_path(const std::wstring &path); // the 8.3 form, or "" when there is none

// Copies the program `from` to `to`: unchanged when `to` already holds the same bytes (or is
// the same file); otherwise a copy beside it renamed over it, and where the old program is in
// use (running), the old one is renamed aside first. `what` says which of these happened. The
// program ends without a download mark (see remove_download_mark).
std::string place_program(const std::wstring &from, const std::wstring &to, std::string &what);

// Deletes the Zone.Identifier stream of `path`: the mark a file from a downloaded zip carries
// (copies keep it), for which Windows may warn about, or policy refuse, the program.
std::string remove_download_mark(const std::wstring &path);

// Deletes a file. A running program cannot be deleted, but renamed: it is renamed aside and
// marked for deletion at the next start of Windows; `note` says so. Where the mark cannot be
// set (it needs an administrator), the error says which file is left.
std::string remove_file(const std::wstring &path, std::string &note);

} // namespace lumenbrook_setup

#endif

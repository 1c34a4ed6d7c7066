// The Win32 file steps of lumenbrook_setup: a settings file read through any symbolic link,
// written atomically (a new file beside the real one, then renamed over it), backed up once,
// and the hook programs put in place without ever leaving a half-written program behind.
// Each step gives "" on success or a sentence saying what failed.
#ifndef LUMENBROOK_SETUP_WIN_FILES_H
#define LUMENBROOK_SETUP_WIN_FILES_H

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

// Writes `bytes` to `real` through "<real>.lumenbrook-tmp" and one rename; on failure the
// temporary file is removed and `real` is as it was.
std::string write_atomically(const std::wstring &real, std::string_view bytes);

bool is_file(const std::wstring &path);
bool is_dir(const std::wstring &path);
// Creates `dir` and any missing parents.
std::string make_dirs(const std::wstring &dir);
std::wstring parent_of(const std::wstring &path);
std::wstring full_path(const std::wstring &path);  // absolute, no trailing separator
std::wstring short_path(const std::wstring &path); // the 8.3 form, or "" when there is none

// Copies the program `from` to `to`: unchanged when `to` already holds the same bytes (or is
// the same file); otherwise a copy beside it renamed over it, and where the old program is in
// use (running), the old one is renamed aside first. `what` says which of these happened.
std::string place_program(const std::wstring &from, const std::wstring &to, std::string &what);

// Deletes a file; a running program is renamed aside and marked for deletion at the next start.
std::string remove_file(const std::wstring &path);

} // namespace lumenbrook_setup

#endif

// Temporary directories and the file operations the cases prepare and inspect data homes with.
#ifndef LUMENBROOK_TESTS_HOOK_TEMP_FILES_H
#define LUMENBROOK_TESTS_HOOK_TEMP_FILES_H

#include "basics.h"

#include <optional>
#include <vector>

namespace hook_test {

// A fresh directory under the temporary folder, removed with everything in it at the end.
class temp_dir {
  public:
    temp_dir();
    ~temp_dir();
    temp_dir(const temp_dir &) = delete;
    temp_dir &operator=(const temp_dir &) = delete;
    const std::wstring &path() const { return path_; }
    std::wstring operator/(const std::wstring &name) const { return path_ + L"\\" + name; }

  private:
    std::wstring path_;
};

bool make_dir(const std::wstring &path);
bool write_file(const std::wstring &path, const bytes &content);
std::optional<bytes> read_whole_file(const std::wstring &path);
bool exists(const std::wstring &path);
// A symbolic link to a directory (a directory that is a reparse point). Where Wine cannot make
// one with CreateSymbolicLinkW, a Linux symbolic link made by /bin/ln reads the same way.
bool make_dir_link(const std::wstring &link, const std::wstring &target);
std::vector<std::wstring> list_dir(const std::wstring &path); // names, without . and ..

} // namespace hook_test

#endif

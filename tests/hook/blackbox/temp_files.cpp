// Temporary directories and files, and directory links made through Linux where Wine cannot.
#include "temp_files.h"

#include "child_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>

namespace hook_test {

namespace {

// Declared early because the temp_dir destructor calls it, while its definition comes later with
// the list of links it works on.
void remove_linux_links_below(const std::wstring &root);

// Deletes depth first, because RemoveDirectoryW takes only an empty directory. Errors are not
// reported; what cannot be deleted stays behind.
void remove_tree(const std::wstring &path) {
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW((path + L"\\*").c_str(), &fd);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = fd.cFileName;
            // Without this the recursion would enter the same directory again or climb into its
            // parent.
            if (name == L"." || name == L"..") continue;
            const std::wstring child = path + L"\\" + name;
            const bool dir = (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
            // A link to a directory carries both attributes. Walking into it would delete the
            // contents of its target, which may lie outside the tree.
            const bool link = (fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
            if (dir && !link) {
                remove_tree(child);
            } else if (dir) {
                RemoveDirectoryW(child.c_str()); // a link made on Windows: the link goes
            } else {
                // DeleteFileW refuses a read-only file, so the attributes are reset first.
                SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
                DeleteFileW(child.c_str());
            }
        } while (FindNextFileW(h, &fd));
        // Closed before the directory itself is removed, since an open search handle can keep it
        // in use.
        FindClose(h);
    }
    RemoveDirectoryW(path.c_str());
}

} // namespace

temp_dir::temp_dir() {
    // Tells apart the directories of one process; the process id does so between processes running
    // at once, and the tick count makes a clash with leftovers of a reused id unlikely.
    static std::atomic<unsigned> counter{0};
    wchar_t base[MAX_PATH + 1];
    const DWORD n = GetTempPathW(MAX_PATH + 1, base);
    std::wstring root(base, n);
    // GetTempPathW returns a path that ends in a backslash; it is dropped because the name below
    // brings its own.
    if (!root.empty() && root.back() == L'\\') root.pop_back();
    path_ = root + L"\\lbhook-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
            std::to_wstring(counter++) + L"-" + std::to_wstring(GetTickCount64() % 100000);
    // A constructor cannot use the ASSERT macros, which return a value-less result, so the test is
    // marked as failed but goes on.
    if (!CreateDirectoryW(path_.c_str(), nullptr))
        ADD_FAILURE() << "cannot create " << narrow(path_);
}

temp_dir::~temp_dir() {
    // Must come before remove_tree, whose RemoveDirectoryW would hit a Linux link's target instead
    // of the link under Wine.
    remove_linux_links_below(path_);
    remove_tree(path_);
}

bool make_dir(const std::wstring &path) {
    return CreateDirectoryW(path.c_str(), nullptr) != 0;
}

// Replaces an existing file. Empty content needs no write, as CREATE_ALWAYS already leaves a file
// of zero bytes; otherwise a short write counts as failure.
bool write_file(const std::wstring &path, const bytes &content) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    DWORD n = 0;
    const bool ok =
        content.empty() ||
        (WriteFile(h, content.data(), DWORD(content.size()), &n, nullptr) && n == content.size());
    CloseHandle(h);
    return ok;
}

// nullopt means the file could not be opened; an empty file gives empty bytes. The salt tests
// depend on that difference.
std::optional<bytes> read_whole_file(const std::wstring &path) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return std::nullopt;
    bytes out;
    read_to_end(h, &out);
    CloseHandle(h);
    return out;
}

bool exists(const std::wstring &path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

namespace {

// Links made through Linux, removed through Linux too: under Wine, RemoveDirectoryW on a Linux
// symbolic link removes the directory it points to and leaves the link.
std::mutex links_mutex;
// Windows paths of the links made by /bin/ln, guarded by links_mutex. An entry stays until the
// temp_dir above it is destroyed.
std::vector<std::wstring> linux_links;

using unix_name_fn = char *(CDECL *)(const wchar_t *);

// This export exists only in Wine's kernel32; on Windows the result is null, and callers must
// check for it.
unix_name_fn wine_unix_name() {
    return reinterpret_cast<unix_name_fn>(reinterpret_cast<void *>(
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
}

// Runs a Linux program; Wine gives no handle to wait on, so `done` is polled instead.
bool run_linux(const std::wstring &program, const std::vector<std::string> &args,
               bool (*done)(const std::wstring &), const std::wstring &path) {
    std::wstring line = program;
    for (const std::string &a : args)
        append_arg(line, widen(a));
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    // Wine maps drive Z: to the Linux root by default, so "/bin/rm" becomes "Z:/bin/rm". The
    // command line keeps the plain path as its first argument.
    const std::wstring image = L"Z:" + program;
    if (!CreateProcessW(image.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &si, &pi))
        return false;
    if (pi.hThread != nullptr) CloseHandle(pi.hThread);
    if (pi.hProcess != nullptr) CloseHandle(pi.hProcess);
    // Up to 1000 checks 10 ms apart, about ten seconds, before giving up.
    for (int i = 0; i < 1000; ++i) {
        if (done(path)) return true;
        Sleep(10);
    }
    return false;
}

// Gives an empty string when not under Wine or when the path has no Linux name; make_dir_link
// takes that as failure. The name is copied before its buffer goes back to the process heap.
std::string unix_path(const std::wstring &path) {
    const unix_name_fn unix_name = wine_unix_name();
    if (unix_name == nullptr) return {};
    char *name = unix_name(path.c_str());
    std::string out = name != nullptr ? name : "";
    HeapFree(GetProcessHeap(), 0, name);
    return out;
}

void remove_linux_links_below(const std::wstring &root) {
    std::lock_guard<std::mutex> lock(links_mutex);
    for (auto it = linux_links.begin(); it != linux_links.end();) {
        // Searching from position 0 only makes rfind a prefix test, so links below other temporary
        // directories stay in the list.
        if (it->rfind(root, 0) != 0) {
            ++it;
            continue;
        }
        run_linux(
            L"/bin/rm", {"-f", unix_path(*it)}, [](const std::wstring &p) { return !exists(p); },
            *it);
        // Dropped even if rm did not finish in time. The lock is held while waiting, so other
        // threads that add or remove links wait too.
        it = linux_links.erase(it);
    }
}

} // namespace

bool make_dir_link(const std::wstring &link, const std::wstring &target) {
    // Wine 8 answers TRUE here without making anything; only what exists counts.
    if (CreateSymbolicLinkW(link.c_str(), target.c_str(),
                            SYMBOLIC_LINK_FLAG_DIRECTORY |
                                SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) &&
        exists(link))
        return true;
    const std::string unix_target = unix_path(target);
    const std::string unix_link = unix_path(link);
    if (unix_target.empty() || unix_link.empty()) return false;
    {
        std::lock_guard<std::mutex> lock(links_mutex);
        // Listed before ln runs, so a link that appears only after the polling has given up is
        // still removed later. The inner block frees the mutex before that wait.
        linux_links.push_back(link);
    }
    return run_linux(L"/bin/ln", {"-s", unix_target, unix_link}, exists, link);
}

// Sorted, because the order of a directory search depends on the file system. A directory that
// cannot be searched gives an empty list, the same as an empty one.
std::vector<std::wstring> list_dir(const std::wstring &path) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW((path + L"\\*").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) return names;
    do {
        const std::wstring name = fd.cFileName;
        if (name != L"." && name != L"..") names.push_back(name);
    } while (FindNextFileW(h, &fd));
    FindClose(h);
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace hook_test

/*
 * Reads, replaces and deletes settings files and installs programs, reporting failures as text. A
 * settings write goes from read_settings, which finds the real file and its bytes, to
 * write_if_unchanged, which fills a temporary file, compares the target with those bytes again and
 * then swaps the two. Programs take a similar road through a copy and a rename, with a second
 * rename for a target that is in use. Since the swaps are renames, the temporary names are made by
 * adding a suffix to the target's own path, which keeps them on its volume.
 */
#include "file_steps.h"

#include "test_seams.h"

#include <windows.h>

#include <vector>

namespace lumenbrook_setup {

namespace {

// Owns a handle from CreateFileW, whose failure value is INVALID_HANDLE_VALUE and not null, so
// that is the value tested here.
struct handle {
    HANDLE h;
    explicit handle(HANDLE v) : h(v) {}
    ~handle() {
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
    handle(const handle &) = delete;
    handle &operator=(const handle &) = delete;
    bool ok() const { return h != INVALID_HANDLE_VALUE; }
};

// Reads from the handle's current position, which must be the start of the file. On an error `out`
// may hold part of the content, so callers must look at the result before using it.
std::string read_all(HANDLE h, std::string &out) {
    LARGE_INTEGER size;
    if (!GetFileSizeEx(h, &size)) return win32_error(GetLastError());
    // The limit is 67108864 bytes and a file of exactly that size passes. It also keeps the
    // lengths below within a DWORD.
    if (size.QuadPart > (64 << 20)) return "it is larger than 64 MiB, not a settings file";
    out.assign(static_cast<size_t>(size.QuadPart), '\0');
    size_t done = 0;
    while (done < out.size()) {
        DWORD got = 0;
        if (!ReadFile(h, out.data() + done, static_cast<DWORD>(out.size() - done), &got, nullptr))
            return win32_error(GetLastError());
        if (got == 0) break;
        done += got;
    }
    // A file that shrank after its size was taken ends the loop early; this cuts off the zero
    // bytes that were never filled.
    out.resize(done);
    return "";
}

// Gives the path with links resolved and a leading \\?\, or "" on failure.
std::wstring final_path(HANDLE h) {
    std::vector<wchar_t> buf(MAX_PATH);
    for (int tries = 0; tries < 3; ++tries) {
        const DWORD n = GetFinalPathNameByHandleW(h, buf.data(), static_cast<DWORD>(buf.size()),
                                                  FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (n == 0) return L"";
        // On success n leaves out the terminator; when the buffer is too small it is the size
        // needed with it. A path of 300 characters gives 301 first, the buffer grows to 302, and
        // the second call returns 300. The loop allows for a path that changes between calls.
        if (n < buf.size()) return std::wstring(buf.data(), n);
        buf.resize(n + 1);
    }
    return L"";
}

// A file that cannot be opened or read counts as different, which makes place_program go on and
// copy. Sharing for reading alone means a file open for writing elsewhere fails here.
bool same_bytes(const std::wstring &a, const std::wstring &b) {
    handle ha(
        CreateFileW(a.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    handle hb(
        CreateFileW(b.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!ha.ok() || !hb.ok()) return false;
    std::string x, y;
    return read_all(ha.h, x).empty() && read_all(hb.h, y).empty() && x == y;
}

bool same_file(const std::wstring &a, const std::wstring &b) {
    // Access 0 asks for attributes alone, so a program that is running or open elsewhere can still
    // be compared.
    handle ha(CreateFileW(a.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                          nullptr, OPEN_EXISTING, 0, nullptr));
    handle hb(CreateFileW(b.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                          nullptr, OPEN_EXISTING, 0, nullptr));
    if (!ha.ok() || !hb.ok()) return false;
    const std::wstring fa = final_path(ha.h), fb = final_path(hb.h);
    // Two failed lookups would both be "" and compare equal, hence the test for empty. The
    // comparison ignores case.
    return !fa.empty() && CompareStringOrdinal(fa.c_str(), -1, fb.c_str(), -1, TRUE) == CSTR_EQUAL;
}

// Creates `temp` anew and writes `bytes` to it, flushed to the disk; on failure it is removed.
std::string write_temporary(const std::wstring &temp, std::string_view bytes) {
    // A temporary file left by an interrupted run is ours to replace; anything else in the way
    // (a folder) makes the write fail before the real file is touched.
    if (is_file(temp)) DeleteFileW(temp.c_str());
    // CREATE_NEW fails if the name is still taken, so nothing left there is ever written into.
    // Share mode 0 keeps other programs out while the content is incomplete.
    handle h(CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                         nullptr));
    if (!h.ok()) return "cannot create " + shown(temp) + ": " + win32_error(GetLastError());
    std::string failed;
    size_t done = 0;
    // Empty `bytes` skip the loop and leave an empty file. A write that succeeds with 0 bytes
    // counts as a failure, or the loop would not end.
    while (done < bytes.size() && failed.empty()) {
        DWORD put = 0;
        if (!WriteFile(h.h, bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &put,
                       nullptr) ||
            put == 0)
            failed = "cannot write " + shown(temp) + ": " + win32_error(GetLastError());
        done += put;
    }
    // The flush comes before the rename so that the new name does not point at content still in
    // the cache. When seams::fails returns true the real flush is skipped and the failure path
    // runs.
    if (failed.empty() && (seams::fails(L"flush", ERROR_WRITE_FAULT) || !FlushFileBuffers(h.h)))
        failed = "cannot flush " + shown(temp) + " to the disk: " + win32_error(GetLastError());
    if (failed.empty()) return "";
    // The file was opened without sharing, so it must be closed before it can be deleted. The
    // invalid value then stops the destructor from closing the handle twice.
    CloseHandle(h.h);
    h.h = INVALID_HANDLE_VALUE;
    DeleteFileW(temp.c_str());
    return failed;
}

bool read_bytes(const std::wstring &path, std::string &out) {
    handle h(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, 0, nullptr));
    return h.ok() && read_all(h.h, out).empty();
}

// Puts the written `temp` where `real` is. An existing file is replaced by ReplaceFileW, which
// gives the new file the old one's ACL, attributes and streams; a new one is renamed into place
// (and the rename fails should a file of that name have appeared).
std::string put_in_place(const std::wstring &temp, const std::wstring &real, bool exists) {
    if (!exists) {
        // No MOVEFILE_REPLACE_EXISTING here: a file that appeared since the check makes the move
        // fail instead of being lost.
        if (MoveFileExW(temp.c_str(), real.c_str(), MOVEFILE_WRITE_THROUGH)) return "";
        const DWORD e = GetLastError();
        DeleteFileW(temp.c_str());
        return "cannot create " + shown(real) + ": " + win32_error(e) + "; nothing was written";
    }
    DWORD e = 0;
    if (seams::fails(L"replace-lost", ERROR_UNABLE_TO_MOVE_REPLACEMENT)) {
        e = GetLastError();
        DeleteFileW(real.c_str()); // as Windows leaves it then: the old file gone
    } else if (seams::fails(L"replace", ERROR_UNABLE_TO_REMOVE_REPLACED) ||
               !ReplaceFileW(real.c_str(), temp.c_str(), nullptr, 0, nullptr, nullptr)) {
        e = GetLastError();
    } else {
        return "";
    }
    if (e == ERROR_UNABLE_TO_MOVE_REPLACEMENT && !is_file(real)) {
        // The old file is gone and the new one was not renamed: finish the rename by hand.
        if (MoveFileExW(temp.c_str(), real.c_str(), MOVEFILE_WRITE_THROUGH)) return "";
        // The temporary file is kept in this case, as it holds the one copy of the new content.
        return "cannot replace " + shown(real) + ": " + win32_error(e) +
               "; the old file is gone and the new content is in " + shown(temp) +
               ": rename it to " + shown(real);
    }
    DeleteFileW(temp.c_str());
    return "cannot replace " + shown(real) + ": " + win32_error(e) + "; it is as it was";
}

} // namespace

bool same_folder(const std::wstring &a, const std::wstring &b) {
    const auto open = [](const std::wstring &p) {
        // CreateFileW opens a folder only with FILE_FLAG_BACKUP_SEMANTICS.
        return CreateFileW(p.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    };
    handle ha(open(a)), hb(open(b));
    if (!ha.ok() || !hb.ok()) return false;
    const std::wstring fa = final_path(ha.h), fb = final_path(hb.h);
    return !fa.empty() && CompareStringOrdinal(fa.c_str(), -1, fb.c_str(), -1, TRUE) == CSTR_EQUAL;
}

std::wstring widen(std::string_view utf8) {
    // The conversion call fails for length 0, so empty text is answered here. The first call below
    // measures, the second converts; with an explicit length no terminator is counted.
    if (utf8.empty()) return L"";
    const int n =
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
    return out;
}

// An unpaired surrogate, which Windows allows in file names, becomes U+FFFD, so such a name does
// not survive a trip through narrow and widen.
std::string narrow(std::wstring_view wide) {
    if (wide.empty()) return "";
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                      nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n,
                        nullptr, nullptr);
    return out;
}

std::string shown(std::wstring_view path) {
    // The UNC form is tested first because it also begins with \\?\. \\?\UNC\server\share becomes
    // \\server\share, and \\?\C:\a becomes C:\a; the shorter test alone would turn the first into
    // UNC\server\share.
    if (path.substr(0, 8) == L"\\\\?\\UNC\\") return narrow(L"\\\\" + std::wstring(path.substr(8)));
    if (path.substr(0, 4) == L"\\\\?\\") return narrow(path.substr(4));
    return narrow(path);
}

std::string win32_error(unsigned long code) {
    wchar_t *text = nullptr;
    // No arguments are passed for inserts, so they must be ignored; a "%1" therefore stays in the
    // text for start_error to fill. With ALLOCATE_BUFFER Windows stores a pointer in `text`, which
    // LocalFree releases.
    const DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t *>(&text), 0, nullptr);
    std::string out = n ? narrow(std::wstring_view(text, n)) : "error";
    if (text) LocalFree(text);
    // Trims the line break and full stop so that callers can add to the sentence: code 5 gives
    // "Access is denied (5)" in English, and a code without a text gives "error" and the number.
    while (!out.empty() &&
           (out.back() == '\n' || out.back() == '\r' || out.back() == ' ' || out.back() == '.'))
        out.pop_back();
    return out + " (" + std::to_string(code) + ")";
}

std::string read_settings(const std::wstring &path, settings_file &out) {
    // Cleared first, so a reused `out` keeps nothing of an earlier file. After an error it may be
    // partly filled.
    out = settings_file{};
    out.path = out.real = path;
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD e = GetLastError();
        // A missing parent folder counts as a missing file too; other errors, such as denied
        // access, are reported so that they are not taken for an absent file.
        if (e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND) return "";
        return win32_error(e);
    }
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return "it is a folder, not a file";
    handle h(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, 0, nullptr));
    if (!h.ok()) return win32_error(GetLastError());
    out.exists = true;
    // The real file behind a symbolic link, so that the link stays and the new content lands
    // beside the real file (the rename needs the same volume).
    if (std::wstring real = final_path(h.h); !real.empty()) out.real = real;
    // For a symbolic link the first query returned the link's own attributes, so read-only is
    // asked again of the real file. The first answer serves if that query fails.
    const DWORD real_attributes = GetFileAttributesW(out.real.c_str());
    out.read_only = (real_attributes != INVALID_FILE_ATTRIBUTES ? real_attributes : attributes) &
                    FILE_ATTRIBUTE_READONLY;
    return read_all(h.h, out.bytes);
}

write_result write_if_unchanged(const std::wstring &real,
                                const std::optional<std::string> &expected,
                                std::string_view bytes) {
    const std::wstring temp = real + L".lumenbrook-tmp";
    if (std::string e = write_temporary(temp, bytes); !e.empty())
        return {write_outcome::failed, e + "; " + shown(real) + " is as it was"};
    // The check comes last, just before the new file takes the old one's place, so the window
    // for a concurrent writer (the agent saving its own settings) is as short as it can be.
    seams::concurrent_write(real);
    std::string now;
    const bool exists = is_file(real);
    // Without an expected value and without a file the write goes on. A file that appeared or
    // vanished is a change, and so is one that cannot be read now, since its content cannot be
    // confirmed.
    if (exists != expected.has_value() ||
        (exists && (!read_bytes(real, now) || now != *expected))) {
        DeleteFileW(temp.c_str());
        return {write_outcome::changed_meanwhile, ""};
    }
    if (std::string e = put_in_place(temp, real, exists); !e.empty())
        return {write_outcome::failed, e};
    return {write_outcome::written, ""};
}

write_result delete_if_unchanged(const std::wstring &real, const std::string &expected) {
    seams::concurrent_write(real);
    std::string now;
    // A file that is already gone is reported as changed, not as deleted.
    if (!is_file(real) || !read_bytes(real, now) || now != expected)
        return {write_outcome::changed_meanwhile, ""};
    if (!DeleteFileW(real.c_str()))
        return {write_outcome::failed,
                "cannot delete " + shown(real) + ": " + win32_error(GetLastError())};
    return {write_outcome::written, ""};
}

std::string write_new_file(const std::wstring &path, std::string_view bytes) {
    const std::wstring temp = path + L".lumenbrook-tmp";
    if (std::string e = write_temporary(temp, bytes); !e.empty()) return e;
    return put_in_place(temp, path, false); // the rename fails where a file of that name is
}

bool is_file(const std::wstring &path) {
    const DWORD a = GetFileAttributesW(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

bool is_dir(const std::wstring &path) {
    const DWORD a = GetFileAttributesW(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

// Works on the text alone: C:\a\b gives C:\a, C:\a gives C: and a bare name gives "".
std::wstring parent_of(const std::wstring &path) {
    const size_t cut = path.find_last_of(L"\\/");
    return cut == std::wstring::npos ? L"" : path.substr(0, cut);
}

std::string make_dirs(const std::wstring &dir) {
    if (dir.empty() || is_dir(dir)) return "";
    const std::wstring parent = parent_of(dir);
    // Parents are made first. For C:\a\b the calls reach C:\a, whose parent C: ends in a colon and
    // stops the recursion; then C:\a and C:\a\b are created on the way back.
    if (!parent.empty() && parent != dir && parent.back() != L':')
        if (std::string e = make_dirs(parent); !e.empty()) return e;
    // Another process may create the folder after the is_dir test, so finding it there is no
    // error.
    if (!CreateDirectoryW(dir.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
        return "cannot create the folder " + shown(dir) + ": " + win32_error(GetLastError());
    return "";
}

std::wstring full_path(const std::wstring &path) {
    std::vector<wchar_t> buf(32768);
    const DWORD n =
        GetFullPathNameW(path.c_str(), static_cast<DWORD>(buf.size()), buf.data(), nullptr);
    // If Windows cannot resolve the path it is used as given.
    std::wstring out = (n == 0 || n >= buf.size()) ? path : std::wstring(buf.data(), n);
    while (out.size() > 3 && (out.back() == L'\\' || out.back() == L'/'))
        out.pop_back();
    return out;
}

std::wstring short_path(const std::wstring &path) {
    std::vector<wchar_t> buf(32768);
    // The path must exist, because the short names are looked up on the volume.
    const DWORD n = GetShortPathNameW(path.c_str(), buf.data(), static_cast<DWORD>(buf.size()));
    return (n == 0 || n >= buf.size()) ? L"" : std::wstring(buf.data(), n);
}

// Marks `aside` (a program renamed out of the way while it runs) for deletion at the next start
// of Windows: "" when marked, or why not (the mark needs an administrator).
static std::string mark_for_deletion(const std::wstring &aside) {
    if (!seams::fails(L"delay", ERROR_ACCESS_DENIED) &&
        MoveFileExW(aside.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT))
        return "";
    return win32_error(GetLastError());
}

std::string place_program(const std::wstring &from, const std::wstring &to, std::string &what) {
    if (!is_file(from))
        return shown(from) + " is missing: keep the hook programs beside "
                             "lumenbrook_setup.exe";
    const std::wstring fresh = to + L".new", aside = to + L".old";
    if (is_file(aside)) DeleteFileW(aside.c_str()); // left by an earlier run; fails while it runs
    if (is_file(to) && (same_file(from, to) || same_bytes(from, to))) {
        what = "unchanged";
        // The mark is removed even from an unchanged program, as an earlier copy may still carry
        // it. `what` is set before this step, so it can be filled although an error is returned.
        return remove_download_mark(to);
    }
    // FALSE lets the copy overwrite a .new file left by an interrupted run.
    if (!CopyFileW(from.c_str(), fresh.c_str(), FALSE))
        return "cannot copy to " + shown(fresh) + ": " + win32_error(GetLastError());
    // Asked before the move, after which `to` exists either way.
    const bool had = is_file(to);
    if (MoveFileExW(fresh.c_str(), to.c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        what = had ? "replaced" : "copied";
        return remove_download_mark(to);
    }
    // A running program cannot be overwritten, but it can be renamed.
    const DWORD first = GetLastError();
    // The old program must leave its name before the new one can take it, so the second move runs
    // only if the first worked.
    if (had && MoveFileExW(to.c_str(), aside.c_str(), MOVEFILE_REPLACE_EXISTING) &&
        MoveFileExW(fresh.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH)) {
        const std::string unmarked = mark_for_deletion(aside);
        what = "replaced (the old copy was in use and is left as " + shown(aside) +
               (unmarked.empty() ? ", to be deleted at the next start of Windows)"
                                 : ": delete it once no agent runs it; the next install or "
                                   "uninstall deletes it too)");
        return remove_download_mark(to);
    }
    // The error given is that of the first move, which tells why the plain replacement failed.
    DeleteFileW(fresh.c_str());
    return "cannot put the program at " + shown(to) + ": " + win32_error(first);
}

std::string remove_download_mark(const std::wstring &path) {
    const std::wstring stream = path + L":Zone.Identifier";
    // Deleting a name with a stream suffix removes that stream and leaves the file itself.
    if (DeleteFileW(stream.c_str())) return "";
    const DWORD e = GetLastError();
    // No mark, or a volume without streams (FAT): nothing to remove.
    if (e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND || e == ERROR_INVALID_NAME)
        return "";
    return "cannot remove the download mark (" + shown(stream) +
           ") of the program: " + win32_error(e);
}

std::string remove_file(const std::wstring &path, std::string &note) {
    note.clear();
    // Returning "" with an empty note means the file is gone or was not there; "" with a note
    // means it waits for the next start of Windows.
    if (!is_file(path) || DeleteFileW(path.c_str())) return "";
    const DWORD e = GetLastError();
    // A copy already set aside (*.old) is marked where it is.
    const std::wstring aside = path.ends_with(L".old") ? path : path + L".old";
    // For a.exe the aside name is a.exe.old, while a.exe.old keeps its name and skips the move.
    // The error shown is that of the delete, saved before this call.
    if (aside != path && !MoveFileExW(path.c_str(), aside.c_str(), MOVEFILE_REPLACE_EXISTING))
        return "cannot delete " + shown(path) + ": " + win32_error(e);
    if (std::string unmarked = mark_for_deletion(aside); !unmarked.empty())
        return shown(path) + " is in use" +
               (aside != path ? ": it was renamed to " + shown(aside) + ", which" : " and") +
               " cannot be marked for deletion at the next start of Windows (" + unmarked +
               "): delete it once no agent runs it";
    note = shown(path) +
           " is in use: " + (aside != path ? "renamed to " + shown(aside) + ", " : "") +
           "to be deleted at the next start of Windows";
    return "";
}

} // namespace lumenbrook_setup

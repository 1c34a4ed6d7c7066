#include "win_files.h"

#include <windows.h>

#include <vector>

namespace lumenbrook_setup {

namespace {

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

std::string read_all(HANDLE h, std::string &out) {
    LARGE_INTEGER size;
    if (!GetFileSizeEx(h, &size)) return win32_error(GetLastError());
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
    out.resize(done);
    return "";
}

std::wstring final_path(HANDLE h) {
    std::vector<wchar_t> buf(MAX_PATH);
    for (int tries = 0; tries < 3; ++tries) {
        const DWORD n = GetFinalPathNameByHandleW(h, buf.data(), static_cast<DWORD>(buf.size()),
                                                  FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (n == 0) return L"";
        if (n < buf.size()) return std::wstring(buf.data(), n);
        buf.resize(n + 1);
    }
    return L"";
}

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
    handle ha(CreateFileW(a.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                          nullptr, OPEN_EXISTING, 0, nullptr));
    handle hb(CreateFileW(b.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                          nullptr, OPEN_EXISTING, 0, nullptr));
    if (!ha.ok() || !hb.ok()) return false;
    const std::wstring fa = final_path(ha.h), fb = final_path(hb.h);
    return !fa.empty() && CompareStringOrdinal(fa.c_str(), -1, fb.c_str(), -1, TRUE) == CSTR_EQUAL;
}

} // namespace

std::wstring widen(std::string_view utf8) {
    if (utf8.empty()) return L"";
    const int n =
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
    return out;
}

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
    if (path.substr(0, 8) == L"\\\\?\\UNC\\") return narrow(L"\\\\" + std::wstring(path.substr(8)));
    if (path.substr(0, 4) == L"\\\\?\\") return narrow(path.substr(4));
    return narrow(path);
}

std::string win32_error(unsigned long code) {
    wchar_t *text = nullptr;
    const DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t *>(&text), 0, nullptr);
    std::string out = n ? narrow(std::wstring_view(text, n)) : "error";
    if (text) LocalFree(text);
    while (!out.empty() &&
           (out.back() == '\n' || out.back() == '\r' || out.back() == ' ' || out.back() == '.'))
        out.pop_back();
    return out + " (" + std::to_string(code) + ")";
}

std::string read_settings(const std::wstring &path, settings_file &out) {
    out = settings_file{};
    out.path = out.real = path;
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD e = GetLastError();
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
    const DWORD real_attributes = GetFileAttributesW(out.real.c_str());
    out.read_only = (real_attributes != INVALID_FILE_ATTRIBUTES ? real_attributes : attributes) &
                    FILE_ATTRIBUTE_READONLY;
    return read_all(h.h, out.bytes);
}

std::string write_atomically(const std::wstring &real, std::string_view bytes) {
    const std::wstring temp = real + L".lumenbrook-tmp";
    // A temporary file left by an interrupted run is ours to replace; anything else in the way
    // (a folder) makes the write fail before the real file is touched.
    if (is_file(temp)) DeleteFileW(temp.c_str());
    {
        handle h(CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!h.ok()) return "cannot create " + shown(temp) + ": " + win32_error(GetLastError());
        size_t done = 0;
        while (done < bytes.size()) {
            DWORD put = 0;
            if (!WriteFile(h.h, bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &put,
                           nullptr) ||
                put == 0) {
                const DWORD e = GetLastError();
                CloseHandle(h.h);
                h.h = INVALID_HANDLE_VALUE;
                DeleteFileW(temp.c_str());
                return "cannot write " + shown(temp) + ": " + win32_error(e);
            }
            done += put;
        }
        FlushFileBuffers(h.h);
    }
    if (!MoveFileExW(temp.c_str(), real.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        const DWORD e = GetLastError();
        DeleteFileW(temp.c_str());
        return "cannot replace " + shown(real) + ": " + win32_error(e);
    }
    return "";
}

bool is_file(const std::wstring &path) {
    const DWORD a = GetFileAttributesW(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

bool is_dir(const std::wstring &path) {
    const DWORD a = GetFileAttributesW(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

std::wstring parent_of(const std::wstring &path) {
    const size_t cut = path.find_last_of(L"\\/");
    return cut == std::wstring::npos ? L"" : path.substr(0, cut);
}

std::string make_dirs(const std::wstring &dir) {
    if (dir.empty() || is_dir(dir)) return "";
    const std::wstring parent = parent_of(dir);
    if (!parent.empty() && parent != dir && parent.back() != L':')
        if (std::string e = make_dirs(parent); !e.empty()) return e;
    if (!CreateDirectoryW(dir.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
        return "cannot create the folder " + shown(dir) + ": " + win32_error(GetLastError());
    return "";
}

std::wstring full_path(const std::wstring &path) {
    std::vector<wchar_t> buf(32768);
    const DWORD n =
        GetFullPathNameW(path.c_str(), static_cast<DWORD>(buf.size()), buf.data(), nullptr);
    std::wstring out = (n == 0 || n >= buf.size()) ? path : std::wstring(buf.data(), n);
    while (out.size() > 3 && (out.back() == L'\\' || out.back() == L'/'))
        out.pop_back();
    return out;
}

std::wstring short_path(const std::wstring &path) {
    std::vector<wchar_t> buf(32768);
    const DWORD n = GetShortPathNameW(path.c_str(), buf.data(), static_cast<DWORD>(buf.size()));
    return (n == 0 || n >= buf.size()) ? L"" : std::wstring(buf.data(), n);
}

std::string place_program(const std::wstring &from, const std::wstring &to, std::string &what) {
    if (!is_file(from))
        return shown(from) + " is missing: keep the hook programs beside "
                             "lumenbrook_setup.exe";
    if (is_file(to) && (same_file(from, to) || same_bytes(from, to))) {
        what = "unchanged";
        return "";
    }
    const std::wstring fresh = to + L".new", aside = to + L".old";
    if (!CopyFileW(from.c_str(), fresh.c_str(), FALSE))
        return "cannot copy to " + shown(fresh) + ": " + win32_error(GetLastError());
    const bool had = is_file(to);
    if (MoveFileExW(fresh.c_str(), to.c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        what = had ? "replaced" : "copied";
        return "";
    }
    // A running program cannot be overwritten, but it can be renamed.
    const DWORD first = GetLastError();
    if (had && MoveFileExW(to.c_str(), aside.c_str(), MOVEFILE_REPLACE_EXISTING) &&
        MoveFileExW(fresh.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH)) {
        MoveFileExW(aside.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT); // may need admin rights
        what = "replaced (the old copy was in use and is left as " + shown(aside) + ")";
        return "";
    }
    DeleteFileW(fresh.c_str());
    return "cannot put the program at " + shown(to) + ": " + win32_error(first);
}

std::string remove_file(const std::wstring &path) {
    if (!is_file(path) || DeleteFileW(path.c_str())) return "";
    const DWORD e = GetLastError();
    const std::wstring aside = path + L".old";
    if (MoveFileExW(path.c_str(), aside.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        MoveFileExW(aside.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
        return "";
    }
    return "cannot delete " + shown(path) + ": " + win32_error(e);
}

} // namespace lumenbrook_setup

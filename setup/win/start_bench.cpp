#include <winsock2.h>
#include <windows.h>

#include "start_bench.h"

#include <cstring>
#include <vector>

#include "child_process.h"
#include "data_home.h"
#include "event_format.h"
#include "sha256.h"
#include "file_steps.h"

namespace lumenbrook_setup {

namespace {

constexpr DWORD exit_wait_ms = 5000; // after the event: the hook ends at once

bool starts_with_name(const wchar_t *entry, const std::wstring &name) {
    const size_t n = name.size();
    return CompareStringOrdinal(entry, static_cast<int>(std::min(wcslen(entry), n)), name.c_str(),
                                static_cast<int>(n), TRUE) == CSTR_EQUAL;
}

// This process's environment with the event URL and the data home of the test start.
std::wstring child_environment(unsigned short port, const std::wstring &home) {
    const std::wstring url_is = widen(lumenbrook_hook::event_url_variable) + L"=",
                       home_is = widen(lumenbrook_hook::home_variable) + L"=";
    std::wstring block;
    if (wchar_t *env = GetEnvironmentStringsW()) {
        for (const wchar_t *e = env; *e; e += wcslen(e) + 1)
            if (!starts_with_name(e, url_is) && !starts_with_name(e, home_is))
                block.append(e).push_back(L'\0');
        FreeEnvironmentStringsW(env);
    }
    char url[lumenbrook_hook::event_url_capacity];
    lumenbrook_hook::format_event_url(url, port);
    block.append(url_is + widen(url)).push_back(L'\0');
    block.append(home_is + home).push_back(L'\0');
    block.push_back(L'\0');
    return block;
}

std::wstring system_cmd() {
    wchar_t dir[MAX_PATH];
    const UINT n = GetSystemDirectoryW(dir, MAX_PATH);
    return (n > 0 && n < MAX_PATH ? std::wstring(dir, n) : std::wstring(L"C:\\Windows\\System32")) +
           L"\\cmd.exe";
}

bool readable_within(SOCKET s, DWORD ms) {
    fd_set r;
    FD_ZERO(&r);
    FD_SET(s, &r);
    timeval t{static_cast<long>(ms / 1000), static_cast<long>((ms % 1000) * 1000)};
    return select(0, &r, nullptr, nullptr, &t) > 0;
}

DWORD left_of(ULONGLONG deadline) {
    const ULONGLONG now = GetTickCount64();
    return now >= deadline ? 0 : static_cast<DWORD>(deadline - now);
}

// One HTTP request from `s`: its head and the body its Content-Length gives, or what came
// before the peer closed or the deadline passed. Answered with 204 and closed.
std::string take_request(SOCKET s, ULONGLONG deadline) {
    std::string got;
    for (;;) {
        const size_t head_end = got.find("\r\n\r\n");
        if (head_end != std::string::npos) {
            size_t length = 0;
            const size_t at = got.find("Content-Length:");
            if (at != std::string::npos && at < head_end)
                length = std::strtoul(got.c_str() + at + 15, nullptr, 10);
            if (got.size() >= head_end + 4 + length) break;
        }
        if (!readable_within(s, left_of(deadline))) break;
        char buf[2048];
        const int n = recv(s, buf, sizeof buf, 0);
        if (n <= 0) break;
        got.append(buf, static_cast<size_t>(n));
    }
    static constexpr char answer[] = "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n";
    send(s, answer, static_cast<int>(sizeof answer - 1), 0);
    closesocket(s);
    return got;
}

// Whether the program itself can be made into a process here (made suspended and ended at
// once, so none of its code runs): "" when it can, else the Windows error.
std::string direct_start_error(const std::string &program) {
    std::wstring line = widen(quoted_argument(program));
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(widen(program).c_str(), line.data(), nullptr, nullptr, FALSE,
                        CREATE_SUSPENDED | CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi))
        return start_error(GetLastError(), program);
    TerminateProcess(pi.hProcess, 1);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return "";
}

// The session hash the hook sends for `id` with the salt it made in `home` ("" without one).
std::string expected_hash(const std::wstring &home, const std::string &id) {
    settings_file f;
    const std::wstring salt_path = home + L"\\" + widen(lumenbrook_hook::salt_file_name);
    if (!read_settings(salt_path, f).empty() || !f.exists || f.bytes.empty()) return "";
    unsigned char salt[lumenbrook_hook::salt_capacity] = {};
    const size_t n = std::min(f.bytes.size(), sizeof salt);
    std::memcpy(salt, f.bytes.data(), n);
    char out[lumenbrook_hook::session_hash_size];
    lumenbrook_hook::hash_session(salt, n, id.c_str(), out);
    return out;
}

void remove_folder(const std::wstring &dir) {
    WIN32_FIND_DATAW found;
    HANDLE h = FindFirstFileW((dir + L"\\*").c_str(), &found);
    if (h != INVALID_HANDLE_VALUE) {
        do
            if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
                DeleteFileW((dir + L"\\" + found.cFileName).c_str());
        while (FindNextFileW(h, &found));
        FindClose(h);
    }
    RemoveDirectoryW(dir.c_str());
}

} // namespace

struct start_bench::parts {
    bool wsa = false;
    SOCKET listener = INVALID_SOCKET;
    unsigned short port = 0;
    std::wstring home;
};

start_bench::start_bench() : p_(std::make_unique<parts>()) {
    WSADATA wsa;
    if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0) {
        error_ = "Winsock does not start";
        return;
    }
    p_->wsa = true;
    p_->listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int size = sizeof at;
    if (p_->listener == INVALID_SOCKET ||
        !SetHandleInformation(reinterpret_cast<HANDLE>(p_->listener), HANDLE_FLAG_INHERIT, 0) ||
        bind(p_->listener, reinterpret_cast<sockaddr *>(&at), sizeof at) != 0 ||
        listen(p_->listener, 8) != 0 ||
        getsockname(p_->listener, reinterpret_cast<sockaddr *>(&at), &size) != 0) {
        error_ = "no private listener on 127.0.0.1: " + win32_error(WSAGetLastError());
        return;
    }
    p_->port = ntohs(at.sin_port);
    wchar_t temp[MAX_PATH + 1];
    const DWORD n = GetTempPathW(MAX_PATH + 1, temp);
    if (n == 0 || n > MAX_PATH) {
        error_ = "no temporary folder for the test data home";
        return;
    }
    p_->home = std::wstring(temp, n) + L"lumenbrook-status-" +
               std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(GetTickCount64());
    if (!CreateDirectoryW(p_->home.c_str(), nullptr)) {
        error_ = "cannot make " + shown(p_->home) + ": " + win32_error(GetLastError());
        p_->home.clear();
    }
}

start_bench::~start_bench() {
    if (p_->listener != INVALID_SOCKET) closesocket(p_->listener);
    if (p_->wsa) WSACleanup();
    if (!p_->home.empty()) remove_folder(p_->home);
}

start_seen start_bench::run(const start_plan &plan, const std::string &input,
                            const std::string &session_id) {
    start_seen seen;
    const std::wstring cmd = system_cmd();
    const std::wstring application = plan.through_shell ? cmd : widen(plan.program);
    const std::wstring line = widen(command_line(plan, narrow(cmd)));
    std::wstring environment = child_environment(p_->port, p_->home);

    {
        child_process child;
        seen.create_error =
            child.start(application, line, child_process::piped::input, environment.data());
        if (!seen.create_error.empty()) return seen;
        seen.created = true;
        DWORD written = 0;
        WriteFile(child.pipe(), input.data(), static_cast<DWORD>(input.size()), &written, nullptr);
        child.close_pipe();

        const ULONGLONG deadline = GetTickCount64() + start_wait_s * 1000ULL;
        for (;;) {
            const bool ended = child.ended_within(0);
            // Once the process has ended, a connection it made is already waiting to be taken.
            if (readable_within(p_->listener,
                                ended ? 200 : std::min<DWORD>(left_of(deadline), 100))) {
                SOCKET s = accept(p_->listener, nullptr, nullptr);
                if (s != INVALID_SOCKET) seen.request = take_request(s, deadline);
                break;
            }
            if (ended || left_of(deadline) == 0) break;
        }
        if (child.ended_within(seen.request.empty() ? 0 : exit_wait_ms))
            seen.exit = child.exit_code();
    } // the program and everything it started end here
    seen.session_hash = expected_hash(p_->home, session_id);
    if (seen.request.empty() && plan.through_shell)
        seen.direct_error = direct_start_error(plan.program);
    return seen;
}

} // namespace lumenbrook_setup

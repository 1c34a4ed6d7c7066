/*
 * Runs the program under test as a child process and observes it from outside: its exit, its
 * output and the requests it sends to a loopback listener. run_hook builds the command line and
 * environment, starts the child with pipes, and uses one writer and two reader threads so that no
 * full pipe can stall the run. The listener serves each connection on a thread of its own and
 * hands the recorded requests over in finish(), which has to come before they are checked.
 * Temporary directories, file helpers and links made through Linux under Wine support the layouts
 * of the cases. The expectations at the end recompute hash and request independently and compare
 * them with what arrived.
 */
#include "harness.h"

#include <bcrypt.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <time.h>

namespace hook_test {

namespace {

// Empty until set_hook_exe_name has run, so that call must come before the first run_hook.
std::wstring &hook_path() {
    static std::wstring path;
    return path;
}

// Child processes inherit every inheritable handle that exists at the moment they are made, so
// the pipes of one run are made and handed over under this lock, never seen by another child.
std::mutex spawn_mutex;

// Environment names ignore case on Windows, so "Path" and "PATH" must be one key; otherwise
// erasing or overriding a variable would miss another spelling. The result is compared with
// CSTR_LESS_THAN because "equal" and "greater" are nonzero too.
struct less_ci {
    bool operator()(const std::wstring &a, const std::wstring &b) const {
        return CompareStringOrdinal(a.c_str(), int(a.size()), b.c_str(), int(b.size()), TRUE) ==
               CSTR_LESS_THAN;
    }
};

// The test's own environment without the variables the program reads, then the case's own.
std::wstring environment_block(const std::map<std::wstring, std::optional<std::wstring>> &env) {
    // The map also keeps the block sorted by name without regard to case, the order Windows
    // documents for an environment block.
    std::map<std::wstring, std::wstring, less_ci> vars;
    wchar_t *block = GetEnvironmentStringsW();
    for (const wchar_t *p = block; *p != L'\0'; p += wcslen(p) + 1) {
        const std::wstring entry = p;
        const size_t eq = entry.find(L'=', 1); // "=C:=C:\..." entries begin with '='
        if (eq != std::wstring::npos) vars[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    FreeEnvironmentStringsW(block);
    for (const wchar_t *name : {L"USERPROFILE", L"LUMENBROOK_HOME", L"LUMENBROOK_EVENT_URL"})
        vars.erase(name);
    // Applied after the erasures, so a case can set one of the three variables again; nullopt also
    // removes other variables inherited from the test.
    for (const auto &[name, value] : env) {
        if (value)
            vars[name] = *value;
        else
            vars.erase(name);
    }
    std::wstring out;
    for (const auto &[name, value] : vars) {
        out += name + L"=" + value;
        out.push_back(L'\0');
    }
    // An empty string ends the block: each entry has its own NUL, and this one more marks the end
    // of the list.
    out.push_back(L'\0');
    return out;
}

// One argument quoted the way CommandLineToArgvW and the runtime split it again.
void append_arg(std::wstring &line, const std::wstring &arg) {
    if (!line.empty()) line += L' ';
    // An empty argument must take the quoted path and become "", or it would vanish from the
    // child's argument list.
    if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) {
        line += arg;
        return;
    }
    line += L'"';
    // Backslashes are held back until the next character is known, because they are special only
    // before a quote. In a\"b the single backslash becomes three, followed by the quote; in a\b c
    // it stays single.
    size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"')
            line.append(backslashes * 2 + 1, L'\\');
        else
            line.append(backslashes, L'\\');
        backslashes = 0;
        line += c;
    }
    line.append(backslashes * 2, L'\\');
    line += L'"';
}

// Serves pipes and files alike. On a pipe, ReadFile fails once the last write handle is closed; on
// a file, the end shows as a success with zero bytes.
void read_all(HANDLE h, bytes *out) {
    char buffer[65536];
    DWORD n = 0;
    while (ReadFile(h, buffer, sizeof buffer, &n, nullptr) && n > 0)
        out->append(buffer, n);
}

void start_winsock() {
    static std::once_flag once;
    std::call_once(once, [] {
        WSADATA wsa;
        WSAStartup(MAKEWORD(2, 2), &wsa);
    });
}

// Waits up to `wait` for the socket to become readable.
bool readable(SOCKET s, ms wait) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(s, &set);
    // Splits milliseconds into seconds and microseconds: 1500 ms becomes 1 s and 500000 us. A
    // timeout (0) and an error (-1) both count as not readable, while a connection closed by the
    // peer counts as readable, and recv then reports the close.
    timeval tv{long(wait.count() / 1000), long(wait.count() % 1000 * 1000)};
    return select(0, &set, nullptr, nullptr, &tv) == 1;
}

// A whole request: the headers and as many body bytes as Content-Length says.
bool request_complete(const bytes &r) {
    const size_t end = r.find("\r\n\r\n");
    if (end == bytes::npos) return false;
    const size_t at = r.find("Content-Length: ");
    // Without the header, or with the text found only in the body, the request counts as complete
    // at the end of its headers.
    if (at == bytes::npos || at > end) return true;
    // 16 is the length of "Content-Length: ". With the blank line found at offset 100 and a length
    // of 20, the request is complete at 100 + 4 + 20 = 124 bytes.
    const size_t length = std::strtoul(r.c_str() + at + 16, nullptr, 10);
    return r.size() >= end + 4 + length;
}

constexpr char answer[] = "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n";

} // namespace

const std::wstring &hook_exe() {
    return hook_path();
}

void set_hook_exe_name(const std::wstring &name) {
    wchar_t self[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring dir(self, n);
    dir.resize(dir.find_last_of(L"\\/") + 1);
    hook_path() = dir + name;
}

// The first call measures, the second converts. Empty input returns early because the API treats a
// length of 0 as an error, and the explicit length keeps a terminator out of the result.
std::wstring widen(const std::string &utf8) {
    if (utf8.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
    std::wstring w(size_t(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), w.data(), n);
    return w;
}

std::string narrow(const std::wstring &wide) {
    if (wide.empty()) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), nullptr, 0,
                                      nullptr, nullptr);
    std::string s(size_t(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), s.data(), n, nullptr, nullptr);
    return s;
}

// The child is made under spawn_mutex, then fed and drained by threads while this thread waits for
// its exit. The threads write separate fields of `r` and are joined before it is returned. A run
// that could not start comes back with started false and a failure already reported.
run_result run_hook(const run_plan &plan, ms bound) {
    run_result r;
    bytes input = plan.input;
    // Only lengthens: input of one MiB or more goes in as it is.
    if (plan.pad_to_one_mib && input.size() < one_mib) input.resize(one_mib, ' ');

    std::wstring line;
    append_arg(line, hook_exe());
    for (const std::wstring &a : plan.args)
        append_arg(line, a);
    std::wstring env = environment_block(plan.env);

    HANDLE in_r = nullptr, in_w = nullptr, out_r = nullptr, out_w = nullptr, err_r = nullptr,
           err_w = nullptr;
    PROCESS_INFORMATION pi{};
    std::chrono::steady_clock::time_point t0;
    {
        std::lock_guard<std::mutex> lock(spawn_mutex);
        SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
        if (!plan.stdin_file.empty()) {
            if (!write_file(plan.stdin_file, input)) {
                ADD_FAILURE() << "cannot write " << narrow(plan.stdin_file);
                return r;
            }
            in_r = CreateFileW(plan.stdin_file.c_str(), GENERIC_READ, FILE_SHARE_READ, &sa,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
            input.clear(); // nothing to write: the file is the input
        } else if (!CreatePipe(&in_r, &in_w, &sa, 0)) {
            // CreateFileW reports failure with this value, so a failed pipe is given the same one
            // and a single check below covers both.
            in_r = INVALID_HANDLE_VALUE;
        }
        if (in_r == INVALID_HANDLE_VALUE || !CreatePipe(&out_r, &out_w, &sa, 0) ||
            !CreatePipe(&err_r, &err_w, &sa, 0)) {
            ADD_FAILURE() << "cannot make the child's standard handles: " << GetLastError();
            return r;
        }
        // The parent's ends must not reach the child. A child holding the write end of its own
        // stdin would never see end of file there, even after the writer closed its handle.
        if (in_w != nullptr) SetHandleInformation(in_w, HANDLE_FLAG_INHERIT, 0);
        SetHandleInformation(out_r, HANDLE_FLAG_INHERIT, 0);
        SetHandleInformation(err_r, HANDLE_FLAG_INHERIT, 0);
        STARTUPINFOW si{};
        si.cb = sizeof si;
        // With the flag off, the three handles in `si` are ignored by CreateProcessW.
        si.dwFlags = plan.no_std_handles ? 0 : STARTF_USESTDHANDLES;
        si.hStdInput = in_r;
        si.hStdOutput = out_w;
        si.hStdError = err_w;
        // Wine now and then refuses to make a process at all (ERROR_INTERNAL_ERROR) on a busy
        // machine; that is no run of the program, so the start is tried again.
        DWORD error = 0;
        for (int attempt = 0; attempt < 3 && !r.started; ++attempt) {
            if (attempt > 0) Sleep(200);
            // Taken again for each attempt, so neither the clock window nor `elapsed` includes a
            // failed start and its 200 ms pause.
            r.clock_before = _time64(nullptr);
            t0 = std::chrono::steady_clock::now();
            // CreateProcessW may write into the command line, hence the mutable buffer.
            // Inheritance has to be on for the pipe ends to reach the child, and the Unicode flag
            // tells it that the block holds wide characters.
            r.started = CreateProcessW(hook_exe().c_str(), line.data(), nullptr, nullptr, TRUE,
                                       CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW, env.data(),
                                       nullptr, &si, &pi) != 0;
            error = GetLastError();
            if (error != ERROR_INTERNAL_ERROR) break;
        }
        // Closed while the lock is still held, so no other child inherits them. Were the parent to
        // keep them, the readers would not see the end of the output, and the writer would not get
        // an error when the child exits without reading.
        CloseHandle(in_r);
        CloseHandle(out_w);
        CloseHandle(err_w);
        if (!r.started) {
            ADD_FAILURE() << "CreateProcessW failed: " << error;
            if (in_w != nullptr) CloseHandle(in_w);
            CloseHandle(out_r);
            CloseHandle(err_r);
            return r;
        }
    }

    // Signalled once the child is gone. As a manual-reset event it stays set, so a writer that
    // begins to wait afterwards returns at once.
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // Runs beside the readers because a child may block on a full stdout while its stdin is still
    // being filled. If the child exits early, WriteFile fails, which ends the loop and records the
    // error.
    std::thread writer([&] {
        size_t at = 0;
        while (at < input.size()) {
            DWORD n = 0;
            const DWORD chunk = DWORD(std::min<size_t>(65536, input.size() - at));
            if (!WriteFile(in_w, input.data() + at, chunk, &n, nullptr)) {
                r.stdin_error = GetLastError();
                break;
            }
            at += n;
        }
        // With a file as stdin the loop has nothing to do, so the plan's own input size is
        // reported, the same figure stdin_size gives.
        r.stdin_written = plan.stdin_file.empty() ? at : plan.input.size();
        r.writer_finished = r.stdin_error == 0;
        // No pipe was made for a file, so there is nothing to hold open or close.
        if (in_w == nullptr) return;
        if (plan.end == stdin_end::close_late)
            WaitForSingleObject(release, DWORD(plan.close_after.count()));
        else if (plan.end == stdin_end::hold_open)
            WaitForSingleObject(release, INFINITE);
        CloseHandle(in_w);
    });
    std::thread out_reader(read_all, out_r, &r.out);
    std::thread err_reader(read_all, err_r, &r.err);

    if (WaitForSingleObject(pi.hProcess, DWORD(bound.count())) == WAIT_TIMEOUT) {
        r.timed_out = true;
        TerminateProcess(pi.hProcess, 99);
        // TerminateProcess only starts the termination; after this wait the exit code is final.
        WaitForSingleObject(pi.hProcess, INFINITE);
    }
    r.elapsed = std::chrono::duration_cast<ms>(std::chrono::steady_clock::now() - t0);
    r.clock_after = _time64(nullptr);
    GetExitCodeProcess(pi.hProcess, &r.exit_code);
    // Must come before the join: a writer with hold_open waits on this event without limit, and
    // one with close_late is cut short by it.
    SetEvent(release);
    writer.join();
    out_reader.join();
    err_reader.join();
    CloseHandle(release);
    CloseHandle(out_r);
    CloseHandle(err_r);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return r;
}

std::vector<run_result> run_hooks_together(const std::vector<run_plan> &plans, ms bound) {
    // Sized before the threads start, so each one fills its own element and the vector does not
    // move under them.
    std::vector<run_result> results(plans.size());
    std::vector<std::thread> threads;
    std::atomic<size_t> ready{0};
    for (size_t i = 0; i < plans.size(); ++i)
        threads.emplace_back([&, i] {
            // Every thread spins until the last has arrived, then all enter run_hook. The starts
            // still pass one by one through spawn_mutex; the runs themselves overlap.
            ++ready;
            while (ready.load() < plans.size())
                std::this_thread::yield();
            results[i] = run_hook(plans[i], bound);
        });
    for (std::thread &t : threads)
        t.join();
    return results;
}

// A killed run fails here more than once, by its timed_out flag and its nonzero exit code.
void expect_quiet_exit(const run_result &r, size_t stdin_size) {
    ASSERT_TRUE(r.started);
    EXPECT_FALSE(r.timed_out) << "still running after " << r.elapsed.count() << " ms";
    EXPECT_EQ(r.exit_code, 0u);
    EXPECT_EQ(r.out.size(), 0u) << "stdout: " << r.out;
    EXPECT_EQ(r.err.size(), 0u) << "stderr: " << r.err;
    EXPECT_TRUE(r.writer_finished)
        << "stdin writer error " << r.stdin_error << " after " << r.stdin_written << " bytes";
    EXPECT_EQ(r.stdin_written, stdin_size);
}

// ---- listener -------------------------------------------------------------------------------

listener::listener(server_mode mode) : listener(mode, 0) {}

// Port 0 lets the system choose a free port, which getsockname then reads back into `a`. On
// failure the socket is reset to INVALID_SOCKET, which finish() recognises.
listener::listener(server_mode mode, uint16_t port) : mode_(mode) {
    start_winsock();
    sock_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (sock_ == INVALID_SOCKET) return;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int size = sizeof a;
    // In refuse mode the socket is bound but not listening: the port stays taken while connection
    // attempts to it are refused.
    if (bind(sock_, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 ||
        getsockname(sock_, reinterpret_cast<sockaddr *>(&a), &size) != 0 ||
        (mode != server_mode::refuse && listen(sock_, 64) != 0)) {
        closesocket(sock_);
        sock_ = INVALID_SOCKET;
        return;
    }
    port_ = ntohs(a.sin_port);
    // With never_accept, clients can still connect into the backlog, but nobody serves them until
    // finish() collects them. The thread starts last, when the port and socket are in place.
    if (mode != server_mode::refuse && mode != server_mode::never_accept)
        thread_ = std::thread(&listener::serve, this);
}

listener::~listener() {
    finish();
}

std::wstring listener::url() const {
    return L"http://127.0.0.1:" + std::to_wstring(port_) + L"/event";
}

void listener::serve() {
    while (!stop_) {
        // The short wait lets the loop notice stop_ within about 10 ms when no client comes.
        if (!readable(sock_, ms(10))) continue;
        const SOCKET c = accept(sock_, nullptr, nullptr);
        if (c == INVALID_SOCKET) continue;
        // Held across both additions, so a new handler cannot store its result before its entry
        // and thread are in place. Handlers get an index because a growing conns_ may move its
        // elements.
        std::lock_guard<std::mutex> lock(mutex_);
        conns_.emplace_back();
        handlers_.emplace_back(&listener::handle, this, c, conns_.size() - 1);
    }
}

// Reads the request, behaves as mode_ says, and stores the result last. The mode is acted on even
// after an incomplete request, when the peer closed, the listener stopped or 20 seconds went by.
void listener::handle(SOCKET c, size_t index) {
    bytes request;
    bool closed = false;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    char buffer[4096];
    while (!request_complete(request) && !stop_ && std::chrono::steady_clock::now() < give_up) {
        if (!readable(c, ms(10))) continue;
        const int n = recv(c, buffer, sizeof buffer, 0);
        if (n <= 0) {
            closed = true;
            break;
        }
        request.append(buffer, size_t(n));
    }
    auto wait_for_close = [&] {
        // Bytes that arrive here are dropped; only a close, an error or stop_ ends the wait.
        while (!closed && !stop_) {
            if (!readable(c, ms(10))) continue;
            if (recv(c, buffer, sizeof buffer, 0) <= 0) closed = true;
        }
    };
    switch (mode_) {
    case server_mode::answer_and_close:
        // One less than the array size, to leave out the terminating NUL.
        send(c, answer, int(sizeof answer - 1), 0);
        break;
    case server_mode::never_answer:
        wait_for_close();
        break;
    case server_mode::answer_never_close:
        send(c, answer, int(sizeof answer - 1), 0);
        wait_for_close();
        break;
    case server_mode::trickle: {
        const bytes lines = "HTTP/1.1 200 OK\r\nX-Slow: .";
        // After the prepared text it sends dots for as long as the client stays, so the X-Slow
        // header does not end and the response is never complete. The 5 ms wait sets the pace and
        // also notices the client closing.
        for (size_t i = 0; !closed && !stop_; ++i) {
            const char b = i < lines.size() ? lines[i] : '.';
            if (send(c, &b, 1, 0) != 1) break;
            if (readable(c, ms(5)) && recv(c, buffer, sizeof buffer, 0) <= 0) closed = true;
        }
        break;
    }
    case server_mode::never_accept:
    case server_mode::refuse:
        break;
    }
    closesocket(c);
    std::lock_guard<std::mutex> lock(mutex_);
    conns_[index].request = request;
    conns_[index].client_closed = closed;
}

// Takes every connection still waiting in the backlog and reads what it brought.
void listener::accept_pending(bool) {
    // Stops once 50 ms pass with no further connection. Each client gets up to 500 ms for every
    // next piece of its request and is closed without an answer.
    while (readable(sock_, ms(50))) {
        const SOCKET c = accept(sock_, nullptr, nullptr);
        if (c == INVALID_SOCKET) break;
        connection conn;
        char buffer[4096];
        while (!request_complete(conn.request) && readable(c, ms(500))) {
            const int n = recv(c, buffer, sizeof buffer, 0);
            if (n <= 0) {
                conn.client_closed = true;
                break;
            }
            conn.request.append(buffer, size_t(n));
        }
        closesocket(c);
        std::lock_guard<std::mutex> lock(mutex_);
        conns_.push_back(conn);
    }
}

// Later calls return the same list, so the destructor can follow an explicit finish().
std::vector<connection> listener::finish() {
    if (finished_) return conns_;
    finished_ = true;
    stop_ = true;
    // The accepting thread is joined first: after that handlers_ no longer grows and can be walked
    // without the lock.
    if (thread_.joinable()) thread_.join();
    for (std::thread &t : handlers_)
        t.join();
    if (sock_ != INVALID_SOCKET) {
        // Picks up clients that connected but were not accepted before the stop, and in
        // never_accept mode all of them. A refuse socket was not listening, so it has no backlog.
        if (mode_ != server_mode::refuse) accept_pending(true);
        closesocket(sock_);
        sock_ = INVALID_SOCKET;
    }
    return conns_;
}

// ---- files ----------------------------------------------------------------------------------

namespace {

void remove_linux_links_below(const std::wstring &root);

// Empties the directory depth first, since RemoveDirectoryW takes only empty ones. Directory links
// are not followed, so what they point to stays untouched.
void remove_tree(const std::wstring &path) {
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW((path + L"\\*").c_str(), &fd);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = fd.cFileName;
            if (name == L"." || name == L"..") continue;
            const std::wstring child = path + L"\\" + name;
            const bool dir = (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
            const bool link = (fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
            if (dir && !link) {
                remove_tree(child);
            } else if (dir) {
                RemoveDirectoryW(child.c_str()); // a link made on Windows: the link goes
            } else {
                // DeleteFileW refuses a read-only file, so the attribute is cleared first.
                SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
                DeleteFileW(child.c_str());
            }
        } while (FindNextFileW(h, &fd));
        // The search handle keeps the directory in use, so it is closed before the directory
        // itself is removed.
        FindClose(h);
    }
    RemoveDirectoryW(path.c_str());
}

} // namespace

temp_dir::temp_dir() {
    static std::atomic<unsigned> counter{0};
    wchar_t base[MAX_PATH + 1];
    const DWORD n = GetTempPathW(MAX_PATH + 1, base);
    std::wstring root(base, n);
    if (!root.empty() && root.back() == L'\\') root.pop_back();
    // The process id separates test processes running at once, the counter separates directories
    // within one, and the tick part helps against leftovers of an earlier process with the same
    // id. Process 4242 at tick 12345678 gives lbhook-4242-0-45678 for its first directory.
    path_ = root + L"\\lbhook-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
            std::to_wstring(counter++) + L"-" + std::to_wstring(GetTickCount64() % 100000);
    if (!CreateDirectoryW(path_.c_str(), nullptr))
        ADD_FAILURE() << "cannot create " << narrow(path_);
}

temp_dir::~temp_dir() {
    // Must run before remove_tree, which would call RemoveDirectoryW on these links and, under
    // Wine, hit their targets.
    remove_linux_links_below(path_);
    remove_tree(path_);
}

bool make_dir(const std::wstring &path) {
    return CreateDirectoryW(path.c_str(), nullptr) != 0;
}

// Replaces an existing file, but does not create missing parent directories. A short write counts
// as failure.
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

// An empty file gives empty bytes, not nullopt. A directory cannot be opened with these flags and
// gives nullopt, just like a missing file.
std::optional<bytes> read_whole_file(const std::wstring &path) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return std::nullopt;
    bytes out;
    read_all(h, &out);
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
// Holds the links' Windows paths; unix_path translates them again when they are removed.
std::vector<std::wstring> linux_links;

using unix_name_fn = char *(CDECL *)(const wchar_t *);

unix_name_fn wine_unix_name() {
    // Wine's kernel32 exports this function and Windows has none, so a null result also tells the
    // two apart.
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
    // Wine maps Z: to the Linux root by default, so /bin/ln is started as Z:/bin/ln, while the
    // command line keeps the plain Linux path.
    const std::wstring image = L"Z:" + program;
    if (!CreateProcessW(image.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &si, &pi))
        return false;
    if (pi.hThread != nullptr) CloseHandle(pi.hThread);
    if (pi.hProcess != nullptr) CloseHandle(pi.hProcess);
    // Polls for about 10 seconds at most, 1000 times 10 ms, and judges success by the effect on
    // `path`, not by an exit status.
    for (int i = 0; i < 1000; ++i) {
        if (done(path)) return true;
        Sleep(10);
    }
    return false;
}

std::string unix_path(const std::wstring &path) {
    const unix_name_fn unix_name = wine_unix_name();
    if (unix_name == nullptr) return {};
    char *name = unix_name(path.c_str());
    std::string out = name != nullptr ? name : "";
    // Wine allocates the name on the process heap, so it is freed there after the copy.
    HeapFree(GetProcessHeap(), 0, name);
    return out;
}

void remove_linux_links_below(const std::wstring &root) {
    std::lock_guard<std::mutex> lock(links_mutex);
    for (auto it = linux_links.begin(); it != linux_links.end();) {
        // Only links whose path begins with `root` are removed; those of other temporary
        // directories stay listed.
        if (it->rfind(root, 0) != 0) {
            ++it;
            continue;
        }
        run_linux(
            L"/bin/rm", {"-f", unix_path(*it)}, [](const std::wstring &p) { return !exists(p); },
            *it);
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
    // On Windows unix_path gives empty strings, so a refused symbolic link ends here with false.
    if (unix_target.empty() || unix_link.empty()) return false;
    {
        std::lock_guard<std::mutex> lock(links_mutex);
        // Listed before ln runs, so the link is cleaned up even if the polling gives up first. If
        // it was never made, rm -f has nothing to remove and the wait ends at once.
        linux_links.push_back(link);
    }
    return run_linux(L"/bin/ln", {"-s", unix_target, unix_link}, exists, link);
}

// A missing directory and an empty one both give an empty list. Sorting makes comparisons
// independent of the order the file system returns.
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

// ---- expectations ---------------------------------------------------------------------------

std::string expected_hash(const bytes &salt, const std::string &id) {
    BCRYPT_ALG_HANDLE alg = nullptr;
    BCRYPT_HASH_HANDLE hash = nullptr;
    unsigned char digest[32] = {};
    if (BCryptOpenAlgorithmProvider(&alg, BCRYPT_SHA256_ALGORITHM, nullptr, 0) != 0 ||
        BCryptCreateHash(alg, &hash, nullptr, 0, nullptr, 0, 0) != 0) {
        ADD_FAILURE() << "BCrypt SHA-256 unavailable";
        return {};
    }
    const bytes message = salt + id;
    // The cast is needed because the parameter is not const, although the message is only read.
    BCryptHashData(hash, reinterpret_cast<PUCHAR>(const_cast<char *>(message.data())),
                   ULONG(message.size()), 0);
    // The digest length must match the algorithm exactly: SHA-256 gives 32 bytes, the size of the
    // array.
    BCryptFinishHash(hash, digest, sizeof digest, 0);
    BCryptDestroyHash(hash);
    BCryptCloseAlgorithmProvider(alg, 0);
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < 8; ++i) {
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 15];
    }
    return out;
}

std::optional<posted_event> parse_request(const bytes &request, uint16_t port, std::string *why) {
    const size_t end = request.find("\r\n\r\n");
    if (end == bytes::npos) {
        *why = "no end of headers in: " + request;
        return std::nullopt;
    }
    // Everything after the blank line counts as body, so bytes sent beyond the event end up in it
    // and fail the match below.
    const bytes body = request.substr(end + 4);
    static const std::regex shape(R"re(\{"kind":"([a-z_]+)","source":"([a-z_]+)",)re"
                                  R"re("session_hash":"([0-9a-f]{16})","ts":(-?[0-9]+)\})re");
    std::smatch m;
    if (!std::regex_match(body, m, shape)) {
        *why = "body not of the event's form: " + body;
        return std::nullopt;
    }
    const bytes expected =
        "POST /event HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
        "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
        "\r\nConnection: close\r\n\r\n" + body;
    if (request != expected) {
        *why = "request bytes differ:\n" + request + "\nexpected:\n" + expected;
        return std::nullopt;
    }
    return posted_event{m[1], m[2], m[3], std::stoll(m[4])};
}

std::optional<posted_event> single_event(const std::vector<connection> &conns, uint16_t port,
                                         const run_result &run) {
    // No connection is reported as a failure too, so cases that expect silence check the
    // connection list themselves.
    if (conns.size() != 1) {
        ADD_FAILURE() << "expected one connection, got " << conns.size() << " (run took "
                      << run.elapsed.count() << " ms)";
        return std::nullopt;
    }
    std::string why;
    std::optional<posted_event> event = parse_request(conns[0].request, port, &why);
    if (!event) {
        ADD_FAILURE() << why << " (run took " << run.elapsed.count() << " ms)";
        return std::nullopt;
    }
    // A timestamp outside the window is reported, but the event is still returned, so the caller
    // can check its other fields.
    EXPECT_GE(event->ts, run.clock_before);
    EXPECT_LE(event->ts, run.clock_after);
    return event;
}

// Four backslashes in the source are two in the JSON and one in the path the program decodes.
bytes claude_input(const std::string &id, const std::string &event) {
    return "{\n"
           "  \"session_id\": \"" +
           id +
           "\",\n"
           "  \"transcript_path\": "
           "\"C:\\\\Users\\\\ana\\\\.claude\\\\projects\\\\C--work-demo\\\\" +
           id +
           ".jsonl\",\n"
           "  \"cwd\": \"C:\\\\work\\\\demo\",\n"
           "  \"permission_mode\": \"default\",\n"
           "  \"hook_event_name\": \"" +
           event +
           "\",\n"
           "  \"prompt\": \"Fix the failing test in src\\\\main.rs\"\n"
           "}\n";
}

bytes codex_input(const std::string &id, const std::string &event) {
    return "{\"session_id\":\"" + id +
           "\",\"transcript_path\":null,\"cwd\":\"C:\\\\work\\\\demo\",\"hook_event_name\":\"" +
           event + "\",\"model\":\"gpt-5-codex\"}";
}

std::map<std::wstring, std::optional<std::wstring>> env_for(const std::wstring &home,
                                                            const std::wstring &url) {
    return {{L"LUMENBROOK_HOME", home}, {L"LUMENBROOK_EVENT_URL", url}};
}

} // namespace hook_test

// lumenbrook_hook: relays one agent hook call to the Lumenbrook app as at most one event.
//
// Exit contract, on every path: nothing is written to stdout or stderr, stdin is read to its end
// (or the run is cut while still reading it, see stdin_limit_ms), and the exit status is 0.
// The network part never goes on past start + 200 ms.
#include <winsock2.h>
#include <windows.h>
#include <bcrypt.h>

#include <fcntl.h>
#include <io.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

#include "data_home.h"
#include "event_format.h"
#include "lumenbrook_hook.h"
#include "sha256.h"
#include "wipe.h"

namespace {

using namespace lumenbrook_hook;

constexpr uint64_t network_budget_ms = 200; // the deadline: start + 200 ms
// Agents have been seen to leave a hook's stdin open after writing the JSON; a run still
// reading stdin this long after its start ends at once (status 0) instead of hanging the agent.
constexpr uint64_t stdin_limit_ms = 1000;

constexpr size_t input_capacity = 4096;     // bytes of hook input examined
constexpr size_t id_capacity = 160;         // session id: at most 128 bytes + NUL
constexpr size_t wide_capacity = 1100;      // UTF-16 units for one path or value + NUL
constexpr size_t name_capacity = 64;        // variable names: at most 63 ASCII characters + NUL
constexpr size_t arg_capacity = 64;         // an argument in UTF-8; event names are <= 18 bytes
constexpr size_t salt_path_capacity = 1100; // 1023 + strlen("\\salt") + NUL always fits
static_assert(salt_path_capacity >= (home_capacity - 1) + 1 + sizeof salt_file_name);
constexpr size_t temp_path_capacity = 1200; // salt path + "." + 10 digits of a pid + NUL
constexpr size_t fresh_salt_size = 32;      // a salt made by this program
constexpr size_t answer_piece = 512;        // the answer is read in pieces of this size
// Stdin is drained in pieces of 64 KiB: every read request is a round trip through the pipe,
// and under Wine 256 requests of 4 KiB for 1 MiB took up to ~0.5 s, against ~50 ms for 16 of
// 64 KiB, which keeps a large input well inside stdin_limit_ms.
constexpr size_t drain_piece = 65536;
constexpr size_t thread_stack_size = 65536; // the stdin watchdog needs next to nothing

// ---- the stdin bound ------------------------------------------------------------------------
// Main moves reading -> past_reading when stdin is at its end; the watchdog moves reading -> cut
// at start + stdin_limit_ms and then ends the process. Exactly one of the two moves happens, so
// a run is never cut after it has left stdin (the salt steps run only past_reading).
enum : LONG { reading = 0, past_reading = 1, cut = 2 };
LONG volatile stdin_state = reading;
uint64_t stdin_cut_at;       // tick time of the cut; written before the watchdog starts
HANDLE stdin_done = nullptr; // set once main has left stdin: the watchdog then ends at once
HANDLE watchdog = nullptr;   // the watchdog thread, joined as the run ends

DWORD WINAPI watch_stdin(void *) {
    for (uint64_t now = GetTickCount64(); now < stdin_cut_at; now = GetTickCount64())
        if (WaitForSingleObject(stdin_done, static_cast<DWORD>(stdin_cut_at - now)) ==
            WAIT_OBJECT_0)
            return 0;
    if (InterlockedCompareExchange(&stdin_state, cut, reading) == reading)
        TerminateProcess(GetCurrentProcess(), 0); // nothing is open but the inherited stdin
    return 0;
}

// When the watchdog cannot be started the run simply has no bound on reading.
void start_stdin_watch(uint64_t start) {
    stdin_cut_at = start + stdin_limit_ms;
    stdin_done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (stdin_done == nullptr) return;
    watchdog = CreateThread(nullptr, thread_stack_size, watch_stdin, nullptr,
                            STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
}

// Called once stdin is at its end. When the watchdog has cut the run already it is ending the
// process this very moment: go no further. Otherwise the watchdog is woken, and ends at once.
void finish_reading() {
    if (InterlockedCompareExchange(&stdin_state, past_reading, reading) != reading)
        TerminateProcess(GetCurrentProcess(), 0);
    if (stdin_done != nullptr) SetEvent(stdin_done);
}

// Joins the woken watchdog as the run ends, after the network part, so that the process never
// exits while its second thread is still starting up (Wine then reports a client error).
void end_stdin_watch() {
    if (watchdog != nullptr) {
        WaitForSingleObject(watchdog, INFINITE);
        CloseHandle(watchdog);
    }
    if (stdin_done != nullptr) CloseHandle(stdin_done);
}

// ---- text and files -------------------------------------------------------------------------

// W(text): the UTF-16 ("wide") form of a UTF-8 text, in the caller's buffer, for a Win32 call;
// the empty string when it does not convert or fit (a Win32 file call then fails as for a
// missing file).
wchar_t *W(const char *text, wchar_t (&buffer)[wide_capacity]) {
    if (MultiByteToWideChar(CP_UTF8, 0, text, -1, buffer, int(wide_capacity)) == 0)
        buffer[0] = L'\0';
    return buffer;
}

// A variable's value as UTF-8 in `out`; "" when it is unset, empty or does not fit.
void env_utf8(const char *name, char *out, size_t capacity) {
    out[0] = '\0';
    wchar_t wide_name[name_capacity];
    if (MultiByteToWideChar(CP_UTF8, 0, name, -1, wide_name, int(name_capacity)) == 0) return;
    wchar_t value[wide_capacity];
    const DWORD n = GetEnvironmentVariableW(wide_name, value, DWORD(wide_capacity));
    if (n < 1 || n > wide_capacity - 1) return;
    if (WideCharToMultiByte(CP_UTF8, 0, value, -1, out, int(capacity), nullptr, nullptr) == 0)
        out[0] = '\0';
}

// The stream is unbuffered, so the runtime keeps no copy of the salt in a buffer of its own.
FILE *open_file(const char *path, const wchar_t *mode) {
    wchar_t wide[wide_capacity];
    FILE *f = _wfopen(W(path, wide), mode);
    if (f != nullptr) setvbuf(f, nullptr, _IONBF, 0);
    return f;
}

// The first up to 4096 bytes of a file; 0 for a missing, unreadable or empty file.
size_t read_file(const char *path, unsigned char (&buffer)[salt_capacity]) {
    FILE *f = open_file(path, L"rb");
    if (f == nullptr) return 0;
    const size_t n = fread(buffer, 1, sizeof buffer, f);
    fclose(f);
    return n;
}

// Reads stdin to its end (or a read error) and throws it away.
void drain_stdin() {
    unsigned char scratch[drain_piece];
    while (fread(scratch, 1, sizeof scratch, stdin) > 0) {
    }
    wipe(scratch, sizeof scratch); // it held hook input
}

// Fills the input buffer until it is full or stdin ends; gives the byte count.
size_t read_input(unsigned char (&input)[input_capacity]) {
    size_t length = 0;
    while (length < sizeof input) {
        const size_t n = fread(input + length, 1, sizeof input - length, stdin);
        if (n == 0) break;
        length += n;
    }
    return length;
}

// An argument as UTF-8; "" when it does not convert or fit (it then names no event).
const char *arg_utf8(const wchar_t *arg, char (&out)[arg_capacity]) {
    if (WideCharToMultiByte(CP_UTF8, 0, arg, -1, out, int(arg_capacity), nullptr, nullptr) == 0)
        out[0] = '\0';
    return out;
}

// ---- data home and salt ---------------------------------------------------------------------

static_assert(attributes_missing == INVALID_FILE_ATTRIBUTES &&
              attribute_directory == FILE_ATTRIBUTE_DIRECTORY &&
              attribute_reparse_point == FILE_ATTRIBUTE_REPARSE_POINT);

uint32_t path_attributes(const char *path, void *) {
    wchar_t wide[wide_capacity];
    return GetFileAttributesW(W(path, wide));
}

// The data home by the shared rule (data_home.h); false when there is none.
[[nodiscard]] bool data_home(char (&home)[home_capacity]) {
    char home_value[home_capacity];
    char profile[home_capacity];
    env_utf8(home_variable, home_value, sizeof home_value);
    env_utf8("USERPROFILE", profile, sizeof profile);
    return data_home_of(home_value, profile, path_attributes, nullptr, home) ==
           data_home_outcome::found;
}

// `size` bytes from the system's generator, BCryptGenRandom. bcrypt.dll is loaded here, from
// the system folder only, and not imported: a usual run reads an existing salt and never needs
// it, and loading it at every start cost about a tenth of a do-nothing program's run.
[[nodiscard]] bool random_bytes(unsigned char *out, ULONG size) {
    using gen_random = NTSTATUS(WINAPI *)(BCRYPT_ALG_HANDLE, PUCHAR, ULONG, ULONG);
    const HMODULE bcrypt = LoadLibraryExW(L"bcrypt.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (bcrypt == nullptr) return false;
    const auto generate = reinterpret_cast<gen_random>(
        reinterpret_cast<void *>(GetProcAddress(bcrypt, "BCryptGenRandom")));
    const bool made =
        generate != nullptr && generate(nullptr, out, size, BCRYPT_USE_SYSTEM_PREFERRED_RNG) == 0;
    FreeLibrary(bcrypt);
    return made;
}

// Makes the salt file whole: 32 random bytes into a temporary file named after this process,
// renamed without replacement, so the first run to rename wins and the others delete theirs.
void create_salt(const char *home, const char *salt_path) {
    wchar_t wide[wide_capacity];
    if (!CreateDirectoryW(W(home, wide), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) return;
    unsigned char fresh[fresh_salt_size];
    if (!random_bytes(fresh, sizeof fresh)) {
        wipe(fresh, sizeof fresh);
        return;
    }
    char temp_path[temp_path_capacity];
    snprintf(temp_path, sizeof temp_path, "%s.%lu", salt_path,
             static_cast<unsigned long>(GetCurrentProcessId()));
    FILE *f = open_file(temp_path, L"wb");
    if (f == nullptr) {
        wipe(fresh, sizeof fresh);
        return;
    }
    const size_t written = fwrite(fresh, 1, sizeof fresh, f);
    const int closed = fclose(f);
    wipe(fresh, sizeof fresh);
    wchar_t wide_target[wide_capacity];
    if (written == sizeof fresh && closed == 0) {
        if (!MoveFileExW(W(temp_path, wide), W(salt_path, wide_target), 0))
            DeleteFileW(W(temp_path, wide));
    } else {
        DeleteFileW(W(temp_path, wide));
    }
}

// The salt: what the salt file holds (created when missing or empty); 0 when there is none.
[[nodiscard]] size_t load_salt(const char *home, unsigned char (&salt)[salt_capacity]) {
    char salt_path[salt_path_capacity];
    snprintf(salt_path, sizeof salt_path, "%s\\%s", home, salt_file_name);
    const size_t n = read_file(salt_path, salt);
    if (n > 0) return n;
    create_salt(home, salt_path);
    return read_file(salt_path, salt);
}

// ---- delivery -------------------------------------------------------------------------------

// The port of LUMENBROOK_EVENT_URL (256 bytes or more count as unset), 0 when delivery is off.
[[nodiscard]] uint16_t event_port() {
    char url[event_url_capacity];
    env_utf8(event_url_variable, url, sizeof url);
    return event_port_of(url);
}

[[nodiscard]] int64_t time_left(uint64_t deadline) {
    return static_cast<int64_t>(deadline - GetTickCount64());
}

constexpr int for_writing = 1;
constexpr int for_reading = 0;

// 1 when the socket is ready to write (`write` nonzero) or to read within `left` ms, else 0.
[[nodiscard]] int wait_sock(SOCKET s, int write, int64_t left) {
    if (left <= 0) return 0;
    WSAPOLLFD p{};
    p.fd = s;
    p.events = write ? POLLWRNORM : POLLRDNORM;
    if (WSAPoll(&p, 1, left > INT32_MAX ? INT32_MAX : INT(left)) <= 0) return 0;
    if ((p.revents & (POLLERR | POLLNVAL)) != 0) return 0;
    if (!write) return 1; // POLLHUP alone counts: the next recv sees the end of the stream
    return (p.revents & POLLWRNORM) != 0 ? 1 : 0;
}

// Connects the non-blocking socket to 127.0.0.1:`port`, waiting no longer than the deadline.
[[nodiscard]] bool connect_within(SOCKET s, uint16_t port, uint64_t deadline) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(s, reinterpret_cast<const sockaddr *>(&to), sizeof to) != 0 &&
        !wait_sock(s, for_writing, time_left(deadline)))
        return false;
    int error = 0;
    int error_size = sizeof error;
    const int asked =
        getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char *>(&error), &error_size);
    return asked == 0 && error == 0;
}

// Sends all `length` bytes before the deadline; false when the deadline or an error came first.
[[nodiscard]] bool send_all_within(SOCKET s, const char *data, int length, uint64_t deadline) {
    for (int sent = 0; sent < length;) {
        if (time_left(deadline) <= 0) return false;
        const int n = send(s, data + sent, length - sent, 0);
        if (n > 0) {
            sent += n;
            continue;
        }
        if (!wait_sock(s, for_writing, time_left(deadline))) return false;
    }
    return true;
}

// Reads the answer (never looked at) until the server closes or the deadline passes.
void drop_answer_within(SOCKET s, uint64_t deadline) {
    char scratch[answer_piece];
    while (wait_sock(s, for_reading, time_left(deadline)))
        if (recv(s, scratch, sizeof scratch, 0) <= 0) break;
}

void post_event(const char *kind, const char *source, const char *session_hash, uint16_t port,
                uint64_t deadline) {
    char body[body_capacity];
    if (format_body(body, kind, source, session_hash, _time64(nullptr)) < 0) return;
    char request[request_capacity];
    const int length = format_request(request, port, body);
    if (length < 0) return;
    WSADATA wsa;
    if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0) return;
    const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) return;
    // A blocking connect could wait past the deadline: without non-blocking mode, no connect.
    u_long non_blocking = 1;
    if (ioctlsocket(s, FIONBIO, &non_blocking) == 0 && connect_within(s, port, deadline) &&
        send_all_within(s, request, length, deadline))
        drop_answer_within(s, deadline);
    closesocket(s);
}

// ---- the stages of a run --------------------------------------------------------------------

// The event the first one or two arguments name; false when they name none.
[[nodiscard]] bool event_from_args(int argc, wchar_t **argv, event_choice *event) {
    char first[arg_capacity];
    char second[arg_capacity];
    const char *args[2] = {argc > 1 ? arg_utf8(argv[1], first) : "",
                           argc > 2 ? arg_utf8(argv[2], second) : ""};
    const size_t count = argc > 2 ? 2 : size_t(argc > 1 ? 1 : 0);
    return choose_event(count, args, event);
}

// Stdin as raw bytes with no runtime copy of the hook input.
void read_stdin_raw() {
    const int fd = _fileno(stdin);
    if (fd >= 0) _setmode(fd, _O_BINARY);
    setvbuf(stdin, nullptr, _IONBF, 0);
}

// Reads the rest of stdin and leaves it for good.
void leave_stdin() {
    drain_stdin();
    finish_reading();
}

// The session id of the hook input on stdin; stdin is left at its end either way.
[[nodiscard]] bool session_id_from_stdin(char (&id)[id_capacity]) {
    unsigned char input[input_capacity];
    const size_t length = read_input(input);
    const bool found =
        lb_find_session_id(reinterpret_cast<const char *>(input), length, id, sizeof id) != 0;
    wipe(input, sizeof input);
    leave_stdin();
    return found;
}

// The salt of the data home (made on the first run); 0 bytes when there is none.
[[nodiscard]] size_t salt_of_data_home(unsigned char (&salt)[salt_capacity]) {
    char home[home_capacity];
    if (!data_home(home)) return 0;
    return load_salt(home, salt);
}

// Hashes the session id with the salt and posts the event, the network part within the
// deadline. The salt is made even when delivery is off, so the hashes of later runs agree.
void deliver(const event_choice &event, const char *id, uint64_t deadline) {
    const uint16_t port = event_port(); // 0: delivery off
    unsigned char salt[salt_capacity];
    const size_t salt_length = salt_of_data_home(salt);
    if (salt_length == 0) {
        wipe(salt, sizeof salt);
        return;
    }
    char session_hash[session_hash_size];
    hash_session(salt, salt_length, id, session_hash); // wipes the salt
    if (port != 0) post_event(event.kind, event.source, session_hash, port, deadline);
}

// ---- the program's sequence -----------------------------------------------------------------

void run(int argc, wchar_t **argv) {
    const uint64_t start = GetTickCount64();
    start_stdin_watch(start);
    read_stdin_raw();
    event_choice event{};
    if (!event_from_args(argc, argv, &event)) {
        leave_stdin();
        return;
    }
    char id[id_capacity];
    if (session_id_from_stdin(id)) deliver(event, id, start + network_budget_ms);
    wipe(id, sizeof id);
}

} // namespace

int wmain(int argc, wchar_t **argv) {
    run(argc, argv);
    end_stdin_watch();
    return 0;
}

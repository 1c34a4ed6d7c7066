// The listener on 127.0.0.1 that stands in for the app's endpoint, in one of its modes.
#include "listener.h"

#include <chrono>
#include <cstdlib>

namespace hook_test {

namespace {

// Binds a loopback socket, serves it from one accepting thread plus a thread per connection, and
// hands back what each client sent. The constructor starts the accepting thread only in modes that
// accept, and each handler reads a request, acts out the mode, then stores its result. Handlers
// share the list of connections under one mutex, and a stop flag ends their short polling waits.
// Results are complete only after finishing, which joins the threads before it drains the backlog.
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
    timeval tv{long(wait.count() / 1000), long(wait.count() % 1000 * 1000)};
    // Winsock ignores the first argument. A waiting connection or a peer's close also counts as
    // readable, so a following recv may return 0.
    return select(0, &set, nullptr, nullptr, &tv) == 1;
}

// A whole request: the headers and as many body bytes as Content-Length says.
bool request_complete(const bytes &r) {
    // With the blank line at offset 100 and a length of 20, the request is whole at 100 + 4 + 20 =
    // 124 bytes. Without a length header before the blank line, the headers alone are enough. The
    // 16 skips the header's name, colon and space.
    const size_t end = r.find("\r\n\r\n");
    if (end == bytes::npos) return false;
    const size_t at = r.find("Content-Length: ");
    if (at == bytes::npos || at > end) return true;
    const size_t length = std::strtoul(r.c_str() + at + 16, nullptr, 10);
    return r.size() >= end + 4 + length;
}

constexpr char answer[] = "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n";

} // namespace

listener::listener(server_mode mode) : listener(mode, 0) {}

// Port 0 lets the system choose a free port, which getsockname then reads back for url(). On
// failure the socket stays invalid, so ok() is false and no thread starts.
listener::listener(server_mode mode, uint16_t port) : mode_(mode) {
    start_winsock();
    sock_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (sock_ == INVALID_SOCKET) return;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int size = sizeof a;
    if (bind(sock_, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 ||
        getsockname(sock_, reinterpret_cast<sockaddr *>(&a), &size) != 0 ||
        (mode != server_mode::refuse && listen(sock_, 64) != 0)) {
        closesocket(sock_);
        sock_ = INVALID_SOCKET;
        return;
    }
    port_ = ntohs(a.sin_port);
    // Without an accepting thread, never_accept still completes connections in the system's
    // backlog, where finish() collects them later.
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
        // The 10 ms wait bounds how long finish() waits for this loop to see stop_.
        if (!readable(sock_, ms(10))) continue;
        const SOCKET c = accept(sock_, nullptr, nullptr);
        if (c == INVALID_SOCKET) continue;
        std::lock_guard<std::mutex> lock(mutex_);
        // The entry is added before its handler starts, so a connection counts even if it sends
        // nothing. The handler gets an index because a growing vector may move its elements.
        conns_.emplace_back();
        handlers_.emplace_back(&listener::handle, this, c, conns_.size() - 1);
    }
}

void listener::handle(SOCKET c, size_t index) {
    bytes request;
    bool closed = false;
    // Bounds the wait for a request that never becomes complete; the mode is acted out all the
    // same.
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
        while (!closed && !stop_) {
            if (!readable(c, ms(10))) continue;
            if (recv(c, buffer, sizeof buffer, 0) <= 0) closed = true;
        }
    };
    switch (mode_) {
    case server_mode::answer_and_close:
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
        // Once the prepared text is used up, dots extend the X-Slow value, so the headers never
        // end. The 5 ms wait paces the bytes and also notices the client closing.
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
    // The system keeps bytes already received, so a request can be read here even after its client
    // has gone. Silence of 50 ms ends the search for connections, and 500 ms ends one request.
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

std::vector<connection> listener::finish() {
    if (finished_) return conns_;
    finished_ = true;
    stop_ = true;
    // The accepting thread goes first because it alone adds to handlers_; after that the loop
    // below sees a fixed list.
    if (thread_.joinable()) thread_.join();
    for (std::thread &t : handlers_)
        t.join();
    if (sock_ != INVALID_SOCKET) {
        if (mode_ != server_mode::refuse) accept_pending(true);
        closesocket(sock_);
        sock_ = INVALID_SOCKET;
    }
    return conns_;
}

} // namespace hook_test

// A real listener on 127.0.0.1 standing in for the app's endpoint: it records what each
// connection brought, and misbehaves on purpose in the modes the network-fault cases need.
#ifndef LUMENBROOK_TESTS_HOOK_LISTENER_H
#define LUMENBROOK_TESTS_HOOK_LISTENER_H

#include "basics.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace hook_test {

// What a listener does with each connection.
enum class server_mode {
    answer_and_close,   // read the request, answer, close at once
    never_answer,       // read, then wait for the client to go
    answer_never_close, // answer, then keep the connection open
    trickle,            // answer one byte at a time without end
    never_accept,       // listen, but leave connections in the backlog while the run lives
    refuse,             // bound but not listening: connections are refused
};

struct connection {
    bytes request; // what the client sent
    bool client_closed = false;
};

class listener {
  public:
    explicit listener(server_mode mode = server_mode::answer_and_close);
    // Tries to listen on a given port (false when it is taken).
    listener(server_mode mode, uint16_t port);
    ~listener();
    listener(const listener &) = delete;
    listener &operator=(const listener &) = delete;

    bool ok() const { return sock_ != INVALID_SOCKET; }
    uint16_t port() const { return port_; }
    std::wstring url() const; // http://127.0.0.1:<port>/event
    // Stops serving; counts and reads whatever is still waiting in the backlog.
    std::vector<connection> finish();

  private:
    void serve();
    void handle(SOCKET c, size_t index);
    void accept_pending(bool last);

    server_mode mode_;
    SOCKET sock_ = INVALID_SOCKET;
    uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::mutex mutex_;
    std::vector<connection> conns_;
    std::vector<std::thread> handlers_;
    bool finished_ = false;
};

} // namespace hook_test

#endif

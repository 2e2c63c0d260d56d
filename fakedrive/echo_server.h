#pragma once
// A raw HTTP listener that answers every request with the request line, the header lines
// and the body exactly as they arrived, so a client's bytes on the wire can be checked.
// "GET /raw/BYTES" is answered with BYTES, percent-decoded, as they are.

#include <atomic>
#include <thread>

namespace fakedrive {

class EchoServer {
public:
    EchoServer() = default;
    ~EchoServer() { stop(); }
    EchoServer(const EchoServer&) = delete;
    EchoServer& operator=(const EchoServer&) = delete;

    // Listens on 127.0.0.1 at a port the system chooses; returns it, or 0 on failure.
    int start();
    void stop();

private:
    void serve();

    int listen_fd_ = -1;
    std::atomic<bool> running_{false};
    std::thread thread_;
};

}  // namespace fakedrive

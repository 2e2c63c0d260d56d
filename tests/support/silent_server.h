#pragma once
// A server on loopback that accepts connections and never answers: a daemon or a service
// that hangs.

#include "support/loopback_listener.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace testing_support {

// Accepts connections on loopback and never answers, until it is destroyed.
class SilentServer {
public:
    SilentServer() {
        fd_ = listen_on_loopback(port_);
        if (fd_ < 0) return;
        thread_ = std::thread([this] {
            while (!stop_) {
                const int c = accept(fd_, nullptr, nullptr);
                if (c < 0) continue;
                ++accepted_;
                held_.push_back(c);  // read nothing, answer nothing
            }
        });
    }
    ~SilentServer() {
        stop_ = true;
        shutdown(fd_, SHUT_RDWR);
        if (thread_.joinable()) thread_.join();
        for (int c : held_) close(c);
        close(fd_);
    }
    int port() const { return port_; }
    // As an aria2 daemon's address.
    std::string address() const { return "http://127.0.0.1:" + std::to_string(port_) + "/jsonrpc"; }
    int accepted() const { return accepted_; }

private:
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> accepted_{0};
    std::vector<int> held_;
    std::thread thread_;
};

}  // namespace testing_support

#pragma once
// A loopback HTTP server inside the test whose every answer never ends: a status line,
// headers without a length, then the same piece of body again and again until the client
// hangs up. For the readers that must refuse an answer while it arrives.

#include "support/loopback_listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <string>
#include <thread>

namespace testing_support {

class EndlessServer {
public:
    // `head` is sent once after the headers, then `piece` forever.
    EndlessServer(std::string head, std::string piece) : head_(std::move(head)) {
        while (piece_.size() < 64 * 1024) piece_ += piece;  // whole pieces, a few writes a megabyte
        fd_ = listen_on_loopback(port_);
        if (fd_ < 0) return;
        thread_ = std::thread([this] { serve(); });
    }
    ~EndlessServer() {
        stop_ = true;
        ::shutdown(fd_, SHUT_RDWR);
        if (thread_.joinable()) thread_.join();
        ::close(fd_);
    }
    EndlessServer(const EndlessServer&) = delete;
    EndlessServer& operator=(const EndlessServer&) = delete;

    int port() const { return port_; }
    std::string url(const std::string& path = "/") const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
    std::size_t bytes_sent() const { return sent_; }

private:
    void serve() {
        while (!stop_) {
            const int client = ::accept(fd_, nullptr, nullptr);
            if (client < 0) return;
            // The request's head, roughly: enough that the client is sending no more.
            char buffer[4096];
            std::string request;
            while (request.find("\r\n\r\n") == std::string::npos) {
                const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
                if (n <= 0) break;
                request.append(buffer, static_cast<std::size_t>(n));
            }
            std::string out = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n" + head_;
            while (!stop_) {
                const ssize_t n = ::send(client, out.data(), out.size(), MSG_NOSIGNAL);
                if (n <= 0) break;  // the client hung up
                sent_ += static_cast<std::size_t>(n);
                out = out.substr(static_cast<std::size_t>(n));
                if (out.empty()) out = piece_;
            }
            ::close(client);
        }
    }

    std::string head_, piece_;
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<std::size_t> sent_{0};
    std::thread thread_;
};

// The process's peak resident memory so far, in bytes.
inline std::size_t peak_memory() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<std::size_t>(usage.ru_maxrss) * 1024;
}

// What a bound on memory must allow for: AddressSanitizer keeps freed blocks in quarantine
// and pads every block, so the same reading shows several times the resident memory.
inline std::size_t memory_bound(std::size_t plain) {
#if defined(__SANITIZE_ADDRESS__)
    return plain * 4;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return plain * 4;
#else
    return plain;
#endif
#else
    return plain;
#endif
}

}  // namespace testing_support

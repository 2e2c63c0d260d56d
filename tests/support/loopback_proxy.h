#pragma once
// A small HTTP proxy on loopback for tests: it forwards plain requests (absolute-form) and
// tunnels CONNECT, and it alone reaches the host names ending in ".proxied.test" (they
// lead to 127.0.0.1 at the port asked for). It keeps every request line it was sent.

#include "support/loopback_listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testing_support {

class LoopbackProxy {
public:
    LoopbackProxy() {
        listener_ = listen_on_loopback(port_);
        // Without a listener no thread is started and port() stays 0.
        if (listener_ < 0) return;
        acceptor_ = std::thread([this] { accept_loop(); });
    }
    ~LoopbackProxy() {
        stopping_ = true;
        ::shutdown(listener_, SHUT_RDWR);
        if (acceptor_.joinable()) acceptor_.join();
        ::close(listener_);
        for (std::thread& t : connections_) t.join();
    }
    LoopbackProxy(const LoopbackProxy&) = delete;
    LoopbackProxy& operator=(const LoopbackProxy&) = delete;

    int port() const { return port_; }
    std::string address() const { return "http://127.0.0.1:" + std::to_string(port_); }
    std::vector<std::string> request_lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }

private:
    void accept_loop() {
        while (!stopping_) {
            const int client = ::accept(listener_, nullptr, nullptr);
            if (client < 0) return;
            connections_.emplace_back([this, client] { serve(client); });
        }
    }

    static int connect_local(int port) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(static_cast<uint16_t>(port));
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            ::close(fd);
            return -1;
        }
        return fd;
    }

    static bool send_all(int fd, const std::string& data) {
        std::size_t sent = 0;
        while (sent < data.size()) {
            const ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return false;
            sent += static_cast<std::size_t>(n);
        }
        return true;
    }

    // "host:port" of an authority the proxy can reach, as a port on loopback; -1 otherwise.
    static int reachable_port(const std::string& authority) {
        // The last colon splits off the port: "a.proxied.test:8080" gives host a.proxied.test and
        // 8080; the suffix needs something before it, and a port that is not a number reads as 0,
        // refused by the port > 0 checks below.
        const std::size_t colon = authority.rfind(':');
        if (colon == std::string::npos) return -1;
        const std::string host = authority.substr(0, colon);
        const std::string suffix = ".proxied.test";
        const bool ours = host == "127.0.0.1" ||
                          (host.size() > suffix.size() && host.compare(host.size() - suffix.size(), suffix.size(), suffix) == 0);
        return ours ? std::atoi(authority.c_str() + colon + 1) : -1;
    }

    void serve(int client) {
        std::string head;
        char buffer[16384];
        // Reads until the blank line that ends the head; bytes past it land in head too and are
        // forwarded below.
        while (head.find("\r\n\r\n") == std::string::npos) {
            const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
            if (n <= 0) {
                ::close(client);
                return;
            }
            head.append(buffer, static_cast<std::size_t>(n));
        }
        const std::string line = head.substr(0, head.find("\r\n"));
        {
            std::lock_guard lock(mutex_);
            lines_.push_back(line);
        }
        const std::size_t sp1 = line.find(' '), sp2 = line.rfind(' ');
        const std::string verb = line.substr(0, sp1), target = line.substr(sp1 + 1, sp2 - sp1 - 1);
        int upstream = -1;
        std::string forward;
        if (verb == "CONNECT") {
            const int port = reachable_port(target);
            upstream = port > 0 ? connect_local(port) : -1;
            if (upstream >= 0) send_all(client, "HTTP/1.1 200 Connection established\r\n\r\n");
            // Whatever the client sent after the CONNECT head goes straight into the tunnel.
            forward = head.substr(head.find("\r\n\r\n") + 4);
        } else if (target.rfind("http://", 0) == 0) {
            const std::size_t path = target.find('/', 7);
            const int port = reachable_port(target.substr(7, path == std::string::npos ? std::string::npos : path - 7));
            upstream = port > 0 ? connect_local(port) : -1;
            // line.substr(sp2) keeps " HTTP/1.1", and head.substr(line.size()) keeps the line
            // break, the headers and any body already read.
            forward = verb + " " + (path == std::string::npos ? "/" : target.substr(path)) + line.substr(sp2) +
                      head.substr(line.size());
        }
        if (upstream < 0) {
            send_all(client, "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            ::close(client);
            return;
        }
        bool open = forward.empty() || send_all(upstream, forward);
        pollfd fds[2] = {{client, POLLIN, 0}, {upstream, POLLIN, 0}};
        while (open && !stopping_) {
            // The 200 ms timeout lets the loop see stopping_ even when neither side sends.
            if (::poll(fds, 2, 200) < 0) break;
            for (int i = 0; i < 2 && open; ++i) {
                if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
                const ssize_t n = ::recv(fds[i].fd, buffer, sizeof buffer, 0);
                // End of stream or an error on either side, or a failed send, ends the copying and
                // both sockets are closed.
                open = n > 0 && send_all(fds[1 - i].fd, std::string(buffer, static_cast<std::size_t>(n)));
            }
        }
        ::close(upstream);
        ::close(client);
    }

    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread acceptor_;
    std::vector<std::thread> connections_;  // touched by the acceptor only, joined after it
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

}  // namespace testing_support

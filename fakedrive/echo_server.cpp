/*
 * Serves raw TCP on the loopback address. start() binds a system-chosen port and runs serve() on a
 * thread, which accepts connections and hands each one to answer() on a detached thread of its
 * own. answer() reads one request (the head plus any body its Content-Length announces), then
 * either echoes it inside a 200 response or sends the bytes a /raw/ target spells, and closes.
 * running_ is the flag shared with serve(). stop() clears it, joins the accepting thread and
 * closes the listening socket, leaving answers in progress to finish on their own.
 */
#include "fakedrive/echo_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <string>

namespace fakedrive {
namespace {

// Looks only at lines that follow a CRLF, so the request line is never taken for a header. The
// name matches in any case and the first match wins. strtoull skips spaces after the colon, and no
// such header gives 0.
std::size_t content_length(const std::string& head) {
    std::size_t pos = 0;
    while ((pos = head.find("\r\n", pos)) != std::string::npos) {
        pos += 2;
        static constexpr char kName[] = "content-length:";
        bool match = head.size() - pos >= sizeof kName - 1;
        for (std::size_t i = 0; match && i < sizeof kName - 1; ++i) {
            match = std::tolower(static_cast<unsigned char>(head[pos + i])) == kName[i];
        }
        if (match) return std::strtoull(head.c_str() + pos + sizeof kName - 1, nullptr, 10);
    }
    return 0;
}

// A % not followed by two hex digits is kept as written; "a%0Ab" gives a, LF, b.
std::string percent_decoded(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

void answer(int fd) {
    std::string request;
    char buf[4096];
    std::size_t head_end = std::string::npos;
    std::size_t wanted = 0;
    while (true) {
        pollfd p{fd, POLLIN, 0};
        // Stops after 5 seconds without data, on close or error, once head and body have arrived,
        // or past 8 MiB.
        if (poll(&p, 1, 5000) <= 0) break;
        const ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        request.append(buf, static_cast<std::size_t>(n));
        if (head_end == std::string::npos && (head_end = request.find("\r\n\r\n")) != std::string::npos) {
            // The head passed on ends with the last header line's CRLF. With the blank line at 100
            // and Content-Length 10, wanted is 100 + 4 + 10 = 114 bytes.
            wanted = head_end + 4 + content_length(request.substr(0, head_end + 2));
        }
        // Without Content-Length, wanted covers the head alone, so the loop stops as soon as the
        // head arrives.
        if (head_end != std::string::npos && request.size() >= wanted) break;
        if (request.size() > (8u << 20)) break;
    }
    // "GET /raw/BYTES": the answer is BYTES, percent-decoded, exactly as written, for
    // answers no well-behaved server library would give (header lines ending in LF alone).
    static constexpr char kRaw[] = "GET /raw/";
    std::string reply;
    if (request.rfind(kRaw, 0) == 0) {
        const std::size_t end = request.find(' ', sizeof kRaw - 1);
        // A target with no space after it gives an empty reply, and the connection closes with
        // nothing sent.
        reply = percent_decoded(request.substr(sizeof kRaw - 1, end == std::string::npos ? 0 : end - (sizeof kRaw - 1)));
    } else {
        // The echo is whatever was read, even when the loop stopped early.
        reply = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                std::to_string(request.size()) + "\r\nConnection: close\r\n\r\n" + request;
    }
    std::size_t sent = 0;
    while (sent < reply.size()) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of a signal.
        const ssize_t n = send(fd, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
    }
    // Half-closing first tells the client the answer is complete before the descriptor is
    // released.
    shutdown(fd, SHUT_WR);
    close(fd);
}

}  // namespace

int EchoServer::start() {
    listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listen_fd_ < 0) return 0;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    // sin_port stays 0 from the zeroed struct, so bind picks a free port and getsockname reads it
    // back.
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(listen_fd_, 16) != 0 ||
        getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        close(listen_fd_);
        listen_fd_ = -1;
        return 0;
    }
    // Set before the thread starts, so serve() doesn't see false and return at once.
    running_ = true;
    thread_ = std::thread([this] { serve(); });
    return ntohs(addr.sin_port);
}

void EchoServer::serve() {
    while (running_) {
        pollfd p{listen_fd_, POLLIN, 0};
        // The 100 ms wait bounds how long stop() waits for the loop to notice running_.
        if (poll(&p, 1, 100) <= 0) continue;
        const int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) std::thread(answer, fd).detach();
    }
}

void EchoServer::stop() {
    running_ = false;
    if (thread_.joinable()) thread_.join();
    // Closed only after the join, so serve() never polls a closed descriptor. A second stop()
    // finds the thread joined and the descriptor at -1.
    if (listen_fd_ >= 0) close(listen_fd_);
    listen_fd_ = -1;
}

}  // namespace fakedrive

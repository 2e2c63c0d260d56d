/*
 * Builds the fake service around one ServerState, shared by reference with every route group.
 * ServerState signs and checks sessions, page tokens and file links with a secret chosen per
 * instance, and free helpers read integers and cookies from requests. FakeDrive::Impl wires an
 * httplib server with a thread pool, timeouts, a request log and the route groups, next to an
 * EchoServer. start() binds, widens the listen backlog, starts the echo server and runs the accept
 * loop on a thread, returning once it runs; stop() ends both servers. The remaining members read
 * or change the shared state under its mutexes or atomic counters.
 */
#include "fakedrive/fake_drive.h"

#include "fakedrive/echo_server.h"
#include "fakedrive/server_state.h"

#include <sys/socket.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <chrono>
#include <thread>

namespace fakedrive {

namespace {

// cpp-httplib keeps only 5 connections waiting to be accepted. A client that opens sixteen
// at once then has the rest dropped by the system and tried again a second later, a stall
// no real web server causes: they keep hundreds waiting.
constexpr int kListenBacklog = 511;

}  // namespace

std::string ServerState::sign(const std::string& what) const {
    // FNV-1a over secret and text: enough to tell our own links and cookies from others.
    std::uint64_t h = 1469598103934665603ull;
    // Hashes the secret, a "|", then the text, byte by byte, so a signature changes with the
    // secret as well as the text.
    for (const char c : secret + "|" + what) {
        h ^= static_cast<unsigned char>(c);
        h *= 1099511628211ull;
    }
    char buf[17];
    // %016llx zero-pads to exactly 16 hex digits; the 17th byte holds the terminator.
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(h));
    return buf;
}

// A cookie value has the form id.signature. It counts only when the part after the first dot
// equals sign(id), and then the whole value is the session. No dot, or a wrong signature, gives an
// empty string, which signed_in() treats as signed out.
std::string ServerState::session_of(const httplib::Request& req) const {
    const std::string value = request_cookie(req, kSessionCookie);
    const auto dot = value.find('.');
    if (dot == std::string::npos || sign(value.substr(0, dot)) != value.substr(dot + 1)) return {};
    return value;
}

std::string ServerState::new_session() const {
    std::random_device random;
    // The id is itself a signature of random text, so it is 16 hex digits with no dot, and the
    // whole session is 33 characters.
    const std::string id = sign("issued:" + std::to_string(random()) + std::to_string(random()));
    return id + "." + sign(id);
}

std::string ServerState::signed_link(const std::string& drive_path, int line) const {
    // The expiry is at least one second past faults.expired_until, so a link made after
    // expire_links() carries an expiry above the mark it set.
    const auto expires = std::max<std::int64_t>(std::chrono::duration_cast<std::chrono::seconds>(
                                                    std::chrono::system_clock::now().time_since_epoch()).count() +
                                                    kLinkLifetimeSeconds,
                                                faults.expired_until + 1);
    // The signature covers the drive path and the expiry but not line, so changing either of those
    // two in a link breaks the match.
    return base_url() + "/file" + encode_drive_path(drive_path) + "?line=" + std::to_string(line) +
           "&expires=" + std::to_string(expires) + "&sign=" + sign(drive_path + "|" + std::to_string(expires));
}

bool ServerState::signed_in(const httplib::Request& req) const { return !session_of(req).empty(); }

std::string ServerState::token_for(const std::string& session) const {
    // Two 16-digit signatures with different prefixes give a 32-digit token, fixed for a given
    // session and secret.
    return sign("token:" + session).substr(0, 16) + sign("more:" + session).substr(0, 16);
}

int int_param(const httplib::Request& req, const char* name, int fallback) {
    try {
        // A missing or non-numeric parameter, or one out of int range, gives the fallback. stoi
        // still accepts a leading number, so "12abc" reads as 12.
        return req.has_param(name) ? std::stoi(req.get_param_value(name)) : fallback;
    } catch (...) {
        return fallback;
    }
}

// Checks each Cookie header line in turn, splitting on ";" and dropping leading spaces. The first
// entry whose name matches exactly wins, so in "a=1; b=2" the value of b is "2". No match gives an
// empty string.
std::string request_cookie(const httplib::Request& req, const std::string& name) {
    const auto range = req.headers.equal_range("Cookie");
    for (auto it = range.first; it != range.second; ++it) {
        const std::string& line = it->second;
        std::size_t pos = 0;
        while (pos < line.size()) {
            std::size_t end = line.find(';', pos);
            if (end == std::string::npos) end = line.size();
            std::string entry = line.substr(pos, end - pos);
            entry.erase(0, entry.find_first_not_of(' '));
            const auto eq = entry.find('=');
            if (eq != std::string::npos && entry.substr(0, eq) == name) return entry.substr(eq + 1);
            pos = end + 1;
        }
    }
    return {};
}

struct FakeDrive::Impl {
    ServerState state;
    httplib::Server server;
    EchoServer echo;
    int echo_port = 0;
    // Filled by the socket-options callback in the constructor with the socket httplib passes to
    // it.
    int listen_fd = -1;  // the listening socket, made by httplib
    std::thread thread;

    explicit Impl(Options options) : state(std::move(options)) {
        std::random_device random;
        // A fresh secret for each instance, so its sessions, tokens and links are all signed
        // differently from any other instance's.
        state.secret = std::to_string(random()) + std::to_string(random());
        // Sixteen download connections plus the program's own requests at once.
        server.new_task_queue = [] { return new httplib::ThreadPool(64); };
        server.set_socket_options([this](socket_t sock) {
            httplib::default_socket_options(sock);
            listen_fd = sock;
        });
        server.set_read_timeout(30, 0);
        server.set_write_timeout(30, 0);
        // Logs the method and target under log_mutex, then returns Unhandled so the request goes
        // on to its route.
        server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response&) {
            std::lock_guard lock(state.log_mutex);
            state.request_log.push_back(req.method + " " + req.target);
            return httplib::Server::HandlerResponse::Unhandled;
        });
        add_sign_in_routes(server, state);
        add_drive_api_routes(server, state);
        add_file_route(server, state);
        add_publisher_routes(server, state);
        add_client_test_routes(server, state);
    }
};

FakeDrive::FakeDrive(Options options) : impl_(std::make_unique<Impl>(std::move(options))) {}

FakeDrive::~FakeDrive() { stop(); }

int FakeDrive::start() {
    // Binds a system-chosen port; on failure it returns 0 with no thread started.
    const int port = impl_->server.bind_to_any_port("127.0.0.1");
    if (port <= 0) return 0;
    // Listening again only changes how many connections may wait.
    if (impl_->listen_fd >= 0) ::listen(impl_->listen_fd, kListenBacklog);
    impl_->state.port = port;
    // A failed echo server leaves echo_port at 0, and echo_url() then names port 0.
    impl_->echo_port = impl_->echo.start();
    // listen_after_bind blocks in its thread until stop().
    impl_->thread = std::thread([this] { impl_->server.listen_after_bind(); });
    // stop() only reaches a server that is already accepting, so wait for that here.
    while (!impl_->server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return port;
}

void FakeDrive::stop() {
    if (!impl_) return;
    // Set before the server stops, so the flag is already true during shutdown.
    impl_->state.stopping = true;
    impl_->server.stop();
    // Joined only after server.stop() has made listen_after_bind return; a second call finds the
    // thread already joined.
    if (impl_->thread.joinable()) impl_->thread.join();
    impl_->echo.stop();
}

std::string FakeDrive::base_url() const { return impl_->state.base_url(); }

std::string FakeDrive::echo_url() const { return "http://127.0.0.1:" + std::to_string(impl_->echo_port); }

Faults& FakeDrive::faults() { return impl_->state.faults; }

Stats FakeDrive::stats() const {
    // The two counters are loaded one at a time, not as one snapshot; line_requests is copied
    // under line_mutex.
    Stats stats{impl_->state.file_requests.load(), impl_->state.file_bytes.load(), {}};
    std::lock_guard lock(impl_->state.line_mutex);
    stats.line_requests = impl_->state.line_requests;
    return stats;
}

std::vector<std::string> FakeDrive::request_log() const {
    std::lock_guard lock(impl_->state.log_mutex);
    // Returns a copy taken under log_mutex, so the caller's reading doesn't race the logging hook.
    return impl_->state.request_log;
}

std::string FakeDrive::issue_session() const { return impl_->state.new_session(); }

std::string FakeDrive::link_for(const std::string& drive_path, int line) const {
    return impl_->state.signed_link(drive_path, line);
}

void FakeDrive::expire_links() {
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch()).count();
    auto& until = impl_->state.faults.expired_until;
    // Each call moves the mark strictly up, to at least now + kLinkLifetimeSeconds. A link made at
    // time t carries max(t + lifetime, old mark + 1), which never passes the new mark, while links
    // made later get the new mark + 1.
    until = std::max<std::int64_t>(until + 1, now + kLinkLifetimeSeconds);
}

std::string FakeDrive::token_for(const std::string& session) const { return impl_->state.token_for(session); }

}  // namespace fakedrive

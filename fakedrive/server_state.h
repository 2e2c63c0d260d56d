#pragma once
// What the route groups of fakedrive share: options, faults, counters and the signer.

#include "fakedrive/drive_folder.h"
#include "fakedrive/fake_drive.h"

#include <httplib.h>

#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace fakedrive {

struct ServerState {
    Options options;
    DriveFolder drive;
    Faults faults;
    std::atomic<std::uint64_t> file_requests{0};
    std::atomic<std::uint64_t> file_bytes{0};
    std::string secret;
    std::mutex log_mutex;
    std::vector<std::string> request_log;  // method and target of every request, in order
    int port = 0;
    std::atomic<bool> stopping{false};  // handlers that hold a request let go
    std::mutex line_mutex;
    std::map<int, std::chrono::steady_clock::time_point> line_free_at;  // when each line's rate allows more
    std::map<int, std::uint64_t> line_requests;  // file requests answered with content, per line (under line_mutex)

    explicit ServerState(Options o) : options(std::move(o)), drive(options.root) {}

    std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port); }
    std::string sign(const std::string& what) const;  // a keyed hash, hex
    bool signed_in(const httplib::Request& req) const;  // carries a valid session cookie
    std::string token_for(const std::string& session) const;
    std::string session_of(const httplib::Request& req) const;
    std::string new_session() const;  // a fresh signed session cookie value
    // A signed, expiring address of the file route for a drive path (UTF-8).
    std::string signed_link(const std::string& drive_path, int line) const;
};

// A whole-number query parameter, or `fallback` when it is absent or not a number.
int int_param(const httplib::Request& req, const char* name, int fallback);

// A cookie's value from the request's Cookie header lines, empty when absent.
std::string request_cookie(const httplib::Request& req, const std::string& name);

void add_sign_in_routes(httplib::Server& server, ServerState& state);
void add_drive_api_routes(httplib::Server& server, ServerState& state);
void add_file_route(httplib::Server& server, ServerState& state);
void add_publisher_routes(httplib::Server& server, ServerState& state);
void add_client_test_routes(httplib::Server& server, ServerState& state);

inline constexpr std::int64_t kLinkLifetimeSeconds = 8 * 3600;  // as the service's own addresses

inline constexpr const char* kSessionCookie = "BDUSS";  // persistent, HttpOnly
inline constexpr const char* kVisitCookie = "STOKEN";   // per browser session

}  // namespace fakedrive

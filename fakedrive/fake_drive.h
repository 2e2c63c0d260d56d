#pragma once
// fakedrive: a local stand-in for the cloud-drive service and the publisher's page.
// Serves sign-in pages, the folder listing API, the download-locating API, file content
// with Range support, a per-connection rate limit and injectable faults, the publisher's
// page, and a few routes that the HTTP client's tests need. Binds to loopback only.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace fakedrive {

struct Options {
    std::filesystem::path root;      // the drive's folder on disk
    std::string password;            // when set, the only password the sign-in accepts
    int lines = 3;                   // download lines per file
    bool escape_slashes = false;     // write download addresses with "\/"
    std::uint64_t rate = 0;          // bytes per second per connection, 0 for no limit
    std::uint64_t line_rate = 0;     // bytes per second for all connections of one line together
    std::string version = "1.0";     // the publisher page's newest version text
    std::string thanks = "感谢所有测试用户";  // the publisher page's thanks list (UTF-8)
};

// Faults the file route injects; tests change them while the server runs.
struct Faults {
    std::atomic<std::uint64_t> drop_after_bytes{0};  // close a response after this many body bytes
    std::atomic<int> drop_times{0};                  // how many responses to cut; -1 for all
    std::atomic<int> first_byte_delay_ms{0};         // wait before the first body byte
    std::atomic<bool> refuse_links{false};           // answer 403 to every file link
    std::atomic<int> etag_generation{0};             // part of every file's ETag: change it to change them all
    std::atomic<std::uint64_t> trickle_rate{0};      // when set, every response sends this many bytes a second
    std::atomic<bool> silent{false};                 // accept file requests and answer nothing until cleared
    std::atomic<std::int64_t> expired_until{0};      // links whose "expires" is not after this are refused
    std::atomic<bool> no_validators{false};          // send neither ETag nor Last-Modified
    std::atomic<std::uint64_t> short_by{0};          // serve files this much shorter to requests naming a version
    std::atomic<int> refuse_line{0};                 // answer 403 to this line's links
    std::atomic<int> silent_line{0};                 // hold this line's file requests unanswered until cleared
    std::atomic<int> cut_generation{0};              // raise it to drop every response under way
    std::atomic<int> api_delay_ms{0};                // wait before answering a listing or locating request
};

struct Stats {
    std::uint64_t file_requests = 0;
    std::uint64_t file_bytes = 0;  // body bytes sent by the file route
    std::map<int, std::uint64_t> line_requests;  // file requests answered with content, by line
};

class FakeDrive {
public:
    explicit FakeDrive(Options options);
    ~FakeDrive();
    FakeDrive(const FakeDrive&) = delete;
    FakeDrive& operator=(const FakeDrive&) = delete;

    // Starts listening on 127.0.0.1 at a port the system chooses (and the echo listener
    // on another). Returns the port, 0 on failure.
    int start();
    void stop();

    std::string base_url() const;  // "http://127.0.0.1:PORT"
    std::string echo_url() const;  // the raw echo listener
    Faults& faults();
    Stats stats() const;
    // "GET /api/list?dir=..." for every request so far, as the request line gave it.
    std::vector<std::string> request_log() const;

    // A session cookie value as the sign-in sets it, and the token that belongs to it.
    std::string issue_session() const;
    std::string token_for(const std::string& session) const;
    // A signed download address of a drive path (UTF-8), as the locating API gives it.
    std::string link_for(const std::string& drive_path, int line = 1) const;
    // Makes every download address handed out so far expire; new ones are valid again.
    void expire_links();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace fakedrive

#pragma once
// Asks the server about a file before any byte is written: whether it is there, its
// length, and what identifies this version of it (ETag, Last-Modified); a small file comes
// whole with that same answer. Redirects are
// followed only to http and https; https is checked against the system's authorities.
// Blocking: run it off the engine thread.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace xldl {

// How far a whole file coming with the answer has come, for whoever shows progress.
struct BodyProgress {
    std::atomic<std::int64_t> length{-1};  // once the head has said the body is the whole file
    std::atomic<std::int64_t> received{0};
    std::function<void()> moved;  // called as the body comes, at most every 100 ms; may be empty
};

struct ProbeRequest {
    std::string url;
    std::string referer;
    std::string cookies;
    std::string user_agent;
    std::chrono::milliseconds patience{60'000};  // how long a silent server is waited for
    int tries = 10;  // for dropped connections and passing server errors
    std::string trust_file;  // authorities in PEM to trust instead of the system's (tests)
    // A file of at most this many bytes comes whole with the answer: the request asks for
    // bytes 0 to this less one. 0 asks for the first byte only.
    std::int64_t whole_up_to = 0;
    BodyProgress* progress = nullptr;  // counts that body, when set
};

struct RemoteFile {
    std::int32_t fail_code = 0;  // an XL_FAIL_* value, 0 when the server offers the file
    bool cancelled = false;
    std::int64_t length = -1;    // -1 when the server does not say
    std::string etag;
    std::string last_modified;
    bool tls = false;  // the answer, or an address on the way to it, spoke https
    // The whole file, when it came with the answer (see whole_up_to); a body cut short or
    // not the whole file is left out, and the file is then to be fetched as usual.
    std::optional<std::string> body;
};

// One answer after up to `tries` attempts, one second apart; `cancel` ends it early.
[[nodiscard]] RemoteFile probe_remote(const ProbeRequest& request, const std::atomic<bool>& cancel);

// Whether the server (after redirects) answers two range requests sent back to back on one
// connection, each in turn, with the same file: whether requests may be pipelined. Many
// servers answer only the first; the second answer is waited for twice as long as the
// first took, 5 ms at least. One attempt; any doubt answers false.
[[nodiscard]] bool answers_pipelined(const ProbeRequest& request, const std::atomic<bool>& cancel);

}  // namespace xldl

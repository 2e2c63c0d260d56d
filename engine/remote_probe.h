#pragma once
// Asks the server about a file before any byte is written: whether it is there, its
// length, and what identifies this version of it (ETag, Last-Modified). Redirects are
// followed only to http and https; https is checked against the system's authorities.
// Blocking: run it off the engine thread.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

namespace xldl {

struct ProbeRequest {
    std::string url;
    std::string referer;
    std::string cookies;
    std::string user_agent;
    std::chrono::milliseconds patience{60'000};  // how long a silent server is waited for
    int tries = 10;  // for dropped connections and passing server errors
    std::string trust_file;  // authorities in PEM to trust instead of the system's (tests)
};

struct RemoteFile {
    std::int32_t fail_code = 0;  // an XL_FAIL_* value, 0 when the server offers the file
    bool cancelled = false;
    std::int64_t length = -1;    // -1 when the server does not say
    std::string etag;
    std::string last_modified;
};

// One answer after up to `tries` attempts, one second apart; `cancel` ends it early.
[[nodiscard]] RemoteFile probe_remote(const ProbeRequest& request, const std::atomic<bool>& cancel);

}  // namespace xldl

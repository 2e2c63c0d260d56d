#pragma once
// Asks the server about a file before any byte is written: whether it is there, its
// length, and what identifies this version of it (ETag, Last-Modified). Redirects are
// followed only to http and https. Blocking: run it off the engine thread.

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
    std::chrono::seconds patience{60};  // how long a silent server is waited for
    int tries = 10;                     // for dropped connections and passing server errors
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

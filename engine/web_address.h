#pragma once
// An http or https address taken apart for the probe's own requests, and the address a
// redirect's Location names, taken against the one that answered.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace xldl {

struct WebAddress {
    bool tls = false;
    std::string host;      // lower case; an IPv6 literal without its brackets
    std::uint16_t port = 0;
    std::string target;    // path and query, never empty, printable ASCII only
    std::string userinfo;  // "user:password" as written (percent-encoded), usually empty
};

// Nothing for another scheme or anything malformed (no host, a bad port, bytes a request
// line cannot carry). The fragment is dropped.
[[nodiscard]] std::optional<WebAddress> parse_web_address(std::string_view url);

// The address a Location header names; nothing for other schemes and malformed values.
// Spaces and bytes above ASCII are percent-encoded, as browsers do; control bytes refuse it.
[[nodiscard]] std::optional<WebAddress> follow_location(const WebAddress& from, std::string_view location);

// "host" or "host:port" (with brackets for IPv6), as the Host header wants it.
[[nodiscard]] std::string host_field(const WebAddress& address);

// Same scheme, host and port: credentials and cookies go no further than that.
[[nodiscard]] bool same_origin(const WebAddress& a, const WebAddress& b);

}  // namespace xldl

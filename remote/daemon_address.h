#pragma once
// The daemon's address as the user writes it in the settings: "http://host:6800/jsonrpc",
// "https://nas.local:6800/jsonrpc", or short forms that leave out the scheme ("http"),
// the port (aria2's 6800) or the path ("/jsonrpc"). An IPv6 host is written in brackets.

#include <optional>
#include <string>
#include <string_view>

namespace remote {

inline constexpr int kDefaultRpcPort = 6800;

struct DaemonAddress {
    bool secure = false;
    std::string host;  // without brackets
    int port = kDefaultRpcPort;
    std::string path = "/jsonrpc";
};

// Nothing when the text is empty, has another scheme, user information, blanks or
// control characters, or a port outside 1..65535.
std::optional<DaemonAddress> parse_daemon_address(std::string_view text);

// The address written back in full form, for showing it (it holds no secret).
std::string daemon_address_text(const DaemonAddress& address);

}  // namespace remote

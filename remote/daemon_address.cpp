#include "remote/daemon_address.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace remote {
namespace {

std::string lower(std::string_view s) {
    std::string out(s);
    // The cast to unsigned char keeps bytes above 0x7F out of tolower's undefined range; only
    // ASCII letters change.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Only spaces and tabs at the two ends are dropped; a blank inside is refused later with the other
// control bytes.
std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

bool host_char(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_';
}

}  // namespace

std::optional<DaemonAddress> parse_daemon_address(std::string_view text) {
    text = trimmed(text);
    if (text.empty()) return std::nullopt;
    // This runs after trimming, so any inner blank, control byte, DEL or non-ASCII byte (a GBK
    // name, say) refuses the whole text.
    if (std::any_of(text.begin(), text.end(), [](char c) {
            const auto u = static_cast<unsigned char>(c);
            return u <= 0x20 || u >= 0x7F;
        })) {
        return std::nullopt;
    }
    DaemonAddress address;
    // Without "://" the scheme is taken as plain http, and secure stays false.
    const std::size_t scheme_end = text.find("://");
    if (scheme_end != std::string_view::npos) {
        const std::string scheme = lower(text.substr(0, scheme_end));
        if (scheme != "http" && scheme != "https") return std::nullopt;
        address.secure = scheme == "https";
        text.remove_prefix(scheme_end + 3);
    }
    // A path, query or fragment may follow the authority, but only after a '/'. "host?x" gives a
    // rest that starts with '?' and is refused.
    const std::size_t path_at = text.find_first_of("/?#");
    std::string_view authority = text.substr(0, path_at);
    if (path_at != std::string_view::npos) {
        const std::string_view rest = text.substr(path_at);
        if (rest.front() != '/') return std::nullopt;
        // A lone "/" keeps the default "/jsonrpc". Any other path keeps its query and loses its
        // fragment, so "/rpc?a#b" becomes "/rpc?a".
        if (rest != "/") address.path = std::string(rest.substr(0, rest.find('#')));
    }
    // User information ("user:pw@host") is refused rather than read.
    if (authority.find('@') != std::string_view::npos) return std::nullopt;

    std::string_view port_text;
    if (!authority.empty() && authority.front() == '[') {
        const std::size_t close = authority.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        // "[]" gives an empty host, which the check below refuses. The bracketed host is kept as
        // written, not lowercased.
        address.host = std::string(authority.substr(1, close - 1));
        const std::string_view after = authority.substr(close + 1);
        if (!after.empty() && after.front() != ':') return std::nullopt;
        if (!after.empty()) {
            port_text = after.substr(1);
            if (port_text.empty()) return std::nullopt;
        }
        if (address.host.empty() || !std::all_of(address.host.begin(), address.host.end(), [](char c) {
                return std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.';
            })) {
            return std::nullopt;
        }
    } else {
        // The host is cut at the first colon. In "a:1:2" the port text "1:2" then fails the number
        // check below.
        const std::size_t colon = authority.find(':');
        address.host = lower(authority.substr(0, colon));
        if (colon != std::string_view::npos) port_text = authority.substr(colon + 1);
        if (address.host.empty() || !std::all_of(address.host.begin(), address.host.end(), host_char)) {
            return std::nullopt;
        }
    }
    // This covers "host:" with nothing after it. The authority cannot be empty here, because an
    // empty host was already refused.
    if (authority.find(':') != std::string_view::npos && authority.front() != '[' && port_text.empty()) {
        return std::nullopt;  // "host:" with nothing after it
    }
    if (!port_text.empty()) {
        int port = 0;
        // from_chars takes no sign and no blanks, and the whole text must be digits. "70000" and
        // "0" fall outside the range; "08" reads as 8.
        const auto [end, fault] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
        if (fault != std::errc() || end != port_text.data() + port_text.size() || port < 1 || port > 65535) {
            return std::nullopt;
        }
        address.port = port;
    }
    return address;
}

std::string daemon_address_text(const DaemonAddress& address) {
    const bool v6 = address.host.find(':') != std::string::npos;
    return std::string(address.secure ? "https://" : "http://") + (v6 ? "[" + address.host + "]" : address.host) +
           ":" + std::to_string(address.port) + address.path;
}

}  // namespace remote

/*
 * Turns http and https addresses into a WebAddress. parse_web_address checks the scheme, drops the
 * fragment, refuses non-printable bytes and splits the authority from the target; parse_authority
 * then takes userinfo, host and port from the authority. follow_location cleans a Location value
 * and percent-encodes it. It then parses the value as an absolute address, as a scheme-relative
 * one using the scheme of `from`, or as a path or query resolved against the target of `from`.
 * host_field and same_origin read the parsed fields back for the Host header and for origin
 * checks.
 */
#include "engine/web_address.h"

#include <cctype>

namespace xldl {
namespace {

char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// Space, control bytes, DEL and every byte from 0x80 up are refused.
bool printable(char ch) {
    const auto c = static_cast<unsigned char>(ch);
    return c > 0x20 && c < 0x7F;
}

bool host_char(char ch) {
    const auto c = static_cast<unsigned char>(ch);
    return std::isalnum(c) || ch == '-' || ch == '.' || ch == '_';
}

bool ipv6_char(char ch) { return std::isxdigit(static_cast<unsigned char>(ch)) || ch == ':' || ch == '.'; }

// "http:" and the like: a scheme before any '/', '?' or '#'.
bool has_scheme(std::string_view text) {
    // "http:x" is true; "/a:b" is false because it does not start with a letter, and "a/b:c" is
    // false because '/' ends the scan.
    if (text.empty() || !std::isalpha(static_cast<unsigned char>(text[0]))) return false;
    for (const char ch : text.substr(1)) {
        if (ch == ':') return true;
        if (!std::isalnum(static_cast<unsigned char>(ch)) && ch != '+' && ch != '-' && ch != '.') return false;
    }
    return false;
}

bool parse_authority(std::string_view authority, WebAddress& out) {
    // The last '@' splits, so an '@' inside a password stays in userinfo.
    const std::size_t at = authority.rfind('@');
    if (at != std::string_view::npos) {
        out.userinfo = std::string(authority.substr(0, at));
        authority.remove_prefix(at + 1);
    }
    std::string_view port;
    if (!authority.empty() && authority.front() == '[') {
        const std::size_t close = authority.find(']');
        if (close == std::string_view::npos) return false;
        const std::string_view literal = authority.substr(1, close - 1);
        if (literal.empty() || literal.find(':') == std::string_view::npos) return false;
        for (const char ch : literal) {
            if (!ipv6_char(ch)) return false;
        }
        out.host = std::string(literal);
        const std::string_view rest = authority.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':') return false;
            port = rest.substr(1);
        }
    } else {
        // The first colon splits, so "host:80:90" gives the port "80:90", which the digit check
        // then refuses.
        const std::size_t colon = authority.find(':');
        out.host = std::string(authority.substr(0, colon));
        if (colon != std::string_view::npos) port = authority.substr(colon + 1);
        if (out.host.empty()) return false;
        for (const char ch : out.host) {
            if (!host_char(ch)) return false;
        }
    }
    for (char& ch : out.host) ch = lower(ch);
    // The default depends on out.tls, so the scheme must be set before this call. A bare "host:"
    // keeps the default.
    out.port = out.tls ? 443 : 80;
    if (!port.empty()) {
        // At most five digits keeps `value` from overflowing before the range check; "65536"
        // passes here but fails below, and "0" also fails.
        if (port.size() > 5) return false;
        unsigned value = 0;
        for (const char ch : port) {
            if (!std::isdigit(static_cast<unsigned char>(ch))) return false;
            value = value * 10 + static_cast<unsigned>(ch - '0');
        }
        if (value == 0 || value > 65535) return false;
        out.port = static_cast<std::uint16_t>(value);
    }
    return true;
}

}  // namespace

std::optional<WebAddress> parse_web_address(std::string_view url) {
    const std::size_t sep = url.find("://");
    if (sep == std::string_view::npos) return std::nullopt;
    std::string scheme(url.substr(0, sep));
    for (char& ch : scheme) ch = lower(ch);
    WebAddress out;
    if (scheme == "https") {
        out.tls = true;
    } else if (scheme != "http") {
        return std::nullopt;
    }
    std::string_view rest = url.substr(sep + 3);
    // The fragment is cut before the printable check, so bytes inside it are never looked at.
    rest = rest.substr(0, rest.find('#'));
    for (const char ch : rest) {
        if (!printable(ch)) return std::nullopt;
    }
    const std::size_t end_of_authority = rest.find_first_of("/?");
    if (!parse_authority(rest.substr(0, end_of_authority), out)) return std::nullopt;
    const std::string_view target = end_of_authority == std::string_view::npos ? "" : rest.substr(end_of_authority);
    // "" becomes "/", "?q" becomes "/?q", and "/a" stays as it is, so the target always starts
    // with '/'.
    out.target = target.empty() || target.front() == '?' ? "/" + std::string(target) : std::string(target);
    return out;
}

std::optional<WebAddress> follow_location(const WebAddress& from, std::string_view location) {
    while (!location.empty() && (location.front() == ' ' || location.front() == '\t')) location.remove_prefix(1);
    while (!location.empty() && (location.back() == ' ' || location.back() == '\t')) location.remove_suffix(1);
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string text;
    for (const char ch : location) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7F) return std::nullopt;
        // A space becomes "%20" and the byte 0xC3 becomes "%C3": the high nibble and the low
        // nibble each index kHex.
        if (c == 0x20 || c >= 0x80) {
            text += '%';
            text += kHex[c >> 4];
            text += kHex[c & 0x0F];
        } else {
            text += ch;
        }
    }
    text = text.substr(0, text.find('#'));
    if (text.empty()) return std::nullopt;
    if (has_scheme(text)) return parse_web_address(text);
    if (text.rfind("//", 0) == 0) return parse_web_address((from.tls ? "https:" : "http:") + text);
    // The result keeps the tls, host, port and userinfo of `from`.
    WebAddress out = from;
    if (text.front() == '/') {
        out.target = text;
    } else if (text.front() == '?') {
        // The path is kept and the query replaced: "/a/b?x" with "?y" gives "/a/b?y".
        out.target = from.target.substr(0, from.target.find('?')) + text;
    } else {
        const std::string path = from.target.substr(0, from.target.find('?'));
        // The text goes after the last '/' of the path: "/a/b?x" with "c" gives "/a/c". Dot
        // segments are left as written.
        out.target = path.substr(0, path.rfind('/') + 1) + text;
    }
    return out;
}

std::string host_field(const WebAddress& address) {
    // host_char refuses ':', so a colon in the host can only come from an IPv6 literal, which
    // needs brackets.
    std::string field = address.host.find(':') != std::string::npos ? "[" + address.host + "]" : address.host;
    if (address.port != (address.tls ? 443 : 80)) field += ":" + std::to_string(address.port);
    return field;
}

bool same_origin(const WebAddress& a, const WebAddress& b) {
    // Userinfo and target play no part.
    return a.tls == b.tls && a.host == b.host && a.port == b.port;
}

}  // namespace xldl

/*
 * Reads the proxy variables from the environment, keeps only http proxies that parse as addresses,
 * and decides per target whether to use one. no_proxy_entries turns the no_proxy list into bare
 * lower-case names. bypasses_proxy and no_proxy_for_aria2 both match against those names, so they
 * agree on which hosts go direct.
 */
#include "engine/proxy_choice.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <vector>

namespace xldl {
namespace {

std::string first_set(const char* lower, const char* upper) {
    for (const char* name : {lower, upper}) {
        // A variable set to the empty string counts as unset, so the upper-case name is tried
        // next.
        if (const char* value = std::getenv(name); value != nullptr && *value != '\0') return value;
    }
    return {};
}

std::string lowered(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    // The length is last minus first plus one: for " a b " the first kept index is 1 and the last
    // is 3, giving "a b".
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The proxy as written when it is a plain http one, else nothing.
std::string usable(const std::string& written) {
    if (written.empty()) return {};
    const std::string url = written.find("://") == std::string::npos ? "http://" + written : written;
    if (lowered(url.substr(0, 7)) != "http://" || !parse_web_address(url)) return {};
    return url;
}

// The entries of no_proxy as bare names: lower case, without "*.", a leading dot, brackets
// or a port. "*" stays as it is.
std::vector<std::string> no_proxy_entries(const std::string& no_proxy) {
    std::vector<std::string> entries;
    std::size_t at = 0;
    // The <= lets the loop run once more after a trailing comma, or once over an empty string; the
    // empty entry this yields is dropped.
    while (at <= no_proxy.size()) {
        const std::size_t comma = std::min(no_proxy.find(',', at), no_proxy.size());
        std::string entry = lowered(trimmed(no_proxy.substr(at, comma - at)));
        at = comma + 1;
        // "*.example.com" becomes ".example.com", whose leading dot is dropped below.
        if (entry.rfind("*.", 0) == 0) entry.erase(0, 1);
        if (!entry.empty() && entry.front() == '[') {
            const std::size_t close = entry.find(']');
            entry = entry.substr(1, close == std::string::npos ? std::string::npos : close - 1);
        } else if (std::count(entry.begin(), entry.end(), ':') == 1) {
            entry.erase(entry.find(':'));  // "host:port"
        }
        if (!entry.empty() && entry.front() == '.') entry.erase(0, 1);
        if (!entry.empty()) entries.push_back(entry);
    }
    return entries;
}

}  // namespace

ProxyEnvironment proxy_environment() {
    ProxyEnvironment environment;
    const std::string all = first_set("all_proxy", "ALL_PROXY");
    environment.http = first_set("http_proxy", "HTTP_PROXY");
    environment.https = first_set("https_proxy", "HTTPS_PROXY");
    if (environment.http.empty()) environment.http = all;
    if (environment.https.empty()) environment.https = all;
    environment.no_proxy = first_set("no_proxy", "NO_PROXY");
    environment.http = usable(environment.http);
    environment.https = usable(environment.https);
    // Entries are never empty, so an empty host matches only "*"; this is how a "*" clears every
    // proxy.
    if (bypasses_proxy(environment.no_proxy, "")) environment = {};
    return environment;
}

bool bypasses_proxy(const std::string& no_proxy, const std::string& host) {
    const std::string name = lowered(host);
    for (const std::string& entry : no_proxy_entries(no_proxy)) {
        if (entry == "*" || name == entry) return true;
        // A suffix counts only at a label boundary: with entry example.com, a.example.com matches
        // but badexample.com does not.
        if (name.size() > entry.size() && name.compare(name.size() - entry.size(), entry.size(), entry) == 0 &&
            name[name.size() - entry.size() - 1] == '.') {
            return true;
        }
    }
    return false;
}

std::string no_proxy_for_aria2(const std::string& no_proxy) {
    std::string out;
    for (const std::string& entry : no_proxy_entries(no_proxy)) {
        // Only entries with a letter and no colon count as names, so IP addresses get no domain
        // form; "example.com" gives "example.com,.example.com".
        const bool is_name = entry.find(':') == std::string::npos &&
                             std::any_of(entry.begin(), entry.end(),
                                         [](char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; });
        out += (out.empty() ? "" : ",") + entry;
        if (is_name) out += ",." + entry;
    }
    return out;
}

std::optional<WebAddress> proxy_for(const WebAddress& target, const ProxyEnvironment& environment) {
    // Targets that speak TLS take the https proxy and all others take the http one; either may be
    // empty.
    const std::string& url = target.tls ? environment.https : environment.http;
    if (url.empty() || bypasses_proxy(environment.no_proxy, target.host)) return std::nullopt;
    return parse_web_address(url);
}

}  // namespace xldl

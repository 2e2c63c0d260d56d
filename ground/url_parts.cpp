#include "ground/url_parts.h"

#include "ground/text.h"

#include <cstdlib>

namespace {

// The length of "http://" or "https://" when the URL starts with it (any letter case),
// else 0: a "://" further on (a URL in the query) is no scheme.
std::size_t scheme_length(const Text& lowered) {
    if (lowered.rfind("https://", 0) == 0) return 8;
    if (lowered.rfind("http://", 0) == 0) return 7;
    return 0;
}

}  // namespace

Text url_host(const Text& url, bool keep_port) {
    Text lowered = gbk::to_lower_ascii(url);
    if (lowered.empty() || lowered.back() != '/') lowered += '/';
    const std::size_t skip = scheme_length(lowered);
    Text host = text_between(lowered.substr(skip), "", "/");
    if (!keep_port) {
        const std::size_t colon = gbk::find(host, ":");
        if (colon != 0) host.resize(colon - 1);
    }
    return host;
}

int url_port(const Text& url) {
    const Text host = url_host(url, true);
    const std::size_t colon = host.rfind(':');
    if (colon != Text::npos) {
        const Text digits = host.substr(colon + 1);
        char* end = nullptr;
        const long port = std::strtol(digits.c_str(), &end, 10);
        // Not a number, or not only one, gives 0 as the original conversion does.
        return (end == digits.c_str() || port < 0 || port > 65535) ? 0 : static_cast<int>(port);
    }
    return gbk::to_lower_ascii(url.substr(0, 5)) == "https" ? 443 : 80;
}

Text url_path(const Text& url) {
    const Text host = url_host(url);
    // Look for the host behind the scheme, so a host whose name the scheme also spells
    // ("h", "tp") is not found inside "http".
    const std::size_t skip = scheme_length(gbk::to_lower_ascii(url));
    const std::size_t at = gbk::find(url, host, static_cast<std::ptrdiff_t>(skip + 1), true);
    if (at == 0) return "/";
    const std::size_t slash = gbk::find(url, "/", static_cast<std::ptrdiff_t>(at + host.size()));
    return slash == 0 ? Text("/") : url.substr(slash - 1);
}

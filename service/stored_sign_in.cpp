/*
 * Decides from the cookie store whether a sign-in is kept, and opens a session by fetching the
 * home page with those cookies and cutting the token out of it. host_of and cookie_goes_to
 * together match cookie domains against the home address's host, and open_session tells an
 * unreachable page apart from one without a token.
 */
#include "service/stored_sign_in.h"

#include "ground/text.h"
#include "http/wininet_request.h"
#include "platform/system/cookie_store.h"
#include "service/service_config.h"

#include <algorithm>
#include <cctype>
#include <ctime>

std::string host_of(const std::string& url) {
    std::size_t start = url.find("://");
    start = start == std::string::npos ? 0 : start + 3;
    std::size_t end = url.find_first_of("/?#", start);
    std::string authority = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (const std::size_t at = authority.rfind('@'); at != std::string::npos) authority.erase(0, at + 1);
    // A bracketed IPv6 literal returns what lies between the brackets, with no lowercasing and no
    // port handling.
    if (!authority.empty() && authority[0] == '[') {
        const std::size_t close = authority.find(']');
        return authority.substr(1, close == std::string::npos ? std::string::npos : close - 1);
    }
    if (const std::size_t colon = authority.find(':'); colon != std::string::npos) authority.erase(colon);
    std::transform(authority.begin(), authority.end(), authority.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return authority;
}

bool cookie_goes_to(const std::string& host, std::string domain) {
    std::transform(domain.begin(), domain.end(), domain.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (domain.empty()) return false;
    // A subdomain matches only at a dot boundary: domain "b.com" goes to "a.b.com" but not to
    // "ab.com".
    if (host == domain) return true;
    return host.size() > domain.size() && host.compare(host.size() - domain.size(), domain.size(), domain) == 0 &&
           host[host.size() - domain.size() - 1] == '.';
}

bool has_sign_in_cookies(const ServiceConfig& config) {
    const std::string host = host_of(config.home_url);
    const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
    const auto cookies = platform::CookieStore::shared().list();
    return std::any_of(cookies.begin(), cookies.end(), [&](const platform::Cookie& c) {
        // Expiry must be later than now, so a cookie with expires 0 never counts.
        return c.expires > now && cookie_goes_to(host, c.domain);
    });
}

Text token_in_page(const Text& page) { return text_between(page, "bdstoken\":\"", "\",\"is_vip"); }

Session open_session(const ServiceConfig& config) {
    Session session;
    const Text page = wininet_get_text(config.home_url);
    if (page.empty()) {
        session.state = SessionState::Unreachable;
        return session;
    }
    session.token = token_in_page(page);
    session.state = session.token.empty() ? SessionState::NotSignedIn : SessionState::SignedIn;
    return session;
}

/*
 * Builds and runs one request through the platform net layer: a user agent taken from the caller's
 * headers, a header block padded with defaults and the caller's cookies, and a body for any method
 * but GET. The response is read in 1 KiB chunks. Its headers are normalised and their cookies
 * collected, and merged into the caller's cookies when those were given. wininet_request exposes
 * every in/out parameter; wininet_get_text is a plain GET that can also say why no body came.
 */
#include "http/wininet_request.h"

#include "ground/text.h"
#include "ground/url_parts.h"
#include "http/cookie_text.h"
#include "http/response_cookies.h"
#include "platform/system/net.h"

namespace {

constexpr const char* kDefaultAgent = "Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)";
constexpr std::size_t kReadChunk = 1024;

Text user_agent(const Text& extra_headers) {
    if (!gbk::contains(extra_headers, "User-Agent:", true)) return kDefaultAgent;
    // Appending "\r\n" lets a User-Agent on the last line be cut out like any other line.
    const Text agent = gbk::trim_blanks(text_between(extra_headers + "\r\n", "User-Agent:", "\r\n"));
    if (!agent.empty()) return agent;
    const std::size_t colon = gbk::find(extra_headers, ":");
    return colon == 0 ? Text() : gbk::trim_blanks(extra_headers.substr(colon));
}

// The header block of the request: the caller's lines and the default lines they lack.
Text header_block(Text block, const Text& url, const Text& cookies) {
    if (block.empty()) {
        block = "Accept: */*";
    } else if (!gbk::contains(block, "Accept:")) {
        block += "\r\nAccept: */*";
    }
    if (!gbk::contains(block, "Referer:")) block += "\r\nReferer: " + url;
    if (!gbk::contains(block, "Accept-Language:")) block += "\r\nAccept-Language: zh-cn";
    if (!gbk::contains(block, "Content-Type:")) block += "\r\nContent-Type: application/x-www-form-urlencoded";
    // Cookies already written as a "Cookie:" line are appended as they are; a bare "a=1; b=2" gets
    // the "Cookie: " prefix.
    if (!cookies.empty()) block += gbk::contains(cookies, "Cookie:") ? "\r\n" + cookies : "\r\nCookie: " + cookies;
    return block;
}

// The exchange behind both entry points; `failure`, when given, says why no body came.
Bytes exchange(const Text& url, int method, const Text& post_data, Text* cookies, Text* response_cookies,
               Text* extra_headers, Text* response_headers, bool no_redirect, Bytes* post_bytes, const Text& proxy,
               Text* failure) {
    // Only 0, 1 and 2 index kVerbs; anything else, such as 3, becomes GET, which keeps the table
    // lookup below in range.
    if (method < 0 || method > 2) method = 0;
    static constexpr const char* kVerbs[] = {"GET", "POST", "HEAD"};
    const bool secure = gbk::to_lower_ascii(url.substr(0, 8)) == "https://";
    const Text caller_headers = extra_headers != nullptr ? *extra_headers : Text();

    const auto session = platform::net::open_session(user_agent(caller_headers),
                                                     proxy.empty() ? "" : (secure ? proxy : "http=" + proxy));
    if (!session) return {};
    const auto connection = platform::net::connect(*session, url_host(url), url_port(url));
    if (!connection) return {};
    platform::net::RequestSettings settings;
    settings.secure = secure;
    settings.follow_redirects = !no_redirect;
    // Caller-supplied cookies replace the shared store entirely: the layer's own cookie handling
    // is off, so only the Cookie line of the header block is sent.
    settings.cookies = cookies != nullptr ? platform::net::CookieMode::Off : platform::net::CookieMode::SharedStore;
    const auto request = platform::net::Request::open(*connection, kVerbs[method], url_path(url), settings);
    if (!request) return {};

    const Text block = header_block(caller_headers, url, cookies != nullptr ? *cookies : Text());
    if (extra_headers != nullptr) *extra_headers = block;

    Bytes body_sent;
    // GET sends no body. For POST and HEAD the caller's bytes win, and post_data is converted only
    // when they are empty; the converted bytes are then written back through post_bytes when
    // given.
    if (method != 0) {
        Bytes local;
        Bytes& bytes = post_bytes != nullptr ? *post_bytes : local;
        if (bytes.empty()) bytes = gbk::bytes_from_text(post_data);
        body_sent = bytes;
    }
    Bytes body;
    if (request->add_headers(block, false) &&
        request->send(std::string_view(reinterpret_cast<const char*>(body_sent.data()), body_sent.size())) ==
            platform::net::SendResult::Ok) {
        std::string chunk;
        while (request->read(chunk, kReadChunk) && !chunk.empty()) body.insert(body.end(), chunk.begin(), chunk.end());
        // Part of an answer is no answer: a page cut off at the limit is never read as a page.
        if (request->body_too_large()) {
            body.clear();
            if (failure != nullptr) *failure = kAnswerTooLarge;
        }
    } else if (failure != nullptr) {
        *failure = "no answer from " + url_host(url);
    }

    // The whole header block, however long; no block at all when no response came.
    const Text headers = normalise_set_cookie(request->raw_headers());
    if (response_headers != nullptr) *response_headers = headers;
    // This runs after a failed send as well, so response_headers and response_cookies are still
    // written.
    Text collected = collect_response_cookies(headers);
    if (cookies != nullptr) collected = merge_cookies(*cookies, collected);
    if (response_cookies != nullptr) *response_cookies = collected;
    return body;
}

}  // namespace

Bytes wininet_request(const Text& url, int method, const Text& post_data, Text* cookies, Text* response_cookies,
                      Text* extra_headers, Text* response_headers, bool no_redirect, Bytes* post_bytes,
                      const Text& proxy) {
    return exchange(url, method, post_data, cookies, response_cookies, extra_headers, response_headers, no_redirect,
                    post_bytes, proxy, nullptr);
}

// Passes no cookies and no out parameters, so the shared store is used. The body bytes become Text
// through gbk::text_from_bytes.
Text wininet_get_text(const Text& url, Text* failure) {
    return gbk::text_from_bytes(
        exchange(url, 0, {}, nullptr, nullptr, nullptr, nullptr, false, nullptr, {}, failure));
}

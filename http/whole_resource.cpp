/*
 * Opens a session, connects to the URL's host and port, and sends a GET for its path with cookies
 * off and headers asking for a fresh copy. It then reads the body in 64 KiB chunks until a read
 * fails or comes back empty.
 */
#include "http/whole_resource.h"

#include "ground/url_parts.h"
#include "platform/system/net.h"

Bytes fetch_whole_resource(const Text& url) {
    const bool secure = gbk::to_lower_ascii(url.substr(0, 8)) == "https://";
    const auto session = platform::net::open_session("Tarrow/1.0", "");
    if (!session) return {};
    const auto connection = platform::net::connect(*session, url_host(url), url_port(url));
    if (!connection) return {};
    platform::net::RequestSettings settings;
    settings.secure = secure;
    settings.cookies = platform::net::CookieMode::Off;
    const auto request = platform::net::Request::open(*connection, "GET", url_path(url), settings);
    if (!request || !request->add_headers("Cache-Control: no-cache\r\nPragma: no-cache", false) ||
        request->send({}) != platform::net::SendResult::Ok) {
        return {};
    }
    Bytes body;
    std::string chunk;
    while (request->read(chunk, 64 * 1024) && !chunk.empty()) body.insert(body.end(), chunk.begin(), chunk.end());
    if (request->body_too_large()) return {};  // cut off at the limit: no page, not part of one
    return body;
}

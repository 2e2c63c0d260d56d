#pragma once
// The internet layer the request operations are built on, over libcurl: open a session,
// connect to a host, open a request, set its options and headers, send it, then read the
// body in chunks and query the raw response header block. Each step can fail on its own
// and reports it. One libcurl transfer runs per request, inside send().

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace platform::net {

// A testing aid: certificates of `file` (PEM) are trusted besides the system's, so a
// test can serve https on loopback with a certificate of its own. Verification stays on.
void trust_extra_ca_file(std::string file);

struct Session {
    std::string agent;  // User-Agent sent with every request; empty sends none
    std::string proxy;  // "host:port", or "http=host:port" for plain-http requests only; empty: the environment's
                        // (http_proxy, https_proxy, all_proxy, no_proxy)
};

// A session, or nullptr when the layer cannot be used.
[[nodiscard]] std::unique_ptr<Session> open_session(std::string agent, std::string proxy);

struct Connection {
    const Session* session = nullptr;
    std::string host;
    int port = 0;
};

// nullptr when there is no host or the port is out of range.
[[nodiscard]] std::unique_ptr<Connection> connect(const Session& session, std::string host, int port);

enum class CookieMode {
    SharedStore,  // read and write the per-user store (CookieStore::shared())
    Private,      // a store of this request alone, for the redirects it follows
    Off,          // no cookie handling: only a Cookie header the caller adds is sent
};

// What an answer's body may hold unless a request says otherwise: a listing page or a page
// of the service is far smaller, and an endless answer must not fill the memory.
inline constexpr std::size_t kDefaultMaxBodyBytes = 16u << 20;

struct RequestSettings {
    bool secure = false;
    bool follow_redirects = true;
    CookieMode cookies = CookieMode::SharedStore;
    long timeout_ms = 60000;  // per phase: resolving and connecting, and silence while receiving
    long total_timeout_ms = 0;  // the whole exchange at most this long; 0: no bound of its own
    std::string user, password;              // basic authentication with the server
    std::string proxy_user, proxy_password;  // and with the proxy
    std::size_t max_body_bytes = kDefaultMaxBodyBytes;  // a body passing it is cut off as it arrives
};

enum class SendResult {
    Ok,            // a response arrived (its body may still have broken off, see read)
    SendFailed,    // no connection, or the request could not be sent
    NoResponse,    // sent, but no response arrived in time
};

class Request {
public:
    ~Request();
    Request(const Request&) = delete;
    Request& operator=(const Request&) = delete;

    // nullptr when the verb or path is empty.
    [[nodiscard]] static std::unique_ptr<Request> open(const Connection& connection, std::string verb,
                                                       std::string path, RequestSettings settings);

    // Adds header lines separated by CR LF. With `replace`, a line whose name is already
    // present (ignoring case) takes that line's place instead of adding a second one.
    [[nodiscard]] bool add_headers(std::string_view block, bool replace);

    [[nodiscard]] SendResult send(std::string_view body);

    // Up to `max` bytes of the body into `chunk`; an empty chunk is the end. False when
    // the body broke off here (what came before was delivered).
    [[nodiscard]] bool read(std::string& chunk, std::size_t max);

    // True when the body passed max_body_bytes: it was cut off while arriving, read()
    // fails after the part that came, and the answer must be refused as a whole.
    [[nodiscard]] bool body_too_large() const;

    // The final response's status line and header lines, each ending in CR LF, then an
    // empty line; empty before send() or when nothing arrived.
    const std::string& raw_headers() const;

private:
    struct Impl;
    explicit Request(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform::net

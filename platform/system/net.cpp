#include "platform/system/net.h"

#include "platform/system/cookie_store.h"
#include "platform/system/curl_global.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <vector>

namespace platform::net {
namespace {

struct EasyDeleter {
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct SlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string header_name(std::string_view line) {
    const std::size_t colon = line.find(':');
    return lower(line.substr(0, colon == std::string_view::npos ? line.size() : colon));
}

// The path as libcurl accepts it: bytes outside printable ASCII percent-encoded, the
// rest (including existing escapes) left as they are.
std::string url_safe_path(std::string_view path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char ch : path) {
        const auto c = static_cast<unsigned char>(ch);
        if (c <= 0x20 || c >= 0x7F) {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        } else {
            out += ch;
        }
    }
    return out;
}

bool connection_failure(CURLcode code) {
    switch (code) {
    case CURLE_COULDNT_CONNECT:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SEND_ERROR:
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
        return true;
    default:
        return false;
    }
}

}  // namespace

std::unique_ptr<Session> open_session(std::string agent, std::string proxy) {
    ensure_curl_initialised();
    return std::make_unique<Session>(Session{std::move(agent), std::move(proxy)});
}

std::unique_ptr<Connection> connect(const Session& session, std::string host, int port) {
    if (host.empty() || port <= 0 || port > 65535) return nullptr;
    if (host.find_first_of("/?#@ \t\r\n") != std::string::npos) return nullptr;
    return std::make_unique<Connection>(Connection{&session, std::move(host), port});
}

struct Request::Impl {
    std::unique_ptr<CURL, EasyDeleter> easy;
    RequestSettings settings;
    std::string url;
    std::string verb;
    std::string proxy;
    std::string agent;
    std::vector<std::string> headers;
    std::string body;
    std::size_t body_read = 0;
    bool body_broken = false;
    std::string raw_headers;
    bool headers_complete = false;
    bool saw_set_cookie = false;

    static size_t on_body(char* data, size_t size, size_t count, void* self) {
        static_cast<Impl*>(self)->body.append(data, size * count);
        return size * count;
    }

    static size_t on_header(char* data, size_t size, size_t count, void* self) {
        auto* impl = static_cast<Impl*>(self);
        const std::string_view line(data, size * count);
        // A new status line starts the block of a new response (after a redirect or a
        // 100 Continue): only the final response's headers are kept.
        if (line.rfind("HTTP/", 0) == 0) {
            impl->raw_headers.clear();
            impl->headers_complete = false;
        }
        impl->raw_headers.append(line);
        if (line == "\r\n" || line == "\n") impl->headers_complete = true;
        if (lower(line).rfind("set-cookie:", 0) == 0) impl->saw_set_cookie = true;
        return size * count;
    }
};

Request::Request(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Request::~Request() = default;

std::unique_ptr<Request> Request::open(const Connection& connection, std::string verb, std::string path,
                                       RequestSettings settings) {
    if (verb.empty() || path.empty() || connection.session == nullptr) return nullptr;
    auto impl = std::make_unique<Impl>();
    impl->easy.reset(curl_easy_init());
    if (!impl->easy) return nullptr;
    const std::string host =
        connection.host.find(':') != std::string::npos ? "[" + connection.host + "]" : connection.host;
    impl->url = std::string(settings.secure ? "https://" : "http://") + host + ":" +
                std::to_string(connection.port) + url_safe_path(path[0] == '/' ? path : "/" + path);
    impl->verb = std::move(verb);
    impl->settings = std::move(settings);
    impl->agent = connection.session->agent;
    const std::string& proxy = connection.session->proxy;
    if (proxy.rfind("http=", 0) == 0) {
        if (!impl->settings.secure) impl->proxy = proxy.substr(5);
    } else {
        impl->proxy = proxy;
    }
    return std::unique_ptr<Request>(new Request(std::move(impl)));
}

bool Request::add_headers(std::string_view block, bool replace) {
    std::size_t start = 0;
    while (start < block.size()) {
        std::size_t end = block.find("\r\n", start);
        if (end == std::string_view::npos) end = block.size();
        const std::string line(block.substr(start, end - start));
        start = end + 2;
        if (line.empty()) continue;
        if (line.find(':') == std::string::npos) return false;
        auto same = std::find_if(impl_->headers.begin(), impl_->headers.end(),
                                 [&](const std::string& h) { return header_name(h) == header_name(line); });
        if (replace && same != impl_->headers.end()) {
            *same = line;
        } else {
            impl_->headers.push_back(line);
        }
    }
    return true;
}

SendResult Request::send(std::string_view body) {
    Impl& r = *impl_;
    CURL* h = r.easy.get();
    curl_easy_setopt(h, CURLOPT_URL, r.url.c_str());
    curl_easy_setopt(h, CURLOPT_PATH_AS_IS, 1L);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, r.settings.follow_redirects ? 1L : 0L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &Impl::on_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &r);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &Impl::on_header);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &r);
    if (!r.agent.empty()) curl_easy_setopt(h, CURLOPT_USERAGENT, r.agent.c_str());
    curl_easy_setopt(h, CURLOPT_PROXY, r.proxy.c_str());  // "" turns proxies off, environment included

    const long timeout_ms = r.settings.timeout_ms > 0 ? r.settings.timeout_ms : 60000;
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, timeout_ms);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, std::max(1L, (timeout_ms + 999) / 1000));

    if (!r.settings.user.empty()) {
        curl_easy_setopt(h, CURLOPT_USERNAME, r.settings.user.c_str());
        curl_easy_setopt(h, CURLOPT_PASSWORD, r.settings.password.c_str());
        curl_easy_setopt(h, CURLOPT_HTTPAUTH, CURLAUTH_BASIC);
    }
    if (!r.settings.proxy_user.empty()) {
        curl_easy_setopt(h, CURLOPT_PROXYUSERNAME, r.settings.proxy_user.c_str());
        curl_easy_setopt(h, CURLOPT_PROXYPASSWORD, r.settings.proxy_password.c_str());
        curl_easy_setopt(h, CURLOPT_PROXYAUTH, CURLAUTH_BASIC);
    }

    CookieStore* store = nullptr;
    if (r.settings.cookies == CookieMode::SharedStore) {
        store = &CookieStore::shared();
        curl_easy_setopt(h, CURLOPT_SHARE, store->share_handle());
        curl_easy_setopt(h, CURLOPT_COOKIEFILE, "");
    } else if (r.settings.cookies == CookieMode::Private) {
        curl_easy_setopt(h, CURLOPT_COOKIEFILE, "");
    }

    if (r.verb == "HEAD") {
        curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    } else {
        curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, r.verb.c_str());
        if (!body.empty() || r.verb == "POST") {
            // Never a null pointer here: libcurl would read the body from standard input instead.
            curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
            curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.empty() ? "" : body.data());
        }
    }

    std::unique_ptr<curl_slist, SlistDeleter> list;
    auto append = [&list](const std::string& line) {
        curl_slist* grown = curl_slist_append(list.get(), line.c_str());
        if (grown != nullptr) {
            (void)list.release();
            list.reset(grown);
        }
    };
    bool has_accept = false;
    for (const std::string& line : r.headers) {
        append(line);
        has_accept = has_accept || header_name(line) == "accept";
    }
    if (!has_accept) append("Accept:");  // no Accept line unless the caller sends one
    append("Expect:");                    // send a body at once, never wait for 100 Continue
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, list.get());

    const CURLcode code = curl_easy_perform(h);
    if (store != nullptr && r.saw_set_cookie) store->response_set_cookies();
    if (r.headers_complete) {
        r.body_broken = code != CURLE_OK;
        return SendResult::Ok;
    }
    r.raw_headers.clear();
    curl_off_t connected = 0;
    curl_easy_getinfo(h, CURLINFO_CONNECT_TIME_T, &connected);
    if (connection_failure(code) || connected == 0) return SendResult::SendFailed;
    return SendResult::NoResponse;
}

bool Request::read(std::string& chunk, std::size_t max) {
    Impl& r = *impl_;
    const std::size_t n = std::min(max, r.body.size() - r.body_read);
    chunk.assign(r.body, r.body_read, n);
    r.body_read += n;
    return n > 0 || !r.body_broken;
}

const std::string& Request::raw_headers() const { return impl_->raw_headers; }

}  // namespace platform::net

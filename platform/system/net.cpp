#include "platform/system/net.h"

#include "platform/system/cookie_store.h"
#include "platform/system/curl_global.h"
#include "platform/system/proxy_environment.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <mutex>
#include <utility>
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

struct UrlDeleter {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

// Scheme, host and port of an absolute URL, lower-cased: what decides whether a redirect
// stays with the server the caller's credentials and cookies were meant for.
struct Origin {
    std::string scheme, host, port;
    bool operator==(const Origin&) const = default;
};

Origin origin_of(const std::string& url) {
    Origin o;
    std::unique_ptr<CURLU, UrlDeleter> u(curl_url());
    if (!u || curl_url_set(u.get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) return o;
    auto part = [&](CURLUPart which, unsigned flags) {
        char* value = nullptr;
        std::string out;
        if (curl_url_get(u.get(), which, &value, flags) == CURLUE_OK && value != nullptr) out = lower(value);
        curl_free(value);
        return out;
    };
    o.scheme = part(CURLUPART_SCHEME, 0);
    o.host = part(CURLUPART_HOST, 0);
    o.port = part(CURLUPART_PORT, CURLU_DEFAULT_PORT);
    return o;
}

// name=value pairs of Cookie header values, one per name; a later value takes the place
// of an earlier one.
std::vector<std::pair<std::string, std::string>> cookie_pairs(const std::vector<std::string>& values) {
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const std::string& value : values) {
        std::size_t start = 0;
        while (start <= value.size()) {
            std::size_t end = value.find(';', start);
            if (end == std::string::npos) end = value.size();
            std::string piece = value.substr(start, end - start);
            start = end + 1;
            const std::size_t first = piece.find_first_not_of(" \t");
            if (first == std::string::npos) continue;
            piece = piece.substr(first, piece.find_last_not_of(" \t") - first + 1);
            const std::size_t eq = piece.find('=');
            std::string name = piece.substr(0, eq);
            while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.pop_back();
            auto same = std::find_if(pairs.begin(), pairs.end(), [&](const auto& p) { return p.first == name; });
            if (same != pairs.end()) {
                same->second = piece;
            } else {
                pairs.emplace_back(name, piece);
            }
        }
    }
    return pairs;
}

// The cookie name of a Netscape cookie line (libcurl's listing form), and the key that
// tells two lines apart: domain, path and name.
std::vector<std::string> netscape_fields(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    while (fields.size() < 7) {
        const std::size_t tab = fields.size() < 6 ? line.find('\t', start) : std::string::npos;
        fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos) break;
        start = tab + 1;
    }
    fields.resize(7);
    return fields;
}

std::string cookie_key(const std::string& line) {
    const auto f = netscape_fields(line);
    return f[0] + '\t' + f[2] + '\t' + f[5];
}

std::vector<std::string> engine_lines(CURL* h) {
    std::vector<std::string> lines;
    curl_slist* list = nullptr;
    if (curl_easy_getinfo(h, CURLINFO_COOKIELIST, &list) != CURLE_OK) return lines;
    for (curl_slist* l = list; l != nullptr; l = l->next) lines.emplace_back(l->data);
    curl_slist_free_all(list);
    return lines;
}

void load_engine(CURL* h, const std::vector<std::string>& lines) {
    curl_easy_setopt(h, CURLOPT_COOKIELIST, "ALL");
    for (const std::string& line : lines) curl_easy_setopt(h, CURLOPT_COOKIELIST, line.c_str());
}

bool is_redirect(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::mutex& ca_mutex() {
    static std::mutex m;
    return m;
}
std::string& extra_ca_file() {
    static std::string file;
    return file;
}

}  // namespace

void trust_extra_ca_file(std::string file) {
    std::lock_guard lock(ca_mutex());
    extra_ca_file() = std::move(file);
}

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
    bool proxy_given = false;  // the caller named a proxy; otherwise the environment's apply
    std::string agent;
    std::vector<std::string> headers;
    std::string body;
    std::size_t body_read = 0;
    bool body_broken = false;
    bool body_too_large = false;
    std::string raw_headers;
    bool headers_complete = false;
    bool saw_set_cookie = false;

    static size_t on_body(char* data, size_t size, size_t count, void* self) {
        auto* impl = static_cast<Impl*>(self);
        if (size * count > impl->settings.max_body_bytes - impl->body.size()) {
            impl->body_too_large = true;
            return 0;  // libcurl stops the transfer here
        }
        impl->body.append(data, size * count);
        return size * count;
    }

    static size_t on_header(char* data, size_t size, size_t count, void* self) {
        auto* impl = static_cast<Impl*>(self);
        std::string line(data, size * count);
        // Some servers end header lines with LF alone: every later step sees CR LF.
        if (!line.empty() && line.back() == '\n' && (line.size() < 2 || line[line.size() - 2] != '\r')) {
            line.insert(line.size() - 1, 1, '\r');
        }
        // A new status line starts the block of a new response (after a redirect or a
        // 100 Continue): only the final response's headers are kept.
        if (line.rfind("HTTP/", 0) == 0) {
            impl->raw_headers.clear();
            impl->headers_complete = false;
        }
        impl->raw_headers.append(line);
        if (line == "\r\n") impl->headers_complete = true;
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
    impl->proxy_given = !proxy.empty();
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
    curl_easy_setopt(h, CURLOPT_PATH_AS_IS, 1L);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    // Redirects are followed here, hop by hop, so that each one can be judged: never
    // from https down to http, and a POST answered by 301, 302 or 303 goes on as a GET.
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &Impl::on_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &r);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &Impl::on_header);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &r);
    if (!r.agent.empty()) curl_easy_setopt(h, CURLOPT_USERAGENT, r.agent.c_str());
    if (r.proxy_given) {
        curl_easy_setopt(h, CURLOPT_PROXY, r.proxy.c_str());  // "" turns proxies off, environment included
    }
    std::string ca_file;
    {
        std::lock_guard lock(ca_mutex());
        ca_file = extra_ca_file();
    }
    if (!ca_file.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, ca_file.c_str());

    const long timeout_ms = r.settings.timeout_ms > 0 ? r.settings.timeout_ms : 60000;
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, timeout_ms);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, std::max(1L, (timeout_ms + 999) / 1000));
    // The silence check averages over seconds and counts the bytes sent, so a short
    // exchange with a peer that never answers needs a bound of its own.
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, std::max(0L, r.settings.total_timeout_ms));
    if (!r.settings.proxy_user.empty()) {
        curl_easy_setopt(h, CURLOPT_PROXYUSERNAME, r.settings.proxy_user.c_str());
        curl_easy_setopt(h, CURLOPT_PROXYPASSWORD, r.settings.proxy_password.c_str());
        curl_easy_setopt(h, CURLOPT_PROXYAUTH, CURLAUTH_BASIC);
    }

    // A request carries one Cookie line: the caller's Cookie lines are taken out of the
    // header list and merged, and with a cookie engine the engine's cookies join them on
    // one line, where the caller's value wins for a name both have.
    std::vector<std::string> headers;
    std::vector<std::string> cookie_values;
    bool has_accept = false;
    for (const std::string& line : r.headers) {
        const std::string name = header_name(line);
        if (name == "cookie") {
            cookie_values.push_back(line.substr(line.find(':') + 1));
            continue;
        }
        has_accept = has_accept || name == "accept";
        headers.push_back(line);
    }
    const auto caller_cookies = cookie_pairs(cookie_values);
    std::string caller_cookie_line;
    for (const auto& pair : caller_cookies) {
        caller_cookie_line += (caller_cookie_line.empty() ? "" : "; ") + pair.second;
    }
    if (!has_accept) headers.emplace_back("Accept:");  // no Accept line unless the caller sends one
    headers.emplace_back("Expect:");                   // send a body at once, never wait for 100 Continue

    CookieStore* store = nullptr;
    bool engine = false;
    std::vector<std::string> seeded;  // the store as copied into this request's own engine
    if (r.settings.cookies == CookieMode::SharedStore && caller_cookie_line.empty()) {
        store = &CookieStore::shared();
        curl_easy_setopt(h, CURLOPT_SHARE, store->share_handle());
        curl_easy_setopt(h, CURLOPT_COOKIEFILE, "");
        engine = true;
    } else if (r.settings.cookies == CookieMode::SharedStore) {
        // The caller's cookies must win over the store's without touching the store: this
        // request works on a copy and writes back only what its responses changed.
        curl_easy_setopt(h, CURLOPT_COOKIEFILE, "");
        seeded = CookieStore::shared().netscape_lines();
        load_engine(h, seeded);
        engine = true;
    } else if (r.settings.cookies == CookieMode::Private) {
        curl_easy_setopt(h, CURLOPT_COOKIEFILE, "");
        engine = true;
    }

    const Origin first_origin = origin_of(r.url);
    std::string url = r.url;
    std::string verb = r.verb;
    std::string_view hop_body = body;
    CURLcode code = CURLE_OK;
    for (int hop = 0;; ++hop) {
        const bool same_origin = origin_of(url) == first_origin;
        curl_easy_setopt(h, CURLOPT_URL, url.c_str());
        // Read here rather than left to libcurl, which takes only the lower-case http_proxy;
        // per hop, as a redirect may change the scheme.
        if (!r.proxy_given) {
            const EnvironmentProxy environment = environment_proxy(origin_of(url).scheme);
            curl_easy_setopt(h, CURLOPT_PROXY, environment.proxy.c_str());
            curl_easy_setopt(h, CURLOPT_NOPROXY, environment.no_proxy.empty() ? nullptr : environment.no_proxy.c_str());
        }

        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
        curl_easy_setopt(h, CURLOPT_NOBODY, 0L);
        curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, nullptr);
        if (verb == "HEAD") {
            curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
        } else {
            curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, verb.c_str());
            if (!hop_body.empty() || verb == "POST") {
                // Never a null pointer here: libcurl would read the body from standard input instead.
                curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(hop_body.size()));
                curl_easy_setopt(h, CURLOPT_POSTFIELDS, hop_body.empty() ? "" : hop_body.data());
            }
        }

        // Credentials and the caller's cookies go only to the server they were given for.
        const bool with_credentials = same_origin && !r.settings.user.empty();
        curl_easy_setopt(h, CURLOPT_USERNAME, with_credentials ? r.settings.user.c_str() : nullptr);
        curl_easy_setopt(h, CURLOPT_PASSWORD, with_credentials ? r.settings.password.c_str() : nullptr);
        curl_easy_setopt(h, CURLOPT_HTTPAUTH, CURLAUTH_BASIC);
        std::unique_ptr<curl_slist, SlistDeleter> list;
        auto append = [&list](const std::string& line) {
            curl_slist* grown = curl_slist_append(list.get(), line.c_str());
            if (grown != nullptr) {
                (void)list.release();
                list.reset(grown);
            }
        };
        for (const std::string& line : headers) {
            if (!same_origin && header_name(line) == "authorization") continue;
            append(line);
        }
        const bool with_cookies = same_origin && !caller_cookie_line.empty();
        if (with_cookies && !engine) append("Cookie: " + caller_cookie_line);
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, list.get());
        curl_easy_setopt(h, CURLOPT_COOKIE, with_cookies && engine ? caller_cookie_line.c_str() : nullptr);

        // The engine's cookies of a name the caller gives stay out of this hop.
        std::vector<std::string> set_aside;
        if (with_cookies && engine) {
            std::vector<std::string> kept;
            for (const std::string& line : engine_lines(h)) {
                const std::string name = netscape_fields(line)[5];
                const bool caller_has = std::any_of(caller_cookies.begin(), caller_cookies.end(),
                                                    [&](const auto& p) { return p.first == name; });
                (caller_has ? set_aside : kept).push_back(line);
            }
            if (!set_aside.empty()) load_engine(h, kept);
        }

        r.raw_headers.clear();
        r.headers_complete = false;
        r.body.clear();
        r.body_read = 0;
        r.body_too_large = false;
        code = curl_easy_perform(h);
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, nullptr);

        if (!set_aside.empty()) {
            // Back into the engine, unless this hop's response set the same cookie anew.
            std::vector<std::string> now = engine_lines(h);
            for (const std::string& line : set_aside) {
                const bool replaced = std::any_of(now.begin(), now.end(),
                                                  [&](const std::string& n) { return cookie_key(n) == cookie_key(line); });
                if (!replaced) now.push_back(line);
            }
            load_engine(h, now);
        }

        if (code != CURLE_OK || !r.headers_complete || !r.settings.follow_redirects) break;
        long status = 0;
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
        char* target = nullptr;
        curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &target);
        if (!is_redirect(status) || target == nullptr || hop >= 10) break;
        const std::string next = target;
        const Origin next_origin = origin_of(next);
        if (next_origin.scheme != "http" && next_origin.scheme != "https") break;
        // Cookies and all would go out in clear text: the redirect response is the answer.
        if (origin_of(url).scheme == "https" && next_origin.scheme == "http") break;
        if ((status == 303 && verb != "HEAD") || ((status == 301 || status == 302) && verb == "POST")) {
            verb = "GET";
            hop_body = {};
        }
        url = next;
    }

    if (r.settings.cookies == CookieMode::SharedStore && store == nullptr) {
        CookieStore::shared().apply_changes(seeded, engine_lines(h));
    }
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

bool Request::body_too_large() const { return impl_->body_too_large; }

const std::string& Request::raw_headers() const { return impl_->raw_headers; }

}  // namespace platform::net

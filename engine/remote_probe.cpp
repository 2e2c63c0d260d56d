/*
 * Probes a remote file with one ranged HTTP/1.1 GET per hop. try_once opens a fresh connection for
 * each address, either direct, through a plain http proxy, or through a CONNECT tunnel for https.
 * It sends the request, reads the final head past any 1xx answers, and follows redirects. It then
 * maps the status or network outcome to a fail code and to whether another try may help.
 * probe_remote repeats try_once up to the request's tries. answers_pipelined sends two one-byte
 * range requests on one connection and compares the two answers. Every wait shares the caller's
 * cancel flag.
 */
#include "engine/remote_probe.h"

#include "engine/answer_head.h"
#include "engine/probe_connection.h"
#include "engine/proxy_choice.h"
#include "engine/web_address.h"
#include "engine/xldl.h"

#include <algorithm>
#include <thread>

namespace xldl {
namespace {

using Clock = std::chrono::steady_clock;

// try_once fails on the twenty-first redirect; answers_pipelined gives up after twenty-one
// connections.
constexpr int kMaxRedirects = 20;
// read_head calls an answer malformed once this many bytes have gathered without a complete head.
constexpr std::size_t kMaxHead = 64 * 1024;  // real heads are a few KiB
// A server may trickle its head byte by byte; the whole attempt still ends after this
// many silence windows.
constexpr int kWindowsPerAttempt = 4;

// Header values go out only without bytes that could end the line or the head.
std::string field_value(const std::string& value) {
    std::string out;
    for (const char ch : value) {
        const auto c = static_cast<unsigned char>(ch);
        // Control bytes below 0x20 and DEL are dropped, so a value holding CR LF cannot add a
        // header or end the head.
        if (c >= 0x20 && c != 0x7F) out += ch;
    }
    return out;
}

std::string percent_decoded(const std::string& text) {
    auto hex = [](char ch) -> int {
        if (ch >= '0' && ch <= '9') return ch - '0';
        if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
        if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
        return -1;
    };
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Both hex digits must be present: "a%3Ab" gives "a:b", while a '%' not followed by two
        // hex digits stays as it is.
        if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
            out += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string base64(const std::string& bytes) {
    static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
        std::uint32_t v = 0;
        // Each group of up to three bytes is packed big-endian into 24 bits, with missing bytes as
        // zero.
        for (std::size_t k = 0; k < 3; ++k) v = v << 8 | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0u);
        // n input bytes give n+1 digits and then '=' padding: the single byte "M" yields "TQ==".
        for (std::size_t k = 0; k < 4; ++k) out += k <= n ? kDigits[(v >> (18 - 6 * k)) & 0x3F] : '=';
    }
    return out;
}

std::string proxy_credentials(const WebAddress& proxy) {
    if (proxy.userinfo.empty()) return {};
    // The userinfo is percent-decoded before encoding, so %40 in the written proxy address becomes
    // @ in the credentials.
    return "Proxy-Authorization: Basic " + base64(percent_decoded(proxy.userinfo)) + "\r\n";
}

// GET of the first byte, or of the first `whole_up_to` bytes (or of `range`); cookies and
// credentials only where the task's address points. Through an http proxy (not a tunnel),
// the request names the whole address.
std::string request_for(const ProbeRequest& request, const WebAddress& address, const WebAddress& first,
                        const WebAddress* proxy, const std::string& range = {}, bool keep_alive = false) {
    const std::string target = proxy == nullptr ? address.target : "http://" + host_field(address) + address.target;
    std::string text = "GET " + target + " HTTP/1.1\r\nHost: " + host_field(address) +
                       "\r\nUser-Agent: " + field_value(request.user_agent) + "\r\nAccept: */*\r\nRange: bytes=" +
                       (range.empty() ? "0-" + std::to_string(std::max<std::int64_t>(0, request.whole_up_to - 1)) : range) +
                       (keep_alive ? "\r\n" : "\r\nConnection: close\r\n");
    if (!request.referer.empty()) text += "Referer: " + field_value(request.referer) + "\r\n";
    // Cookies and the address's own credentials go only to the origin of the task's first address,
    // never to another host that a redirect leads to.
    if (same_origin(address, first)) {
        if (!request.cookies.empty()) text += "Cookie: " + field_value(request.cookies) + "\r\n";
        if (!address.userinfo.empty()) text += "Authorization: Basic " + base64(percent_decoded(address.userinfo)) + "\r\n";
    }
    if (proxy != nullptr) text += proxy_credentials(*proxy);
    return text + "\r\n";
}

struct Attempt {
    RemoteFile file;
    bool again = false;  // worth another try
};

// What a connection that went wrong means; `again` for what may pass.
Attempt failed(NetOutcome outcome) {
    Attempt attempt;
    switch (outcome) {
    case NetOutcome::cancelled:
        attempt.file.cancelled = true;
        break;
    case NetOutcome::timed_out:
        attempt.file.fail_code = XL_FAIL_TIMEOUT;
        break;
    case NetOutcome::unresolved:
        attempt.file.fail_code = XL_FAIL_NAME_RESOLUTION;
        attempt.again = true;
        break;
    case NetOutcome::refused:
        attempt.file.fail_code = XL_FAIL_UNKNOWN;
        attempt.again = true;
        break;
    case NetOutcome::dropped:
        attempt.file.fail_code = XL_FAIL_NETWORK;
        attempt.again = true;
        break;
    case NetOutcome::tls_refused:
    case NetOutcome::ok:
        attempt.file.fail_code = XL_FAIL_UNKNOWN;  // certificates and the like: no use trying again
        break;
    }
    return attempt;
}

// Reads one final answer's head, past any 1xx interim ones; `rest` gets what came after it.
// `bytes` may hold what came already.
NetOutcome read_head(ProbeConnection& connection, AnswerHead& head, bool& malformed, std::string* rest = nullptr,
                     std::string bytes = {}) {
    for (;;) {
        // head_length gives npos until the blank line that ends a head has arrived.
        const std::size_t length = head_length(bytes);
        if (length != std::string::npos) {
            const auto parsed = parse_answer_head(std::string_view(bytes).substr(0, length));
            if (!parsed) {
                malformed = true;
                return NetOutcome::ok;
            }
            // Statuses of 200 and above, below 100, and 101 end the wait. The other 1xx answers
            // are interim: they are erased and the loop parses the next head from the same bytes.
            if (parsed->status >= 200 || parsed->status < 100 || parsed->status == 101) {
                head = *parsed;
                if (rest != nullptr) *rest = bytes.substr(length);
                // A status below 100, or 101, still fills head but is reported malformed.
                malformed = parsed->status < 100 || parsed->status == 101;
                return NetOutcome::ok;
            }
            bytes.erase(0, length);
            continue;
        }
        if (bytes.size() >= kMaxHead) {
            malformed = true;
            return NetOutcome::ok;
        }
        // receive is asked for at most the room that is left, so bytes stays within kMaxHead.
        if (const NetOutcome got = connection.receive(bytes, kMaxHead - bytes.size()); got != NetOutcome::ok) {
            return got;
        }
    }
}

// A connection to `address`, direct or through the proxy the environment names (a tunnel
// for https). `proxy_refused` is set when the proxy answered but would not connect.
NetOutcome open_to(ProbeConnection& connection, const WebAddress& address, const std::optional<WebAddress>& proxy,
                   TrustStore& trust, int& proxy_refused) {
    // Without a proxy, open does the lookup, connect and handshake in one call.
    if (!proxy) return connection.open(address, trust);
    NetOutcome outcome = connection.connect_only(*proxy);
    // A plain http target is then spoken to through the proxy on this connection; only https needs
    // a tunnel.
    if (outcome != NetOutcome::ok || !address.tls) return outcome;
    // An IPv6 host needs brackets in the authority, as in [::1]:443.
    const std::string authority = (address.host.find(':') == std::string::npos ? address.host : "[" + address.host + "]") +
                                  ":" + std::to_string(address.port);
    outcome = connection.send_all("CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority + "\r\n" +
                                  proxy_credentials(*proxy) + "\r\n");
    AnswerHead head;
    bool malformed = false;
    if (outcome == NetOutcome::ok) outcome = read_head(connection, head, malformed);
    if (outcome != NetOutcome::ok) return outcome;
    // A non-2xx answer to CONNECT goes back through proxy_refused with the outcome left ok; a
    // malformed answer is reported as 502.
    if (malformed || head.status / 100 != 2) {
        proxy_refused = malformed ? 502 : head.status;
        return NetOutcome::ok;
    }
    // The handshake names the target, not the proxy, and runs inside the tunnel.
    return connection.start_tls(address, trust);
}

// Exactly `length` bytes of body, `rest` being its start; nothing when the connection ends
// or stalls before them.
std::optional<std::string> read_body(ProbeConnection& connection, std::string rest, std::int64_t length,
                                     BodyProgress* progress) {
    const auto wanted = static_cast<std::size_t>(length);
    // The buffer is reserved once, so a large body is not moved repeatedly as it grows.
    if (rest.size() < wanted) rest.reserve(wanted);
    if (progress != nullptr) progress->length = length;
    Clock::time_point told{};
    for (;;) {
        if (progress != nullptr && !rest.empty()) {
            // The count is capped at wanted, because rest may hold bytes past the body.
            progress->received = static_cast<std::int64_t>(std::min(rest.size(), wanted));
            // told starts at the clock's zero, so the first bytes are reported at once; after
            // that, at most one call comes every 100 ms.
            if (const auto now = Clock::now(); progress->moved && now - told >= std::chrono::milliseconds(100)) {
                told = now;
                progress->moved();
            }
        }
        if (rest.size() >= wanted) break;
        // Any receive failure, a close by the peer included, returns nothing: a short body is
        // never handed back.
        if (connection.receive(rest, wanted - rest.size()) != NetOutcome::ok) return std::nullopt;
    }
    rest.resize(wanted);  // a server sending more than it said: the rest is not the file's
    return rest;
}

// Only these statuses, and only with a Location, are followed; any other status falls to the
// mapping in try_once.
bool is_redirect(int status) { return status == 300 || status == 301 || status == 302 || status == 303 || status == 307 || status == 308; }

Attempt try_once(const ProbeRequest& request, const std::atomic<bool>& cancel, TrustStore& trust) {
    Attempt attempt;
    RemoteFile& file = attempt.file;
    const auto first = parse_web_address(request.url);
    if (!first) {
        file.fail_code = XL_FAIL_BAD_ADDRESS;
        return attempt;
    }
    // The patience becomes the silence window for every wait of this attempt.
    const auto window = std::chrono::duration_cast<std::chrono::milliseconds>(request.patience);
    const auto start = Clock::now();
    // address moves with each redirect, while first stays fixed for the same-origin check in
    // request_for.
    WebAddress address = *first;
    for (int redirects = 0;; ++redirects) {
        NetLimits limits;
        // over_by is fixed from the attempt's start, so all hops together get four windows; with a
        // 60 s patience the attempt ends by 240 s. connected_by gives each hop one window to
        // connect, never past over_by.
        limits.over_by = start + kWindowsPerAttempt * window;
        limits.connected_by = std::min(limits.over_by, Clock::now() + window);
        limits.silence = window;
        limits.cancel = &cancel;
        ProbeConnection connection(limits);
        AnswerHead head;
        bool malformed = false;
        // The environment is read again on every hop, and the proxy is chosen for this hop's
        // address.
        const auto proxy = proxy_for(address, proxy_environment());
        int proxy_refused = 0;
        NetOutcome outcome = open_to(connection, address, proxy, trust, proxy_refused);
        if (proxy_refused != 0) {
            // A 407 from the proxy is an authorization failure and is not retried; any other
            // refusal is a network failure worth another try.
            file.fail_code = proxy_refused == 407 ? XL_FAIL_AUTHORIZATION : XL_FAIL_NETWORK;
            attempt.again = proxy_refused != 407;
            return attempt;
        }
        // https targets reach the server through the tunnel and so send the request as to the
        // server itself.
        const WebAddress* plain_proxy = proxy && !address.tls ? &*proxy : nullptr;
        if (outcome == NetOutcome::ok) outcome = connection.send_all(request_for(request, address, *first, plain_proxy));
        std::string rest;
        if (outcome == NetOutcome::ok) outcome = read_head(connection, head, malformed, &rest);
        if (outcome != NetOutcome::ok) return failed(outcome);
        if (malformed) {
            file.fail_code = XL_FAIL_HTTP_RESPONSE;
            return attempt;
        }
        // A redirect status without a Location is treated as a final answer and falls to the
        // status mapping below.
        if (is_redirect(head.status) && !head.location.empty()) {
            if (redirects == kMaxRedirects) {
                file.fail_code = XL_FAIL_TOO_MANY_REDIRECTS;
                return attempt;
            }
            const auto next = follow_location(address, head.location);
            if (!next) {
                file.fail_code = XL_FAIL_BAD_ADDRESS;  // also a redirect to ftp:// and the like
                return attempt;
            }
            // tls records that any hop on the way spoke https.
            file.tls = file.tls || address.tls;
            address = *next;
            continue;
        }
        const int status = head.status;
        file.tls = file.tls || address.tls;
        file.etag = head.etag;
        file.last_modified = head.last_modified;
        file.length = offered_length(head);
        // A 416 counts as offered only when the offered length is 0, since byte 0 of an empty file
        // cannot be served.
        if (status == 200 || status == 206 || (status == 416 && file.length == 0)) {
            // offered
        } else if (status == 404 || status == 410) {
            file.fail_code = XL_FAIL_NOT_FOUND;
        } else if (status == 401 || status == 407) {
            file.fail_code = XL_FAIL_AUTHORIZATION;
        } else if (status == 503) {
            file.fail_code = XL_FAIL_SERVICE_UNAVAILABLE;
            attempt.again = true;
        } else if (status >= 500 || status == 408) {
            file.fail_code = XL_FAIL_HTTP_RESPONSE;
            attempt.again = true;
        } else {
            file.fail_code = XL_FAIL_HTTP_RESPONSE;
        }
        if (file.fail_code != 0) {
            // A failure carries no length.
            file.length = -1;
        } else if (const std::int64_t whole = whole_file_body(head);
                   request.whole_up_to > 0 && whole >= 0 && whole <= request.whole_up_to) {
            file.body = read_body(connection, std::move(rest), whole, request.progress);
        }
        return attempt;
    }
}

// The answer to "bytes=FROM-FROM" of a file of `length` bytes (-1: any length), its one
// byte read from `rest`, which keeps what follows it.
bool one_byte_answer(const AnswerHead& head, std::int64_t from, std::int64_t length, std::string& rest) {
    // The answer must be a 206 with exactly one byte, no transfer encoding, and a Content-Range of
    // "bytes FROM-FROM/TOTAL".
    if (head.status != 206 || head.content_length != "1" || head.transfer_encoding.size() != 0) return false;
    const std::string expected = "bytes " + std::to_string(from) + "-" + std::to_string(from) + "/";
    if (head.content_range.rfind(expected, 0) != 0) return false;
    const std::string total = head.content_range.substr(expected.size());
    // A length of -1 accepts any total; otherwise the total must match, as in "bytes 1-1/5000" for
    // a length of 5000.
    if (length >= 0 && total != std::to_string(length)) return false;
    // The one byte must already be in rest; erasing it leaves what follows, which may be the start
    // of the next answer.
    if (rest.empty()) return false;
    rest.erase(0, 1);
    return true;
}

}  // namespace

bool answers_pipelined(const ProbeRequest& request, const std::atomic<bool>& cancel) {
    const auto first = parse_web_address(request.url);
    if (!first) return false;
    TrustStore trust(request.trust_file);
    const auto window = std::chrono::duration_cast<std::chrono::milliseconds>(request.patience);
    const auto start = Clock::now();
    WebAddress address = *first;
    for (int redirects = 0; redirects <= kMaxRedirects; ++redirects) {
        NetLimits limits;
        // The whole check, connect included, is bounded by one window from the start.
        limits.over_by = start + window;
        limits.connected_by = limits.over_by;
        limits.silence = window;
        limits.cancel = &cancel;
        ProbeConnection connection(limits);
        const auto proxy = proxy_for(address, proxy_environment());
        int proxy_refused = 0;
        if (open_to(connection, address, proxy, trust, proxy_refused) != NetOutcome::ok || proxy_refused != 0) return false;
        const WebAddress* plain_proxy = proxy && !address.tls ? &*proxy : nullptr;
        const auto sent = Clock::now();
        // Both requests go out in one send, before any answer is read.
        if (connection.send_all(request_for(request, address, *first, plain_proxy, "0-0", true) +
                                request_for(request, address, *first, plain_proxy, "1-1")) != NetOutcome::ok) {
            return false;
        }
        AnswerHead head;
        bool malformed = false;
        std::string rest;
        if (read_head(connection, head, malformed, &rest) != NetOutcome::ok || malformed) return false;
        if (is_redirect(head.status) && !head.location.empty()) {
            const auto next = follow_location(address, head.location);
            if (!next) return false;
            address = *next;
            continue;
        }
        // Waits for the first answer's one body byte.
        while (rest.empty()) {
            if (connection.receive(rest, 1) != NetOutcome::ok) return false;
        }
        if (!one_byte_answer(head, 0, -1, rest)) return false;
        const std::int64_t length = offered_length(head);
        // A server that answers only the first request stays silent: wait no longer than
        // the first answer took, twice over.
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sent);
        // A first answer that took 40 ms allows 80 ms for the second; one that took 1 ms still
        // allows 5 ms.
        const auto grace = std::max<std::chrono::milliseconds>(std::chrono::milliseconds(5), 2 * took);
        // The min only ever shortens the deadline, never lengthens it.
        limits.over_by = std::min(limits.over_by, Clock::now() + grace);
        limits.silence = grace;
        connection.limit(limits);
        AnswerHead second;
        // What followed the first byte may already hold the second head, so it is passed in as the
        // start of the buffer.
        if (read_head(connection, second, malformed, &rest, std::move(rest)) != NetOutcome::ok || malformed) return false;
        while (rest.empty()) {
            if (connection.receive(rest, 1) != NetOutcome::ok) return false;
        }
        // Byte 1 must exist, so the length must exceed 1; a matching ETag and Last-Modified show
        // the same version answered both requests.
        return length > 1 && one_byte_answer(second, 1, length, rest) && second.etag == head.etag &&
               second.last_modified == head.last_modified;
    }
    // This is reached only after twenty-one redirects in a row.
    return false;
}

RemoteFile probe_remote(const ProbeRequest& request, const std::atomic<bool>& cancel) {
    TrustStore trust(request.trust_file);
    RemoteFile cancelled;
    cancelled.cancelled = true;
    Attempt attempt;
    // At least one try is made even when tries is zero or negative.
    for (int n = 0; n < std::max(1, request.tries); ++n) {
        if (n > 0) {
            // Twenty sleeps of 50 ms make the one-second pause, and cancel is checked between
            // them, so a cancel ends the wait within 50 ms.
            for (int waited = 0; waited < 20 && !cancel; ++waited) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (cancel) return cancelled;
        attempt = try_once(request, cancel, trust);
        // The last attempt's file is returned even when it failed.
        if (!attempt.again || attempt.file.cancelled) break;
    }
    return attempt.file;
}

}  // namespace xldl

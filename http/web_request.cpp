/*
 * Performs one HTTP request through platform::net: it cracks the URL, opens a session, connects,
 * opens the request with settings, adds the header block, sends, then reads the body in 64 KiB
 * chunks. Failures up to the send return empty text through fail, with a numbered message in
 * status_text. After the body comes the header pass, which gives the status line, the Location,
 * and the Set-Cookie pairs merged into the caller's cookies. Last, the body is re-decoded in the
 * character set the page declares.
 */
#include "http/web_request.h"

#include "ground/codepage.h"
#include "ground/text.h"
#include "http/cookie_text.h"
#include "http/response_cookies.h"
#include "platform/system/event_pump.h"
#include "platform/system/net.h"
#include "script/regex_matcher.h"

#include <cstdlib>
#include <optional>

namespace {

constexpr std::size_t kCharsetWindow = 1024;

Text failure_text(int code) {
    const char* message = "";
    switch (code) {
    case 700: message = "700 当前系统不支持WinHttp服务!"; break;
    case 701: message = "701 解析URL地址失败!"; break;
    case 702: message = "702 创建WinHttp会话失败!"; break;
    case 703: message = "703 创建WinHttp连接失败!"; break;
    case 704: message = "704 创建WinHttp请求失败!"; break;
    case 705: message = "705 设置超时时间失败!"; break;
    case 707: message = "707 设置代理凭证失败!"; break;
    case 708: message = "708 禁止自动设置Cookies失败!"; break;
    case 709: message = "709 重定向设置失败!"; break;
    case 710: message = "710 设置协议头失败!"; break;
    case 711: message = "711 发送请求失败!"; break;
    case 712: message = "712 服务器未响应!"; break;
    case 713: message = "713 读取数据失败!"; break;
    case 714: message = "714 回答超过 16 MiB，已拒绝!"; break;
    }
    return utf8_to_ansi(message);
}

struct CrackedUrl {
    bool secure = false;
    Text host;
    int port = 0;
    Text object;  // path and query
};

// Scheme, host, port and object path; nothing when the address is not http(s) or has no host.
std::optional<CrackedUrl> crack_url(const Text& url) {
    CrackedUrl out;
    const std::size_t scheme_end = url.find("://");
    if (scheme_end == Text::npos) return std::nullopt;
    const Text scheme = gbk::to_lower_ascii(url.substr(0, scheme_end));
    if (scheme != "http" && scheme != "https") return std::nullopt;
    out.secure = scheme == "https";
    const std::size_t authority_start = scheme_end + 3;
    std::size_t authority_end = url.find_first_of("/?#", authority_start);
    if (authority_end == Text::npos) authority_end = url.size();
    Text authority = url.substr(authority_start, authority_end - authority_start);
    if (const std::size_t at = authority.rfind('@'); at != Text::npos) authority.erase(0, at + 1);
    out.port = out.secure ? 443 : 80;
    const std::size_t colon = authority.rfind(':');
    if (colon != Text::npos && authority.find(']', colon) == Text::npos) {
        const Text digits = authority.substr(colon + 1);
        char* end = nullptr;
        const long port = std::strtol(digits.c_str(), &end, 10);
        // The port must be digits only, in 1 to 65535; otherwise the address is refused and
        // becomes error 701.
        if (digits.empty() || *end != '\0' || port <= 0 || port > 65535) return std::nullopt;
        out.port = static_cast<int>(port);
        authority.resize(colon);
    }
    if (authority.size() > 1 && authority.front() == '[' && authority.back() == ']') {
        authority = authority.substr(1, authority.size() - 2);
    }
    if (authority.empty()) return std::nullopt;
    out.host = authority;
    Text rest = url.substr(authority_end);
    rest = rest.substr(0, rest.find('#'));  // the fragment never travels
    out.object = (rest.empty() || rest[0] != '/') ? "/" + rest : rest;
    return out;
}

const char* verb_of(int method) {
    switch (method) {
    case 1: return "POST";
    case 2: return "HEAD";
    case 3: return "PUT";
    // Any method code other than 1, 2 or 3 sends GET.
    default: return "GET";
    }
}

Text request_header_block(const Text& extra_headers, const Text* cookies) {
    // The caller's headers come first, and each default is added only when its marker is absent,
    // so a supplied header wins. Content-Type is looked for case-sensitively.
    Text block = extra_headers.empty() ? Text() : extra_headers + "\r\n";
    struct Default {
        const char* marker;
        bool ignore_case;
        const char* line;
    } defaults[] = {
        {"User-Agent: ", true, "User-Agent: Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; WOW64; Trident/5.0)\r\n"},
        {"Accept: ", true, "Accept: text/html, application/xhtml+xml, */*\r\n"},
        {"Accept-Encoding: ", true, "Accept-Encoding: gbk, GB2312\r\n"},
        {"Accept-Language: ", true, "Accept-Language: zh-cn\r\n"},
        {"Content-Type:", false, "Content-Type: application/x-www-form-urlencoded\r\n"},
        {"Cache-Control: ", true, "Cache-Control: no-cache\r\n"},
    };
    for (const auto& d : defaults) {
        if (!gbk::contains(block, d.marker, d.ignore_case)) block += d.line;
    }
    // A Cookie header is built from `cookies` only when the caller wrote none.
    if (!gbk::contains(block, "Cookie: ", true) && cookies != nullptr && !cookies->empty()) {
        block += "Cookie: " + *cookies + "\r\n";
    }
    return block;
}

// The page re-read in the character set its first 1024 bytes declare, when that is not GBK.
Text decode_declared_charset(const Text& text, const Bytes& body) {
    RegexMatcher matcher;
    // The charset is looked for only in the first kCharsetWindow bytes of the text.
    if (!matcher.create("<meta.+?charset=[^\\w]?([-\\w]+)", text.substr(0, kCharsetWindow))) return text;
    const Text charset = matcher.sub_match(1, 1);
    // The GB2312 family, in any letter case, is code page 936: the program's own bytes.
    if (charset.empty() || codepage::is_gbk_family(charset)) return text;
    // The raw body is decoded, not `text`, which stops at the first NUL.
    const auto decoded =
        codepage::decode_charset(std::string_view(reinterpret_cast<const char*>(body.data()), body.size()), charset);
    if (!decoded) return text;
    // Cut at the first NUL to keep Text free of NUL.
    return decoded->substr(0, decoded->find('\0'));
}

}  // namespace

Text web_request(const Text& url, int method, const Text& post_data, Text* cookies, Text* response_cookies,
                 const Text& extra_headers, Text* response_headers, bool no_redirect, const Text& user_name,
                 const Text& password, const Text& proxy, const Text& proxy_user_name, const Text& proxy_password,
                 int timeout_seconds, Text* location, Text* status_text, Bytes* response_bytes) {
    auto fail = [status_text](int code) {
        if (status_text != nullptr) *status_text = failure_text(code);
        // Pending events are pumped on every failure except 707, 708 and 709.
        if (code != 707 && code != 708 && code != 709) platform::process_pending_events();
        return Text();
    };

    const auto cracked = crack_url(url);
    if (!cracked) return fail(701);
    // For https the proxy string is passed as given; for http it gets the prefix "http=".
    const auto session = platform::net::open_session("", proxy.empty() ? "" : (cracked->secure ? proxy : "http=" + proxy));
    if (!session) return fail(702);
    const auto connection = platform::net::connect(*session, cracked->host, cracked->port);
    if (!connection) return fail(703);

    platform::net::RequestSettings settings;
    settings.secure = cracked->secure;
    // Seconds become milliseconds; zero or a negative value means 30000.
    settings.timeout_ms = timeout_seconds > 0 ? static_cast<long>(timeout_seconds) * 1000 : 30000;
    // Credentials are set only when both the name and the password are given.
    if (!user_name.empty() && !password.empty()) {
        settings.user = user_name;
        settings.password = password;
    }
    if (!proxy_user_name.empty() && !proxy_password.empty()) {
        settings.proxy_user = proxy_user_name;
        settings.proxy_password = proxy_password;
    }
    // Cookies are kept per request only when the caller keeps a cookie text.
    settings.cookies = cookies == nullptr ? platform::net::CookieMode::Off : platform::net::CookieMode::Private;
    settings.follow_redirects = !no_redirect;
    const auto request = platform::net::Request::open(*connection, verb_of(method), cracked->object, settings);
    if (!request) return fail(704);

    if (!request->add_headers(request_header_block(extra_headers, cookies), true)) return fail(710);
    switch (request->send(post_data)) {
    case platform::net::SendResult::SendFailed: return fail(711);
    case platform::net::SendResult::NoResponse: return fail(712);
    case platform::net::SendResult::Ok: break;
    }

    Bytes body;
    std::string chunk;
    while (true) {
        // Any other read failure records 713 but keeps the body read so far. That status is
        // overwritten below once headers of at least 10 bytes arrive.
        if (!request->read(chunk, 64 * 1024)) {
            // Cut off at the limit: nothing of it is given back as if it were the page.
            if (request->body_too_large()) return fail(714);
            if (status_text != nullptr) *status_text = failure_text(713);
            break;
        }
        // An empty chunk marks the end of the body.
        if (chunk.empty()) break;
        body.insert(body.end(), chunk.begin(), chunk.end());
    }

    const Text raw = request->raw_headers();
    // Without headers the caller gets empty text, and the other outputs stay as they were.
    if (raw.empty()) return {};
    if (response_headers != nullptr) *response_headers = normalise_set_cookie(raw);
    if (status_text != nullptr && raw.size() >= 10) {
        // Example: "HTTP/1.1 200 OK\r\n" finds "\r\n" at 16, so substr(9, 6) is "200 OK".
        const std::size_t end = gbk::find(raw, "\r\n", 10);
        *status_text = raw.substr(9, end == 0 ? Text::npos : end - 10);
    }
    // Pairs are appended after the caller's existing response_cookies text.
    Text collected = response_cookies != nullptr ? *response_cookies : Text();
    for (const Text& line : gbk::split(normalise_set_cookie(raw), "\r\n")) {
        if (gbk::contains(line, "Set-Cookie")) collected += set_cookie_pair(line) + "; ";
        // The last Location line wins.
        if (location != nullptr && line.size() >= 10 && gbk::equals_ignore_case(line.substr(0, 10), "Location: ")) {
            *location = line.substr(10);
        }
        platform::process_pending_events();
    }
    if (collected.size() >= 2 && collected.compare(collected.size() - 2, 2, "; ") == 0) {
        collected.resize(collected.size() - 2);
    }
    // merge_cookies strips blanks from `collected` too, so with `cookies` given, response_cookies
    // receives the blank-free form.
    if (cookies != nullptr) (void)merge_cookies(*cookies, collected);
    if (response_cookies != nullptr) *response_cookies = collected;
    if (response_bytes != nullptr) *response_bytes = body;
    // The body becomes Text up to its first NUL before it is re-decoded.
    return decode_declared_charset(gbk::text_from_bytes(body), body);
}

/*
 * Drives web_request against the fake drive. Its echo listener returns, as the body, the request
 * text it received, so these tests read the request line and headers the function wrote; its /test
 * routes set cookies, redirect, return given pages and fail on purpose. Most of the many
 * positional arguments are left empty here: location comes back through the fifteenth, status
 * through the sixteenth and raw bytes through the seventeenth. Failures give an empty body and a
 * numbered status text converted to the local code page.
 */
#include "http/web_request.h"

#include "ground/text.h"
#include "http/http_test_support.h"
#include "http/whole_resource.h"
#include "support/endless_server.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace {

using testing_support::FakeDriveSuite;
class WebRequest : public FakeDriveSuite {};

// The default header lines, in the order sent, that follow the Host line when the caller gives no
// header of its own.
const Text kDefaults =
    "User-Agent: Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; WOW64; Trident/5.0)\r\n"
    "Accept: text/html, application/xhtml+xml, */*\r\n"
    "Accept-Encoding: gbk, GB2312\r\n"
    "Accept-Language: zh-cn\r\n"
    "Content-Type: application/x-www-form-urlencoded\r\n"
    "Cache-Control: no-cache\r\n";

// A server that sends its opening and then repeats the second text forever, so only a size limit
// applied while reading can end the request.
TEST(WebRequestLimit, AnEndlessPageIsRefusedWhileItArrives) {
    testing_support::EndlessServer server("<html>", "<p>0123456789</p>");
    Text status;
    const Text page = web_request(server.url("/"), 0, {}, nullptr, nullptr, {}, nullptr, false, {}, {}, {}, {}, {},
                                  0, nullptr, &status);
    EXPECT_TRUE(page.empty()) << "a page cut off at the limit is no page";
    // 714 is the refusal status, and the body is dropped whole rather than cut short.
    EXPECT_EQ(status, utf8_to_ansi("714 回答超过 16 MiB，已拒绝!"));
    EXPECT_TRUE(fetch_whole_resource(server.url("/publisher")).empty()) << "nor a part of it as the update page";
    // 128u << 20 is 128 MiB; staying below it shows that reading stopped near the limit instead of
    // running on.
    EXPECT_LT(server.bytes_sent(), 128u << 20);
}

TEST_F(WebRequest, SendsTheDefaultLinesAndTheVerb) {
    Text status;
    const Text sent = web_request(echo() + "/a?b=1", 0, {}, nullptr, nullptr, {}, nullptr, false, {}, {}, {}, {}, {},
                                  0, nullptr, &status);
    EXPECT_EQ(sent, "GET /a?b=1 HTTP/1.1\r\nHost: " + echo_host() + "\r\n" + kDefaults + "\r\n");
    EXPECT_EQ(status, "200 OK");

    EXPECT_EQ(web_request(echo()).rfind("GET / HTTP/1.1\r\n", 0), 0u) << "no path requests /";
    // Verb 7 still sends GET, while verb 3 sends PUT.
    EXPECT_EQ(web_request(echo() + "/v", 7).rfind("GET /v", 0), 0u);
    EXPECT_EQ(web_request(echo() + "/v", 3, "x").rfind("PUT /v", 0), 0u);
    const Text get_with_body = web_request(echo() + "/g", 0, "k=v");
    EXPECT_EQ(get_with_body.rfind("GET /g", 0), 0u);
    EXPECT_EQ(get_with_body.substr(get_with_body.size() - 3), "k=v") << "a GET carries the body it is given";

    Text headers;
    // Starts non-empty so the check below proves the call clears it; verb 2 is HEAD, whose answer
    // has headers but no body.
    Bytes bytes{1};
    EXPECT_EQ(web_request(base() + "/test/status?code=200", 2, {}, nullptr, nullptr, {}, &headers, false, {}, {}, {},
                          {}, {}, 0, nullptr, nullptr, &bytes),
              "");
    EXPECT_EQ(headers.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << "HEAD answered";
    EXPECT_TRUE(bytes.empty());
}

TEST_F(WebRequest, CallerHeadersSuppressDefaultsByTheirRules) {
    // A lower-case user-agent line still removes the default one, so that search ignores case.
    const Text ua = web_request(echo() + "/u", 0, {}, nullptr, nullptr, "user-agent: X");
    EXPECT_NE(ua.find("\r\nuser-agent: X\r\n"), Text::npos);
    EXPECT_EQ(ua.find("Mozilla/5.0"), Text::npos);

    // The Content-Type search is case-sensitive, so the default is added too and, added
    // with replace, takes the caller's line's place.
    const Text ct = web_request(echo() + "/c", 0, {}, nullptr, nullptr, "content-type: text/plain");
    EXPECT_EQ(ct.find("text/plain"), Text::npos) << ct;
    EXPECT_NE(ct.find("Content-Type: application/x-www-form-urlencoded\r\n"), Text::npos);

    Text empty;
    EXPECT_EQ(web_request(echo() + "/e", 0, {}, &empty).find("Cookie"), Text::npos) << "an empty cookie text adds no line";
    Text jar = "A=1";
    EXPECT_NE(web_request(echo() + "/j", 0, {}, &jar).find("\r\nCookie: A=1\r\n"), Text::npos);
    // A Cookie line among the caller's headers replaces the jar's line instead of joining it.
    const Text own = web_request(echo() + "/o", 0, {}, &jar, nullptr, "Cookie: B=2");
    EXPECT_NE(own.find("\r\nCookie: B=2\r\n"), Text::npos);
    EXPECT_EQ(own.find("A=1"), Text::npos);
}

TEST_F(WebRequest, CookiesLocationAndStatus) {
    Text response_cookies, location, status;
    // The fifth argument receives each Set-Cookie name=value without attributes, joined by "; ",
    // whatever the header's case.
    web_request(base() + "/test/set-cookie?lower=1&c=A%3D1%3B%20path%3D%2F&c=B%3D2", 0, {}, nullptr, &response_cookies);
    EXPECT_EQ(response_cookies, "A=1; B=2");

    Text jar = "A=0; C=3";
    // A jar passed as the fourth argument is sent and then merged by the merge_cookies rules: A
    // takes its new value and C, set to deleted, is dropped, which leaves "A=1;".
    web_request(base() + "/test/set-cookie?c=A%3D1%3B%20path%3D%2F&c=C%3Ddeleted", 0, {}, &jar);
    EXPECT_EQ(jar, "A=1;");

    // The eighth argument true stops at the redirect and returns its body, location and status.
    Text body = web_request(base() + "/test/redirect?to=%2Fa%2Fb", 0, {}, nullptr, nullptr, {}, nullptr, true, {}, {},
                            {}, {}, {}, 0, &location, &status);
    EXPECT_EQ(body, "moved");
    EXPECT_EQ(location, "/a/b");
    EXPECT_EQ(status, "302 Found");
    // With it false, a relative redirect is followed, and an error page is still returned as the
    // body along with its status.
    body = web_request(base() + "/test/redirect?to=%2Ftest%2Fstatus%3Fcode%3D404", 0, {}, nullptr, nullptr, {},
                       nullptr, false, {}, {}, {}, {}, {}, 0, nullptr, &status);
    EXPECT_EQ(body, "status 404");
    EXPECT_EQ(status, "404 Not Found");
}

// Counts the lines of block, split on CRLF, that begin with start.
std::size_t count_lines_starting(const Text& block, const Text& start) {
    std::size_t n = 0;
    for (const Text& line : gbk::split(block, "\r\n")) n += line.rfind(start, 0) == 0 ? 1 : 0;
    return n;
}

// The redirect sets R=1 and leads to /test/headers, which echoes the request headers; the cookie
// it set joins the jar in a single Cookie line, placed first.
TEST_F(WebRequest, OneCookieLineAfterARedirectThatSetACookie) {
    const Text url = base() + "/test/redirect?c=R%3D1%3B%20path%3D%2F&to=%2Ftest%2Fheaders";
    Text jar = "A=1";
    const Text sent = web_request(url, 0, {}, &jar);
    EXPECT_EQ(count_lines_starting(sent, "Cookie:"), 1u) << sent;
    EXPECT_NE(sent.find("Cookie: R=1; A=1\r\n"), Text::npos) << sent;

    // When the jar already holds R, the jar's value is kept over the one the redirect set.
    jar = "R=9; A=1";
    const Text mine_wins = web_request(url, 0, {}, &jar);
    EXPECT_EQ(count_lines_starting(mine_wins, "Cookie:"), 1u) << mine_wins;
    EXPECT_NE(mine_wins.find("Cookie: R=9; A=1\r\n"), Text::npos) << "the caller's value wins\n" << mine_wins;
}

// The raw route answers with the given text as it stands, so here lines end in LF alone. Status,
// cookies and location are still found, and the header out-parameter comes back with CRLF and the
// canonical Set-Cookie spelling.
TEST_F(WebRequest, HeaderLinesEndingInLfAlone) {
    const Text raw = "HTTP/1.1 200 OK\nSet-Cookie: A=1; path=/\nset-cookie: B=2\nLocation: /next\n\nbody";
    Text cookies, headers, location, status;
    EXPECT_EQ(web_request(echo() + "/raw/" + url_encode(raw), 0, {}, nullptr, &cookies, {}, &headers, false, {}, {}, {},
                          {}, {}, 0, &location, &status),
              "body");
    EXPECT_EQ(status, "200 OK");
    EXPECT_EQ(cookies, "A=1; B=2");
    EXPECT_EQ(location, "/next");
    EXPECT_EQ(headers, "HTTP/1.1 200 OK\r\nSet-Cookie: A=1; path=/\r\nSet-Cookie: B=2\r\nLocation: /next\r\n\r\n");
}

TEST_F(WebRequest, ResponseHeadersSpellSetCookieOneWay) {
    Text headers;
    web_request(base() + "/test/set-cookie?lower=1&c=A%3D1", 0, {}, nullptr, nullptr, {}, &headers);
    EXPECT_NE(headers.find("\r\nSet-Cookie: A=1\r\n"), Text::npos) << headers;
    EXPECT_EQ(headers.find("set-cookie"), Text::npos) << headers;
}

TEST_F(WebRequest, CharsetNamesOfTheGb2312FamilyReadAsCodePage936) {
    // 丂 81 40, 喆 86 B4, 堃 88 D2: GBK-only characters that strict GB2312 turns into "?".
    const Text names = "\x81\x40\x86\xB4\x88\xD2";
    // Each name in the family is read as code page 936, so the bytes come back exactly as sent.
    for (const char* charset : {"GB2312", "gb2312", "GBK", "cp936", "x-gbk", "csgb2312"}) {
        const Text page = Text("<meta charset=") + charset + ">" + names;
        EXPECT_EQ(web_request(base() + "/test/page?body=" + url_encode(page, true)), page) << charset;
    }
    // A UTF-8 page is converted to the local code page, and the charset name is matched whatever
    // its case.
    EXPECT_EQ(web_request(base() + "/test/page?body=" + url_encode("<meta charset=UTF-8>\xE4\xB8\xAD", true)),
              "<meta charset=UTF-8>\xD6\xD0")
        << "names compare without case";
}

TEST_F(WebRequest, AnExoticDeclaredCharsetLeavesTheBytesRaw) {
    // A stateful converter with a shift byte at the very end once read past its buffer.
    const Text page = Text("<meta charset=iso-2022-cn-ext>") + "\x0E";
    // Makes sure the shift byte is the very last byte of the page.
    ASSERT_EQ(page.size(), 31u);
    // This charset is not converted, so the page comes back byte for byte.
    EXPECT_EQ(web_request(base() + "/test/page?body=" + url_encode(page, true)), page);
}

// Only the plain "name=utf-8" case is redecoded. The raw bytes are the undecoded answer, so the
// page equals them exactly when no redecoding happened; the gb2312 case already holds the expected
// bytes without it.
TEST_F(WebRequest, RedecodesTheDeclaredCharset) {
    const Text zhongwen = "\xD6\xD0\xCE\xC4";
    struct Case {
        const char* query;
        bool decoded;
    } cases[] = {{"name=utf-8", true}, {"name=gb2312", false}, {"", false}, {"name=utf-8&late=1", false},
                 {"name=no-such-charset", false}};
    for (const auto& c : cases) {
        Bytes raw;
        const Text page = web_request(base() + "/test/charset?" + c.query, 0, {}, nullptr, nullptr, {}, nullptr, false,
                                      {}, {}, {}, {}, {}, 0, nullptr, nullptr, &raw);
        EXPECT_EQ(page.find(zhongwen) != Text::npos, c.decoded || std::string(c.query) == "name=gb2312") << c.query;
        EXPECT_EQ(page == gbk::text_from_bytes(raw), !c.decoded) << c.query;
    }
}

TEST_F(WebRequest, FailuresGiveTheirNumberedTexts) {
    // A listener that accepts and never answers.
    const int silent = socket(AF_INET, SOCK_STREAM, 0);
    // Port 0 lets the system choose a free port, which getsockname reads back.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ASSERT_EQ(bind(silent, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // The kernel completes connections into the backlog, while nothing ever reads from or answers
    // them.
    ASSERT_EQ(listen(silent, 4), 0);
    getsockname(silent, reinterpret_cast<sockaddr*>(&addr), &len);
    const Text silent_url = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/";

    struct Case {
        Text url;
        int timeout;
        const char* expected_utf8;
    } cases[] = {
        {"not a url", 0, "701 解析URL地址失败!"},
        {"ftp://host/x", 0, "701 解析URL地址失败!"},
        {"http:///path", 0, "701 解析URL地址失败!"},
        {"http://127.0.0.1:1/", 0, "711 发送请求失败!"},
        {silent_url, 1, "712 服务器未响应!"},
    };
    for (const auto& c : cases) {
        Text status;
        const auto t0 = std::chrono::steady_clock::now();
        const Text body = web_request(c.url, 0, {}, nullptr, nullptr, {}, nullptr, false, {}, {}, {}, {}, {},
                                      c.timeout, nullptr, &status);
        EXPECT_EQ(body, "");
        EXPECT_EQ(status, utf8_to_ansi(c.expected_utf8)) << c.url;
        // Every failure must come back well within ten seconds.
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10)) << c.url;
    }
    close(silent);

    Text status;
    // /test/drop breaks off after 100 bytes of body; what arrived is kept, and the status text is
    // the response's status line.
    const Text partial = web_request(base() + "/test/drop", 0, {}, nullptr, nullptr, {}, nullptr, false, {}, {}, {},
                                     {}, {}, 0, nullptr, &status);
    EXPECT_EQ(partial.size(), 100u);
    EXPECT_EQ(status, "200 OK") << "the status line replaces the 713 message";
}

TEST_F(WebRequest, ProxyNameFollowsTheScheme) {
    // The echo listener stands in for a proxy: an http request reaches it in proxy form.
    const Text sent = web_request("http://example.invalid/p", 0, {}, nullptr, nullptr, {}, nullptr, false, {}, {},
                                  echo_host());
    // The request reaches the listener named as proxy with the full URL in its request line.
    EXPECT_EQ(sent.rfind("GET http://example.invalid/p HTTP/1.1\r\n", 0), 0u) << sent;
}

}  // namespace

/*
 * Drives wininet_request, which returns the body as bytes, and wininet_get_text, which gives it as
 * text, against the fake drive. The echo listener answers with the request it received, so these
 * tests read back the header block the function writes. Cookies come from the caller's text, from
 * response Set-Cookie lines, or from the process-wide CookieStore, which keeps cookies per host
 * and saves only persistent ones to its file. Tests that open the shared store on another file
 * reopen cookies.txt at the end, because later tests use it.
 */
#include "http/wininet_request.h"

#include "ground/text.h"

#include "http/http_test_support.h"
#include "platform/system/cookie_store.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

namespace {

using testing_support::FakeDriveSuite;
class WininetRequest : public FakeDriveSuite {};

// Copies the bytes one for one into a Text, with no code-page conversion.
Text as_text(const Bytes& b) { return Text(b.begin(), b.end()); }

TEST_F(WininetRequest, SendsTheDefaultHeaderBlock) {
    const Text url = echo() + "/dir?x=1";
    Text headers;
    // Verb 7 sends a GET without the body. The sixth argument is both input and output: it comes
    // back holding the header lines the function added after User-Agent, without the final CRLF.
    const Text sent = as_text(wininet_request(url, 7, "ignored for GET", nullptr, nullptr, &headers));
    // The default Referer is the requested URL itself.
    EXPECT_EQ(sent, "GET /dir?x=1 HTTP/1.1\r\nHost: " + echo_host() +
                        "\r\nUser-Agent: Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)\r\n"
                        "Accept: */*\r\nReferer: " + url +
                        "\r\nAccept-Language: zh-cn\r\nContent-Type: application/x-www-form-urlencoded\r\n\r\n");
    EXPECT_EQ(headers, "Accept: */*\r\nReferer: " + url +
                           "\r\nAccept-Language: zh-cn\r\nContent-Type: application/x-www-form-urlencoded");
}

TEST_F(WininetRequest, CallerHeadersAndBodies) {
    struct Case {
        Text headers;
        std::vector<Text> present, absent;
    } cases[] = {
        {"Accept: text/html", {"\r\nAccept: text/html\r\n"}, {"Accept: */*"}},
        {"accept: x", {"\r\naccept: x\r\n", "\r\nAccept: */*\r\n"}, {}},
        {"User-Agent: Tester/2\r\nReferer: r", {"\r\nUser-Agent: Tester/2\r\n", "\r\nReferer: r\r\n"}, {"Mozilla/4.0", "Referer: http"}},
    };
    for (auto& c : cases) {
        Text headers = c.headers;
        const Text sent = as_text(wininet_request(echo() + "/h", 0, {}, nullptr, nullptr, &headers));
        for (const Text& p : c.present) EXPECT_NE(sent.find(p), Text::npos) << p << " in\n" << sent;
        for (const Text& a : c.absent) EXPECT_EQ(sent.find(a), Text::npos) << a << " in\n" << sent;
    }

    Bytes post_bytes;
    // The ninth argument receives the body as it was sent.
    const Text posted = as_text(wininet_request(echo() + "/p", 1, "a=1&b=2", nullptr, nullptr, nullptr, nullptr,
                                                false, &post_bytes));
    EXPECT_EQ(posted.rfind("POST /p HTTP/1.1\r\n", 0), 0u);
    EXPECT_EQ(posted.substr(posted.size() - 7), "a=1&b=2");
    EXPECT_NE(posted.find("\r\nContent-Length: 7\r\n"), Text::npos);
    EXPECT_EQ(as_text(post_bytes), "a=1&b=2");

    // A POST with no body still states Content-Length 0.
    const Text empty_post = as_text(wininet_request(echo() + "/e", 1));
    EXPECT_EQ(empty_post.rfind("POST /e HTTP/1.1\r\n", 0), 0u);
    EXPECT_NE(empty_post.find("\r\nContent-Length: 0\r\n"), Text::npos);
}

TEST_F(WininetRequest, CollectsAndMergesCookies) {
    const Text url = base() + "/test/set-cookie?lower=1&c=A%3D1%3B%20path%3D%2F&c=B%3D2";
    Text response_cookies, response_headers;
    wininet_request(url, 0, {}, nullptr, &response_cookies, nullptr, &response_headers);
    EXPECT_EQ(response_cookies, "A=1; B=2");
    EXPECT_NE(response_headers.find("\r\nSet-Cookie: A=1; path=/\r\n"), Text::npos) << "spelling normalised";
    EXPECT_EQ(response_headers.rfind("HTTP/1.1 200 OK\r\n", 0), 0u);

    Text cookies = "A=0; Z=9";
    Text merged;
    // The caller's cookies are sent as written. Afterwards the fourth argument holds the merged
    // text and the fifth mirrors it.
    const Text sent = as_text(wininet_request(echo() + "/c", 0, {}, &cookies, &merged));
    EXPECT_NE(sent.find("\r\nCookie: A=0; Z=9\r\n"), Text::npos);
    EXPECT_EQ(cookies, "A=0;Z=9") << "nothing set: blanks removed, no other change";
    EXPECT_EQ(merged, "A=0;Z=9");

    // A response that sets A and B merges as merge_cookies does: A is replaced, B is added, and a
    // trailing ";" follows since something was set.
    cookies = "A=0";
    wininet_request(url, 0, {}, &cookies, &merged);
    EXPECT_EQ(cookies, "A=1;B=2;");
    EXPECT_EQ(merged, "A=1;B=2;");
}

TEST_F(WininetRequest, SharedStoreCarriesCookiesPerHostAndAcrossARestart) {
    auto& store = platform::CookieStore::shared();
    const auto file = home_->path() / "restart-cookies.txt";
    // The set-cookie call below sets one cookie with an expiry and one without.
    store.open(file);
    int changes = 0;
    // The listener captures a local, so it is cleared before the test returns.
    store.set_change_listener([&changes] { ++changes; });
    wininet_request(base() + "/test/set-cookie?c=KEEP%3Dv1%3B%20expires%3DFri%2C%2001%20Jan%202038%2000%3A00%3A00%20GMT%3B%20path%3D%2F&c=SESSION%3Ds1%3B%20path%3D%2F");
    EXPECT_GT(changes, 0);
    const Text both = wininet_get_text(base() + "/test/cookies");
    EXPECT_TRUE(both == "KEEP=v1; SESSION=s1" || both == "SESSION=s1; KEEP=v1") << both;
    // Another host (the same machine under another name) gets none of them.
    const Text other = "http://localhost:" + base().substr(base().rfind(':') + 1) + "/test/cookies";
    EXPECT_EQ(wininet_get_text(other), "");
    // Cookies the caller supplies turn the store off for that request.
    Text mine = "MINE=1";
    // Only MINE=1 is echoed back, so the store adds nothing when the caller gives cookies.
    EXPECT_EQ(gbk::text_from_bytes(wininet_request(base() + "/test/cookies", 0, {}, &mine)), "MINE=1");

    struct stat info {};
    ASSERT_EQ(stat(file.c_str(), &info), 0);
    // The cookie file is readable and writable by its owner alone.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    std::ifstream in(file);
    const std::string saved((std::istreambuf_iterator<char>(in)), {});
    // Saved lines are tab-separated; the persistent cookie is written and the session cookie is
    // not.
    EXPECT_NE(saved.find("KEEP\tv1"), std::string::npos);
    EXPECT_EQ(saved.find("SESSION"), std::string::npos) << "session cookies stay in memory";

    store.close();
    // Closing and reopening reloads from the file, so only the persistent cookie is left.
    store.open(file);
    EXPECT_EQ(wininet_get_text(base() + "/test/cookies"), "KEEP=v1") << "the persistent cookie survives a restart";
    // A cookie is removed by host, path and name.
    store.remove("127.0.0.1", "/", "KEEP");
    EXPECT_EQ(wininet_get_text(base() + "/test/cookies"), "");
    store.set_change_listener(nullptr);
}

std::size_t count_lines_starting(const Text& block, const Text& start) {
    std::size_t n = 0;
    for (const Text& line : gbk::split(block, "\r\n")) n += line.rfind(start, 0) == 0 ? 1 : 0;
    return n;
}

// A cookie from the store and a Cookie line in the caller's headers go out as one line, with the
// store's entries first.
TEST_F(WininetRequest, OneCookieLineWithTheStoreAndTheCallersLine) {
    auto& store = platform::CookieStore::shared();
    store.open(home_->path() / "one-line-cookies.txt");
    wininet_request(base() + "/test/set-cookie?c=S%3D1%3B%20path%3D%2F");

    Text extra = "Cookie: X=1";
    const Text sent = gbk::text_from_bytes(wininet_request(base() + "/test/headers", 0, {}, nullptr, nullptr, &extra));
    EXPECT_EQ(count_lines_starting(sent, "Cookie:"), 1u) << sent;
    EXPECT_NE(sent.find("Cookie: S=1; X=1\r\n"), Text::npos) << sent;

    // Where the caller's line names a cookie the store holds, the caller's value is the one sent.
    extra = "Cookie: S=2; X=1";
    const Text mine_wins = gbk::text_from_bytes(wininet_request(base() + "/test/headers", 0, {}, nullptr, nullptr, &extra));
    EXPECT_EQ(count_lines_starting(mine_wins, "Cookie:"), 1u) << mine_wins;
    EXPECT_NE(mine_wins.find("Cookie: S=2; X=1\r\n"), Text::npos) << mine_wins;
    EXPECT_EQ(wininet_get_text(base() + "/test/cookies"), "S=1") << "the caller's value never reaches the store";

    // What a response sets on such a request still reaches the store.
    extra = "Cookie: X=1";
    wininet_request(base() + "/test/set-cookie?c=N%3D1%3B%20path%3D%2F", 0, {}, nullptr, nullptr, &extra);
    const Text now = wininet_get_text(base() + "/test/cookies");
    EXPECT_TRUE(now == "S=1; N=1" || now == "N=1; S=1") << now;
    // Returns to the file the suite opened, because later tests share the store.
    store.open(home_->path() / "cookies.txt");
}

TEST_F(WininetRequest, HeaderLinesEndingInLfAlone) {
    // Lines end in LF alone; the header out-parameter comes back with CRLF and the canonical
    // Set-Cookie spelling.
    const Text raw = "HTTP/1.1 200 OK\nSet-Cookie: A=1; path=/\nset-cookie: B=2\n\nbody";
    Text cookies, headers;
    EXPECT_EQ(gbk::text_from_bytes(wininet_request(echo() + "/raw/" + url_encode(raw), 0, {}, nullptr, &cookies,
                                                   nullptr, &headers)),
              "body");
    EXPECT_EQ(cookies, "A=1; B=2");
    EXPECT_EQ(headers, "HTTP/1.1 200 OK\r\nSet-Cookie: A=1; path=/\r\nSet-Cookie: B=2\r\n\r\n");
}

// The store creates missing folders with mode 0700 and its file with 0600, and leaves a folder
// that already exists as it was.
TEST_F(WininetRequest, TheStoreMakesPrivateOnlyAFolderItCreates) {
    auto& store = platform::CookieStore::shared();
    const auto given = home_->path() / "given";
    std::filesystem::create_directory(given);
    ::chmod(given.c_str(), 0755);
    store.open(given / "cookies.txt");
    store.set(platform::Cookie{"127.0.0.1", false, "/", false, false, 2145916800, "K", "v"});
    struct stat info {};
    ASSERT_EQ(stat(given.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0755u) << "a folder it was given keeps its mode";

    // Two folder levels that do not exist yet; the deeper one is checked.
    const auto made = home_->path() / "made" / "tarrow";
    store.open(made / "cookies.txt");
    store.set(platform::Cookie{"127.0.0.1", false, "/", false, false, 2145916800, "K", "v"});
    ASSERT_EQ(stat(made.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u) << "a folder it made is private";
    ASSERT_EQ(stat((made / "cookies.txt").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    store.open(home_->path() / "cookies.txt");
}

// By default a redirect is followed; with the eighth argument true the call stops at the 302 and
// returns its body.
TEST_F(WininetRequest, RedirectsAndBadAnswers) {
    const Text target = base() + "/test/status?code=201";
    const Text redirect = base() + "/test/redirect?to=" + "%2Ftest%2Fstatus%3Fcode%3D201";
    EXPECT_EQ(wininet_get_text(redirect), "status 201");
    Text headers;
    EXPECT_EQ(gbk::text_from_bytes(wininet_request(redirect, 0, {}, nullptr, nullptr, nullptr, &headers, true)), "moved");
    EXPECT_EQ(headers.rfind("HTTP/1.1 302", 0), 0u);

    EXPECT_EQ(wininet_get_text(base() + "/test/status?code=404"), "status 404") << "an error page's body is a body";
    const Bytes nul = wininet_request(base() + "/test/nul-body");
    // The raw answer is five bytes long, while wininet_get_text yields only two characters of it.
    EXPECT_EQ(nul.size(), 5u);
    EXPECT_EQ(wininet_get_text(base() + "/test/nul-body"), "ab");
    EXPECT_EQ(wininet_get_text(base() + "/test/drop").size(), 100u) << "a broken body ends where it broke";

    // Preset so the result shows that the block replaced it; this answer's headers run past 100000
    // bytes and end with a late cookie.
    headers = "x";
    const Text big = gbk::text_from_bytes(wininet_request(base() + "/test/big-headers?size=100000", 0, {}, nullptr,
                                                          nullptr, nullptr, &headers));
    EXPECT_EQ(big, "big headers");
    EXPECT_GT(headers.size(), 100000u) << "the whole block, not 5000 bytes of it";
    EXPECT_NE(headers.find("Set-Cookie: LATE=1"), Text::npos);

    // A refused connection still resets the response cookies to empty.
    Text refused_cookies = "stale";
    EXPECT_TRUE(wininet_request("http://127.0.0.1:1/x", 0, {}, nullptr, &refused_cookies).empty());
    EXPECT_EQ(refused_cookies, "") << "nothing arrived, so nothing was set";
    Text untouched_cookies = "keep", untouched_headers = "keep";
    // An address with no host fails before any connection is made, leaving both out-parameters as
    // they were.
    EXPECT_TRUE(wininet_request("http:///nohost", 0, {}, nullptr, &untouched_cookies, &untouched_headers).empty());
    EXPECT_EQ(untouched_cookies, "keep");
    EXPECT_EQ(untouched_headers, "keep") << "a failed connect extends nothing";
}

}  // namespace

// Which redirects the two request operations follow, and how: never from https down to
// http, a POST answered by 301, 302 or 303 goes on as a GET without its body. An https
// server on loopback with a certificate made for the test; verification stays on.
#include "ground/text.h"
#include "http/http_test_support.h"
#include "http/web_request.h"
#include "http/wininet_request.h"
#include "platform/system/net.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <cstdlib>
#include <thread>

namespace {

using testing_support::FakeDriveSuite;

class RedirectPolicy : public FakeDriveSuite {
protected:
    static void SetUpTestSuite() {
        FakeDriveSuite::SetUpTestSuite();
        cert_ = (home_->path() / "cert.pem").string();
        const std::string key = (home_->path() / "key.pem").string();
        const std::string make = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2"
                                 " -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout " + key +
                                 " -out " + cert_ + " >/dev/null 2>&1";
        ASSERT_EQ(std::system(make.c_str()), 0) << "the openssl command makes the test's certificate";
        tls_ = new httplib::SSLServer(cert_.c_str(), key.c_str());
        ASSERT_TRUE(tls_->is_valid());
        // Answers 302 with Location set to the "to" parameter and "moved" as the body, which is
        // what a caller gets when the redirect is not followed.
        tls_->Get("/redirect", [](const httplib::Request& req, httplib::Response& res) {
            res.set_redirect(req.get_param_value("to"), 302);
            res.set_content("moved", "text/plain");
        });
        tls_->Get("/page", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("secure page", "text/plain");
        });
        tls_port_ = tls_->bind_to_any_port("127.0.0.1");
        ASSERT_GT(tls_port_, 0);
        // listen_after_bind blocks until stop(), so it runs on its own thread.
        tls_thread_ = new std::thread([] { tls_->listen_after_bind(); });
        platform::net::trust_extra_ca_file(cert_);
    }
    // stop() comes before join(), or join waits forever; the null checks cover a setup cut short
    // by a failed ASSERT.
    static void TearDownTestSuite() {
        platform::net::trust_extra_ca_file({});
        if (tls_ != nullptr) tls_->stop();
        if (tls_thread_ != nullptr) tls_thread_->join();
        delete tls_thread_;
        delete tls_;
        tls_thread_ = nullptr;
        tls_ = nullptr;
        FakeDriveSuite::TearDownTestSuite();
    }

    static std::string secure() { return "https://127.0.0.1:" + std::to_string(tls_port_); }

    static inline std::string cert_;
    static inline httplib::SSLServer* tls_ = nullptr;
    static inline std::thread* tls_thread_ = nullptr;
    static inline int tls_port_ = 0;
};

TEST_F(RedirectPolicy, NeverFromHttpsDownToHttp) {
    // An https address that redirects to the plain-http fake drive.
    const Text down = secure() + "/redirect?to=" + url_encode(base() + "/test/status?code=201", true);
    Text status, location;
    // Location is the fifteenth argument and status the sixteenth. With the eighth argument false,
    // redirects are followed, yet the downgrade is refused and the 302 answer itself comes back.
    EXPECT_EQ(web_request(down, 0, {}, nullptr, nullptr, {}, nullptr, false, {}, {}, {}, {}, {}, 0, &location, &status),
              "moved");
    EXPECT_EQ(status, "302 Found") << "the redirect response itself is the answer";
    EXPECT_EQ(location, base() + "/test/status?code=201");
    Text headers;
    // wininet_request returns bytes; it refuses the downgrade too, and its header out-parameter
    // shows the 302 status line.
    EXPECT_EQ(gbk::text_from_bytes(wininet_request(down, 0, {}, nullptr, nullptr, nullptr, &headers)), "moved");
    EXPECT_EQ(headers.rfind("HTTP/1.1 302", 0), 0u);

    // Staying on https, and going up from http to https, are followed.
    const Text across = secure() + "/redirect?to=%2Fpage";
    EXPECT_EQ(web_request(across), "secure page");
    EXPECT_EQ(wininet_get_text(across), "secure page");
    // The fake drive's own /test/redirect sends a plain-http request on to the https page.
    const Text up = base() + "/test/redirect?to=" + url_encode(secure() + "/page", true);
    EXPECT_EQ(web_request(up), "secure page");
    EXPECT_EQ(wininet_get_text(up), "secure page");
}

// Without the extra trust the self-signed certificate fails, giving an empty body and status 711.
// The trust is restored at the end, since the later checks and tests in the suite need it.
TEST_F(RedirectPolicy, CertificatesAreStillVerified) {
    platform::net::trust_extra_ca_file({});
    Text status;
    EXPECT_EQ(web_request(secure() + "/page", 0, {}, nullptr, nullptr, {}, nullptr, false, {}, {}, {}, {}, {}, 0,
                          nullptr, &status),
              "");
    EXPECT_EQ(status.substr(0, 3), "711");
    EXPECT_TRUE(wininet_request(secure() + "/page").empty());
    platform::net::trust_extra_ca_file(cert_);
    EXPECT_EQ(wininet_get_text(secure() + "/page"), "secure page");
}

// For each code, verb 1 posts "k=v" to a fake drive redirect that points at the echo listener,
// which returns the request it got; both request functions must send the same verb and body.
TEST_F(RedirectPolicy, APostAnswered301To303GoesOnAsAGetWithoutItsBody) {
    struct Case {
        int code;
        const char* verb_after;
        bool body_after;
    } cases[] = {{301, "GET", false}, {302, "GET", false}, {303, "GET", false}, {307, "POST", true}, {308, "POST", true}};
    for (const auto& c : cases) {
        const Text url = base() + "/test/redirect?code=" + std::to_string(c.code) + "&to=" + url_encode(echo() + "/m", true);
        const Text by_web = web_request(url, 1, "k=v");
        const Text by_wininet = gbk::text_from_bytes(wininet_request(url, 1, "k=v"));
        for (const Text& sent : {by_web, by_wininet}) {
            EXPECT_EQ(sent.rfind(std::string(c.verb_after) + " /m HTTP/1.1\r\n", 0), 0u) << c.code << "\n" << sent;
            // A kept body means the echoed request ends with the blank line and then "k=v", seven
            // bytes in all.
            EXPECT_EQ(sent.size() >= 7 && sent.compare(sent.size() - 7, 7, "\r\n\r\nk=v") == 0, c.body_after)
                << c.code << "\n" << sent;
            // Content-Length goes with the body: it is dropped for 301 to 303 and kept for 307 and
            // 308.
            EXPECT_EQ(sent.find("Content-Length") != Text::npos, c.body_after) << c.code << "\n" << sent;
        }
    }
}

}  // namespace

// Requests go through the proxy the environment names (http_proxy, https_proxy, all_proxy,
// either case), except to the hosts no_proxy lists. The proxy is a small one on loopback
// and the only way to the "*.proxied.test" hosts; https goes through it by CONNECT.
#include "ground/text.h"
#include "http/http_test_support.h"
#include "http/web_request.h"
#include "http/wininet_request.h"
#include "platform/system/net.h"
#include "support/loopback_proxy.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <cstdlib>
#include <map>
#include <thread>

namespace {

using testing_support::FakeDriveSuite;
using testing_support::LoopbackProxy;

// Sets the given proxy variables, with every other one unset, for one scope.
class ProxyEnvironment {
public:
    // Saves and unsets each of the eight names that has a value now, so a variable the test does
    // not name cannot steer the request; only then are the given values set.
    explicit ProxyEnvironment(const std::map<std::string, std::string>& values) {
        for (const char* name : kNames) {
            if (const char* old = std::getenv(name)) saved_[name] = old;
            unsetenv(name);
        }
        for (const auto& [name, value] : values) setenv(name.c_str(), value.c_str(), 1);
    }
    // Unsets all eight first, so a name the constructor set that had no value before goes away,
    // then puts back the saved values.
    ~ProxyEnvironment() {
        for (const char* name : kNames) unsetenv(name);
        for (const auto& [name, value] : saved_) setenv(name.c_str(), value.c_str(), 1);
    }

private:
    static constexpr const char* kNames[] = {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
                                             "all_proxy",  "ALL_PROXY",  "no_proxy",    "NO_PROXY"};
    // Holds only the names that had a value at construction.
    std::map<std::string, std::string> saved_;
};

// Adds an https server on loopback to the fake drive. Its certificate names secure.proxied.test,
// the host hidden_secure uses, so verification through the CONNECT tunnel can pass.
class Proxy : public FakeDriveSuite {
protected:
    static void SetUpTestSuite() {
        FakeDriveSuite::SetUpTestSuite();
        cert_ = (home_->path() / "cert.pem").string();
        const std::string key = (home_->path() / "key.pem").string();
        const std::string make = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2"
                                 " -subj /CN=secure.proxied.test -addext subjectAltName=DNS:secure.proxied.test -keyout " +
                                 key + " -out " + cert_ + " >/dev/null 2>&1";
        ASSERT_EQ(std::system(make.c_str()), 0) << "the openssl command makes the test's certificate";
        tls_ = new httplib::SSLServer(cert_.c_str(), key.c_str());
        ASSERT_TRUE(tls_->is_valid());
        tls_->Get("/page", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("secure page", "text/plain");
        });
        tls_port_ = tls_->bind_to_any_port("127.0.0.1");
        ASSERT_GT(tls_port_, 0);
        // listen_after_bind blocks, so it runs on its own thread until stop() in teardown.
        tls_thread_ = new std::thread([] { tls_->listen_after_bind(); });
        // The certificate is self-signed, so requests accept it only once it is trusted as an
        // extra CA.
        platform::net::trust_extra_ca_file(cert_);
    }
    // stop() must come before join(), or join waits on a listen loop that never ends; the null
    // checks cover a setup cut short by a failed ASSERT.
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

    // The echo listener and the https server under names only the proxy knows.
    static std::string hidden_echo() { return "http://echo.proxied.test:" + echo().substr(echo().rfind(':') + 1); }
    static std::string hidden_secure() { return "https://secure.proxied.test:" + std::to_string(tls_port_); }

    static inline std::string cert_;
    static inline httplib::SSLServer* tls_ = nullptr;
    static inline std::thread* tls_thread_ = nullptr;
    static inline int tls_port_ = 0;
};

// Each variable is set alone in turn. The hidden hosts are reachable only through the proxy, so
// getting back the echoed request line, or the secure page, proves the variable carried that
// scheme; a scheme it does not carry fails.
TEST_F(Proxy, EachVariableLeadsItsSchemeThroughTheProxy) {
    LoopbackProxy proxy;
    ASSERT_GT(proxy.port(), 0);
    struct Case {
        const char* variable;
        bool http, https;  // which scheme it carries
    } cases[] = {
        {"http_proxy", true, false},  {"HTTP_PROXY", true, false}, {"https_proxy", false, true},
        {"HTTPS_PROXY", false, true}, {"all_proxy", true, true},   {"ALL_PROXY", true, true},
    };
    for (const Case& c : cases) {
        // Scoped to one iteration, so the previous case's variable is gone before the next one is
        // set.
        ProxyEnvironment environment({{c.variable, proxy.address()}});
        const Text plain = web_request(hidden_echo() + "/plain");
        // The echo listener answers with the request it received, so a body that starts with the
        // request line means the request arrived.
        EXPECT_EQ(plain.rfind("GET /plain HTTP/1.1\r\n", 0) == 0, c.http) << c.variable << ": " << plain;
        // wininet_get_text is checked under the same variable, with its own path.
        EXPECT_EQ(wininet_get_text(hidden_echo() + "/other").rfind("GET /other HTTP/1.1\r\n", 0) == 0, c.http)
            << c.variable;
        EXPECT_EQ(web_request(hidden_secure() + "/page") == "secure page", c.https) << c.variable;
    }
    const auto lines = proxy.request_lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "GET " + hidden_echo() + "/plain HTTP/1.1"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "CONNECT " + hidden_secure().substr(8) + " HTTP/1.1"), lines.end())
        << "https goes through a tunnel: the proxy sees no more than the host";
}

TEST_F(Proxy, NoProxyHostsGoDirect) {
    LoopbackProxy proxy;
    for (const char* variable : {"no_proxy", "NO_PROXY"}) {
        ProxyEnvironment environment({{"http_proxy", proxy.address()}, {variable, "localhost,127.0.0.1,proxied.test"}});
        EXPECT_EQ(web_request(echo() + "/direct").rfind("GET /direct HTTP/1.1\r\n", 0), 0u) << variable;
        EXPECT_EQ(web_request(hidden_echo() + "/hidden"), "") << variable << ": a listed host is never sent to the proxy";
    }
    // Across both spellings the proxy received nothing at all.
    EXPECT_TRUE(proxy.request_lines().empty());
}

TEST_F(Proxy, AProxyTheCallerNamesWinsOverTheEnvironment) {
    LoopbackProxy named, environment_one;
    ProxyEnvironment environment({{"http_proxy", environment_one.address()}});
    // The eleventh argument names a proxy as host and port, and it is used instead of the one in
    // http_proxy.
    const Text sent = web_request(hidden_echo() + "/named", 0, {}, nullptr, nullptr, {}, nullptr, false, {}, {},
                                  "127.0.0.1:" + std::to_string(named.port()));
    EXPECT_EQ(sent.rfind("GET /named HTTP/1.1\r\n", 0), 0u) << sent;
    EXPECT_EQ(named.request_lines().size(), 1u);
    EXPECT_TRUE(environment_one.request_lines().empty());
}

}  // namespace

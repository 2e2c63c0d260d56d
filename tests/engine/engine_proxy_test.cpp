// Proxies from the environment: the probe and aria2's transfer both go through the proxy
// that http_proxy (in either case, or all_proxy) names, to a host only the proxy can reach;
// no_proxy sends a host direct.

#include "engine/engine_fixture.h"

#include "engine/proxy_choice.h"
#include "support/loopback_listener.h"

#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using namespace engine_testing;

// hidden_link puts this name in place of 127.0.0.1. A transfer can then only succeed if its
// request reaches ForwardProxy, which maps the name back to loopback. The no_proxy case expects
// the direct lookup of the name to fail.
constexpr const char* kHiddenHost = "only-via-proxy.invalid";  // resolves nowhere

// A plain http proxy on loopback that takes requests for kHiddenHost:PORT and hands them to
// 127.0.0.1:PORT, one request per connection.
class ForwardProxy {
public:
    // The tests check port() against 0 before using the proxy. If the listener cannot be opened,
    // no serving thread is started.
    ForwardProxy() {
        listener_ = testing_support::listen_on_loopback(port_);
        if (listener_ < 0) return;
        thread_ = std::thread([this] { serve(); });
    }
    // Shutting the listener down makes the blocking accept4 in serve() fail, so serve() returns.
    // thread_ is joined before connections_ because serve() is the only code that appends to that
    // vector.
    ~ForwardProxy() {
        ::shutdown(listener_, SHUT_RDWR);
        ::close(listener_);
        if (thread_.joinable()) thread_.join();
        for (std::thread& t : connections_) t.join();
    }
    int port() const { return port_; }
    // requests_ is atomic because relay threads increment it while the test thread reads it.
    int requests() const { return requests_; }

private:
    // Each accepted connection gets its own relay thread. The loop ends only when accept4 fails,
    // normally once the destructor has shut the listener down.
    void serve() {
        for (;;) {
            const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) return;
            connections_.emplace_back([this, client] { relay(client); });
        }
    }

    // It reads until the blank line that ends the headers. A client that closes or errors first
    // just has its socket closed.
    void relay(int client) {
        std::string head;
        char buffer[16384];
        while (head.find("\r\n\r\n") == std::string::npos) {
            const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
            if (got <= 0) return (void)::close(client);
            head.append(buffer, static_cast<std::size_t>(got));
        }
        // "GET http://HOST:PORT/path HTTP/1.1": only the hidden host is served.
        const std::string prefix = std::string("http://") + kHiddenHost + ":";
        const std::size_t at = head.find(prefix), path = head.find('/', at + prefix.size());
        // The prefix must sit in the request line, before the first CRLF, so a header that
        // mentions the host does not count. Any other target gets a 502.
        if (at == std::string::npos || at > head.find("\r\n") || path == std::string::npos) {
            const std::string refusal = "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
            (void)::send(client, refusal.data(), refusal.size(), MSG_NOSIGNAL);
            return (void)::close(client);
        }
        // The count is taken before the upstream connect, so a request counts even if forwarding
        // then fails.
        ++requests_;
        // atoi reads the digits after the colon and stops at the '/', so 4321 in the example
        // above.
        const int port = std::atoi(head.c_str() + at + prefix.size());
        head.erase(at, path - at);
        // One request per connection: the server is told to close after its answer.
        for (const char* name : {"\r\nConnection:", "\r\nProxy-Connection:"}) {
            if (const std::size_t line = head.find(name); line != std::string::npos) {
                head.erase(line, head.find("\r\n", line + 2) - line);
            }
        }
        // It goes right after the request line. It is then the only Connection header, so the
        // drive closes and the relay loop below ends.
        head.insert(head.find("\r\n") + 2, "Connection: close\r\n");
        const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(static_cast<std::uint16_t>(port));
        if (::connect(server, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0 &&
            ::send(server, head.data(), head.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(head.size())) {
            ssize_t got;
            // Bytes are copied until the drive closes its side or the client stops accepting them.
            while ((got = ::recv(server, buffer, sizeof buffer, 0)) > 0) {
                if (::send(client, buffer, static_cast<std::size_t>(got), MSG_NOSIGNAL) != got) break;
            }
        }
        ::close(server);
        ::close(client);
    }

    // It stays -1 until listen_on_loopback opens it.
    int listener_ = -1;
    int port_ = 0;
    std::atomic<int> requests_{0};
    std::thread thread_;
    // These are only appended to by serve() and joined in the destructor.
    std::vector<std::thread> connections_;
};

class EngineProxy : public Engine {
protected:
    // Proxy variables are cleared here as well as in the test, because an ASSERT that fails midway
    // skips the test's own unsetenv. Otherwise later tests in the process would route through a
    // proxy that no longer exists.
    void TearDown() override {
        Engine::TearDown();
        for (const char* name : {"http_proxy", "HTTP_PROXY", "all_proxy", "no_proxy", "NO_PROXY"}) unsetenv(name);
    }
    // The drive's address of a file, under the host only the proxy knows.
    std::string hidden_link(const std::string& path) const {
        std::string url = drive_->link_for(path);
        url.replace(url.find("127.0.0.1"), 9, kHiddenHost);
        return url;
    }
};

TEST_F(EngineProxy, TheProbeAndTheTransferGoThroughTheProxy) {
    ForwardProxy proxy;
    ASSERT_NE(proxy.port(), 0);
    const std::string address = "127.0.0.1:" + std::to_string(proxy.port());
    struct Case {
        const char* variable;
        std::string value;
    } cases[] = {{"http_proxy", "http://" + address}, {"HTTP_PROXY", address}, {"all_proxy", "http://" + address}};
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.variable);
        setenv(c.variable, c.value.c_str(), 1);
        const int before = proxy.requests();
        const std::string name = "via" + std::to_string(round++) + ".bin";
        const std::int32_t task = start_url(hidden_link("/file.bin"), name, save_.path());
        // 4 is the state these tests treat as finished; 1 is failed, with fail_code set.
        ASSERT_EQ(wait_end(task), 4) << "fail_code " << info_.fail_code();
        EXPECT_EQ(read_file(save_.path() / name), read_file(drive_dir_.path() / "file.bin"));
        EXPECT_GE(proxy.requests() - before, 2) << "the probe's request and aria2's";
        // Each case must work with only its own variable set.
        unsetenv(c.variable);
    }

    setenv("http_proxy", address.c_str(), 1);
    // The leading space and the ".invalid" suffix check that entries are trimmed and that a domain
    // covers its subdomains.
    setenv("NO_PROXY", std::string(" example.org, .invalid").c_str(), 1);
    const int before = proxy.requests();
    const std::int32_t task = start_url(hidden_link("/file.bin"), "direct.bin", save_.path());
    ASSERT_EQ(wait_end(task), 1);
    EXPECT_EQ(info_.fail_code(), 19) << "no_proxy: looked up directly, and the name is nowhere";
    EXPECT_EQ(proxy.requests(), before);
}

// aria2's session starts without the system's authorities and is remade with them for the
// first download that may need TLS (a proxy may be spoken to over it): a download under
// way then is let go of and taken up again, and finishes byte for byte.
TEST_F(EngineProxy, ADownloadUnderWayCarriesOnWhenTheSessionIsRemadeForAnother) {
    ForwardProxy proxy;
    ASSERT_NE(proxy.port(), 0);
    start_drive(1u << 20);  // a few seconds for the first download: still going when the second starts
    const std::int32_t first = start_task("/file.bin", "first.bin", save_.path());
    // It waits for bytes to arrive so the first download is really in progress when the session is
    // remade.
    wait_for([&] { return query(first) && info_.nTotalDownload() > 0; }, 30s);
    ASSERT_EQ(info_.stat(), 3) << "under way in aria2 when the second one starts";

    setenv("http_proxy", ("127.0.0.1:" + std::to_string(proxy.port())).c_str(), 1);
    setenv("no_proxy", "127.0.0.1", 1);
    const std::int32_t second = start_url(hidden_link("/file.bin"), "second.bin", save_.path());
    ASSERT_EQ(wait_end(second), 4) << "fail_code " << info_.fail_code();
    ASSERT_EQ(wait_end(first), 4) << "fail_code " << info_.fail_code();
    const std::string expected = read_file(drive_dir_.path() / "file.bin");
    EXPECT_EQ(read_file(save_.path() / "first.bin"), expected);
    EXPECT_EQ(read_file(save_.path() / "second.bin"), expected);
    EXPECT_GE(proxy.requests(), 2) << "the second went through the proxy";
    EXPECT_EQ(std::distance(fs::directory_iterator(save_.path()), fs::directory_iterator()), 2) << "no partial file left";
}

TEST(ProxyChoice, NoProxyNamesHostsAndTheirDomains) {
    struct Case {
        const char* no_proxy;
        const char* host;
        bool direct;
    } cases[] = {
        {"*", "anything.example", true},
        {"example.com", "example.com", true},
        {"example.com", "a.example.com", true},
        {".example.com", "a.example.com", true},
        {"*.example.com", "a.example.com", true},
        {"example.com", "badexample.com", false},
        {" other.org , EXAMPLE.com:8080", "Example.COM", true},
        {"127.0.0.1", "127.0.0.1", true},
        {"[::1]:80", "::1", true},
        {"", "example.com", false},
        {",,", "example.com", false},
    };
    // "*" matches everything, and a bare domain covers its subdomains but not badexample.com.
    // Case, ports, brackets and empty entries are ignored.
    for (const Case& c : cases) EXPECT_EQ(xldl::bypasses_proxy(c.no_proxy, c.host), c.direct) << c.no_proxy << " / " << c.host;
    // "*.Example.com:8080" yields both "example.com" and ".example.com".
    EXPECT_EQ(xldl::no_proxy_for_aria2(" *.Example.com:8080, 10.0.0.1,[::1]:80"), "example.com,.example.com,10.0.0.1,::1")
        << "the same hosts, as aria2 reads them";

    setenv("https_proxy", "socks5://127.0.0.1:1080", 1);
    setenv("http_proxy", "proxy.example:3128", 1);
    // The variables are read once and unset straight away, so a failing EXPECT below cannot leak
    // them into other tests.
    const xldl::ProxyEnvironment environment = xldl::proxy_environment();
    unsetenv("https_proxy");
    unsetenv("http_proxy");
    EXPECT_EQ(environment.https, "") << "a socks proxy is not spoken here";
    EXPECT_EQ(environment.http, "http://proxy.example:3128");
}

}  // namespace

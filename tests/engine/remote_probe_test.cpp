// The probe that asks a server about a file before the download: the answer heads and
// redirect targets it reads, and real servers on loopback that answer, misbehave, fall
// silent or speak TLS with a certificate made for the test (verification stays on).

#include "engine/answer_head.h"
#include "engine/remote_probe.h"
#include "engine/web_address.h"
#include "engine/xldl.h"
#include "support/loopback_listener.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using xldl::AnswerHead;
using xldl::RemoteFile;

// Each case is one complete head ending in its blank line, so head_length must cover all of its
// bytes; the cases cover a length from the Content-Range total or from Content-Length, bare LF
// line ends, trimmed blanks, and header names in any case, and a length that is unknown,
// overflowing or negative gives -1.
TEST(AnswerHead, ReadsStatusAndFileHeaders) {
    struct Case {
        std::string bytes;
        int status;
        std::int64_t length;
        std::string etag;
    } cases[] = {
        {"HTTP/1.1 206 Partial Content\r\ncontent-RANGE: bytes 0-0/1234\r\nETag: \"v1\"\r\n\r\n", 206, 1234, "\"v1\""},
        {"HTTP/1.0 200 OK\nContent-Length:  77 \nEtag:\tw/\"x\"\n\n", 200, 77, "w/\"x\""},
        {"HTTP/1.1 206\r\nContent-Range: bytes 0-0/*\r\n\r\n", 206, -1, ""},
        {"HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */0\r\n\r\n", 416, 0, ""},
        {"HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */10\r\n\r\n", 416, -1, ""},
        {"HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999\r\n\r\n", 200, -1, ""},
        {"HTTP/1.1 200 OK\r\nContent-Length: -5\r\n\r\n", 200, -1, ""},
        // A value with a control byte never reaches the identity file.
        {"HTTP/1.1 200 OK\r\nETag: \"a\rb\"\r\nETag: \"c" + std::string(1, '\0') + "d\"\r\n\r\n", 200, -1, ""},
        {"HTTP/1.1 200 OK\r\nno colon here\r\n continued: x\r\nE Tag: y\r\n\r\n", 200, -1, ""},
    };
    // offered_length turns the parsed head into one length: the total after '/' in Content-Range
    // when there is one, otherwise Content-Length, and -1 when no usable number is found.
    for (const auto& c : cases) {
        ASSERT_EQ(xldl::head_length(c.bytes), c.bytes.size()) << c.bytes;
        const auto head = xldl::parse_answer_head(c.bytes);
        ASSERT_TRUE(head) << c.bytes;
        EXPECT_EQ(head->status, c.status) << c.bytes;
        EXPECT_EQ(xldl::offered_length(*head), c.length) << c.bytes;
        EXPECT_EQ(head->etag, c.etag) << c.bytes;
    }
    // Without the closing blank line no head is complete, so npos; with an interim 100 answer in
    // front, only the first head is measured: 23 bytes of status line plus the closing CRLF make
    // 25.
    EXPECT_EQ(xldl::head_length("HTTP/1.1 200 OK\r\nETag: x\r\n"), std::string::npos);
    EXPECT_EQ(xldl::head_length("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200"), 25u);
    // Each of these is refused: empty input, a status not of three digits, another protocol, a
    // lower-case protocol name, a doubled space, or a version that is not digits.
    for (const char* bad : {"", "HTTP/1.1 20 OK\r\n\r\n", "HTTP/1.1 2000\r\n\r\n", "SSH-2.0-x\r\n\r\n", "http/1.1 200 OK\r\n\r\n",
                            "HTTP/1.1  200 OK\r\n\r\n", "HTTP/x.1 200 OK\r\n\r\n"}) {
        EXPECT_FALSE(xldl::parse_answer_head(bad)) << bad;
    }
}

// The answering address is normalised first: scheme and host lower-cased, the port kept, the
// fragment dropped; each Location is then taken against it, and anything that is not http or
// https, holds CR or LF, has a port of 0 or above 65535, an empty or spaced host, or an unclosed
// bracket is refused.
TEST(WebAddress, RedirectTargetsTakenAgainstTheAnswering) {
    const auto from = xldl::parse_web_address("HTTP://Example.COM:8080/a/b/c.bin?x=1#frag");
    ASSERT_TRUE(from);
    EXPECT_EQ(from->host, "example.com");
    EXPECT_EQ(from->port, 8080);
    EXPECT_EQ(from->target, "/a/b/c.bin?x=1");
    EXPECT_EQ(xldl::host_field(*from), "example.com:8080");
    struct Case {
        std::string location, url;  // url empty: refused
    } cases[] = {
        {"https://cdn.example.net/f?s=1", "https cdn.example.net:443/f?s=1"},
        {"//[::1]:99/x", "http ::1:99/x"},
        {"/root", "http example.com:8080/root"},
        {"?y=2", "http example.com:8080/a/b/c.bin?y=2"},
        {"d e.bin", "http example.com:8080/a/b/d%20e.bin"},
        {"\xE4\xB8\xAD.bin#top", "http example.com:8080/a/b/%E4%B8%AD.bin"},
        {"ftp://127.0.0.1/file.bin", ""},
        {"file:///etc/passwd", ""},
        {"javascript:alert(1)", ""},
        {"/a\r\nSet-Cookie: x=1", ""},
        {"http://host:0/", ""},
        {"http://host:65536/", ""},
        {"http:///nohost", ""},
        {"http://ex ample.com/", ""},
        {"http://[::1/", ""},
        {"", ""},
    };
    // Scheme, host, port and target are joined into one string so a single comparison checks all
    // four; an empty url in the table means follow_location must refuse.
    for (const auto& c : cases) {
        const auto to = xldl::follow_location(*from, c.location);
        if (c.url.empty()) {
            EXPECT_FALSE(to) << c.location;
            continue;
        }
        ASSERT_TRUE(to) << c.location;
        EXPECT_EQ((to->tls ? "https " : "http ") + to->host + ":" + std::to_string(to->port) + to->target, c.url);
    }
    EXPECT_FALSE(xldl::parse_web_address("ftp://example.com/x"));
    // The "u:p@" part before the host never enters the target, and a query with no path gets the
    // path "/".
    EXPECT_EQ(xldl::parse_web_address("http://u:p@h?q")->target, "/?q");
}

// A server on a free loopback port that reads each request's head and then plays
// `answer` on the connection; the requests are kept.
class ScriptedServer {
public:
    using Answer = std::function<void(int fd, const std::string& request)>;
    // When the listen fails no thread starts; each test checks that port() is not zero before
    // relying on the server.
    explicit ScriptedServer(Answer answer) : answer_(std::move(answer)) {
        listener_ = testing_support::listen_on_loopback(port_);
        if (listener_ < 0) return;
        thread_ = std::thread([this] { serve(); });
    }
    // stop_ is set before the join so the serve loop, which looks at it at least every 50 ms,
    // returns; stay_silent also watches it, so an answer waiting on a silent connection ends too,
    // and the listener is closed only once no thread polls it.
    ~ScriptedServer() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        ::close(listener_);
    }
    int port() const { return port_; }
    std::string url(const std::string& path, const std::string& host = "127.0.0.1") const {
        return "http://" + host + ":" + std::to_string(port_) + path;
    }
    // Returns a copy taken under the lock, since serve appends from its own thread while a test
    // may be reading.
    std::vector<std::string> requests() {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    bool stopping() const { return stop_; }

private:
    // Connections are served one at a time on a single thread, so an answer that waits, as
    // stay_silent does, holds back every later connection until it returns.
    void serve() {
        while (!stop_) {
            pollfd p{listener_, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            std::string request;
            char buffer[1024];
            // Reading stops at the first blank line, at 64 KiB, after 500 ms without data, or when
            // the client closes; a single recv may bring in more than one request when they arrive
            // together.
            while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
                pollfd r{fd, POLLIN, 0};
                if (::poll(&r, 1, 500) <= 0) break;  // a TLS hello has no blank line
                const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
                if (got <= 0) break;
                request.append(buffer, static_cast<std::size_t>(got));
            }
            {
                std::lock_guard lock(mutex_);
                requests_.push_back(request);
            }
            // The answer runs with the connection still open, and the connection is closed only
            // after it returns.
            answer_(fd, request);
            ::close(fd);
        }
    }
    Answer answer_;
    int listener_ = -1;
    int port_ = 0;
    // Atomic because the destructor sets it on one thread while serve and stopping() read it.
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::mutex mutex_;
    std::vector<std::string> requests_;
};

// True only when one send takes every byte; MSG_NOSIGNAL turns a write to a closed peer into an
// error return rather than a SIGPIPE that would end the test process.
bool say(int fd, const std::string& text) {
    return ::send(fd, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
}

// Waits without answering until the probe hangs up or the server stops.
void stay_silent(int fd, const ScriptedServer& server) {
    char byte;
    // A readable socket whose recv returns 0 or less means the probe hung up; any bytes it does
    // send are read and ignored.
    while (!server.stopping()) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 50) > 0 && ::recv(fd, &byte, 1, 0) <= 0) return;
    }
}

// Pairs the probe's result with the wall time it took, for the timing bounds below.
struct Probed {
    RemoteFile file;
    std::chrono::milliseconds took;
};

// A fixed cookie and user agent let tests look for them in the recorded requests; tries is set to
// 1 so each measured time covers a single attempt.
Probed probe(const std::string& url, std::chrono::milliseconds patience = 1000ms, const std::string& trust = {},
             const std::atomic<bool>* cancel = nullptr) {
    // A flag that is never set, kept static so the reference handed to probe_remote outlives every
    // call.
    static const std::atomic<bool> never{false};
    xldl::ProbeRequest request;
    request.url = url;
    request.cookies = "session=abc";
    request.user_agent = "probe-test";
    request.patience = patience;
    request.tries = 1;
    request.trust_file = trust;
    const auto start = std::chrono::steady_clock::now();
    RemoteFile file = xldl::probe_remote(request, cancel ? *cancel : never);
    return {file, std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)};
}

// The front server's 307 leads to another port, then a relative 302, then a 301 to "localhost",
// and the final answer hides behind an interim 100; the cookie must go to the task's own server
// only.
TEST(RemoteProbe, FollowsRedirectsPastInterimAnswersKeepingCookiesAtHome) {
    ScriptedServer* self = nullptr;
    ScriptedServer server([&](int fd, const std::string& request) {
        if (request.rfind("GET /start ", 0) == 0) {
            say(fd, "HTTP/1.1 302 Found\r\nLocation: /moved\r\nContent-Length: 0\r\n\r\n");
        } else if (request.rfind("GET /moved ", 0) == 0) {
            // Another host name for the same server: another origin.
            say(fd, "HTTP/1.1 301 Moved\r\nLocation: " + self->url("/final", "localhost") + "\r\n\r\n");
        } else {
            say(fd, "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 206 Partial Content\r\nETag: \"e1\"\r\n"
                    "Last-Modified: Tue, 01 Oct 2024 10:00:00 GMT\r\nContent-Range: bytes 0-0/5000\r\n"
                    "Content-Length: 1\r\n\r\nX");
        }
    });
    // self is set only after construction; the answer reads it only when a request arrives, and no
    // request comes before the first probe.
    self = &server;
    ASSERT_NE(server.port(), 0);
    ScriptedServer front([&](int fd, const std::string&) {
        say(fd, "HTTP/1.1 307 Temporary\r\nLocation: " + server.url("/start") + "\r\n\r\n");
    });
    // The length 5000 comes from the total in "bytes 0-0/5000", not from the one-byte
    // Content-Length.
    const Probed got = probe(front.url("/begin"));
    EXPECT_EQ(got.file.fail_code, 0);
    EXPECT_EQ(got.file.length, 5000);
    EXPECT_EQ(got.file.etag, "\"e1\"");
    EXPECT_EQ(got.file.last_modified, "Tue, 01 Oct 2024 10:00:00 GMT");
    const auto asked_front = front.requests();
    ASSERT_EQ(asked_front.size(), 1u);
    // The probe asks for byte 0 alone, so a server that honours ranges sends one byte rather than
    // the file.
    EXPECT_NE(asked_front[0].find("\r\nRange: bytes=0-0\r\n"), std::string::npos) << asked_front[0];
    EXPECT_NE(asked_front[0].find("\r\nCookie: session=abc\r\n"), std::string::npos) << "the task's own server";
    EXPECT_NE(asked_front[0].find("\r\nHost: 127.0.0.1:" + std::to_string(front.port()) + "\r\n"), std::string::npos);
    const auto asked = server.requests();
    // At least three requests reach this server: /start, /moved, and /final under the name
    // localhost; none may carry the cookie.
    ASSERT_GE(asked.size(), 3u);
    for (const auto& request : asked) {
        EXPECT_EQ(request.find("Cookie:"), std::string::npos) << "cookies stay with their server:\n" << request;
    }
}

// With whole_up_to at 10 the probe asks for bytes 0-9, and a body is kept only when the answer
// holds the whole file from byte 0 with agreeing lengths; a 200 with extra bytes after its
// Content-Length keeps just the first 10.
TEST(RemoteProbe, ASmallFileComesWholeWithTheAnswerAndOnlyAWholeOne) {
    struct Case {
        const char* what;
        std::string answer;
        std::int64_t length;
        std::optional<std::string> body;  // nothing: the file is to be fetched as usual
    } cases[] = {
        {"the whole range", "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-9/10\r\nContent-Length: 10\r\n\r\n0123456789",
         10, "0123456789"},
        {"no ranges, more than announced", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n0123456789TRAILING", 10,
         "0123456789"},
        {"the first piece of a larger file", "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-9/5000\r\n\r\n0123456789",
         5000, std::nullopt},
        {"larger than asked", "HTTP/1.1 200 OK\r\nContent-Length: 11\r\n\r\n0123456789A", 11, std::nullopt},
        {"cut short", "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-9/10\r\n\r\n0123", 10, std::nullopt},
        {"not from the first byte", "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 1-9/10\r\n\r\n123456789", 10,
         std::nullopt},
        {"lengths disagree", "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-9/10\r\nContent-Length: 4\r\n\r\n0123",
         10, std::nullopt},
        {"chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\na\r\n0123456789\r\n0\r\n\r\n", -1, std::nullopt},
        {"compressed", "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: 10\r\n\r\n0123456789", 10,
         std::nullopt},
    };
    // The index of the canned answer to send; atomic because the server's thread reads it while
    // the loop sets it, and the answer ignores the request.
    std::atomic<int> script{0};
    ScriptedServer server([&](int fd, const std::string&) { say(fd, cases[script].answer); });
    ASSERT_NE(server.port(), 0);
    static const std::atomic<bool> never{false};
    for (int i = 0; i < static_cast<int>(std::size(cases)); ++i) {
        script = i;
        xldl::ProbeRequest request;
        request.url = server.url("/small.bin");
        request.patience = 1000ms;
        request.tries = 1;
        request.whole_up_to = 10;
        const RemoteFile got = xldl::probe_remote(request, never);
        EXPECT_EQ(got.fail_code, 0) << cases[i].what;
        EXPECT_EQ(got.length, cases[i].length) << cases[i].what;
        EXPECT_EQ(got.body, cases[i].body) << cases[i].what;
    }
    const auto asked = server.requests();
    ASSERT_FALSE(asked.empty());
    // whole_up_to of 10 becomes the range 0-9, the first ten bytes.
    EXPECT_NE(asked[0].find("\r\nRange: bytes=0-9\r\n"), std::string::npos) << asked[0];
}

// Each case uses 500 ms of patience, and none may report cancellation or a known length; the
// timing bounds show which cases end at once and which end by time.
TEST(RemoteProbe, HostileAndBrokenServersEndWithTheirCodes) {
    std::atomic<int> script{0};
    ScriptedServer* self = nullptr;
    ScriptedServer server([&](int fd, const std::string&) {
        switch (script.load()) {
        case 0:  // a head that never ends
            say(fd, "HTTP/1.1 200 OK\r\n");
            // Each line is 73 bytes, so up to about 146,000 bytes of head; the loop stops as soon
            // as a send fails once the probe has hung up.
            for (int i = 0; i < 2000 && say(fd, "X-Padding: " + std::string(60, 'a') + "\r\n"); ++i) {
            }
            break;
        case 1:
            say(fd, "SSH-2.0-OpenSSH_9.2\r\n\r\n");
            break;
        case 2:  // gone halfway through the head
            say(fd, "HTTP/1.1 206 Partial Content\r\nContent-Ra");
            break;
        case 3:
            say(fd, "HTTP/1.1 302 Found\r\nLocation: /again\r\n\r\n");
            break;
        case 4:
            stay_silent(fd, *self);
            break;
        case 5:  // a byte now and then, never silent for a whole window, never done
            say(fd, "HTTP/1.1 200 OK\r\n");
            // A byte every 100 ms never leaves a 500 ms silence, yet the case must end as a
            // timeout after 1.9 to 4 seconds, so the wait for a head is bounded overall, not only
            // by the silence window; stopping() keeps the 20-second script from stalling the
            // destructor.
            for (int i = 0; i < 200 && !self->stopping() && say(fd, "x"); ++i) std::this_thread::sleep_for(100ms);
            break;
        case 6:
            say(fd, "HTTP/1.1 503 Busy\r\n\r\n");
            break;
        case 7:
            // A redirect with no Location is reported as a bad answer, not as a redirect failure.
            say(fd, "HTTP/1.1 302 Found\r\n\r\n");  // a redirect to nowhere
            break;
        }
    });
    self = &server;
    ASSERT_NE(server.port(), 0);
    struct Case {
        const char* what;
        std::int32_t code;
        std::chrono::milliseconds at_least, at_most;
    } cases[] = {
        {"endless head", XL_FAIL_HTTP_RESPONSE, 0ms, 3000ms},
        {"not http", XL_FAIL_HTTP_RESPONSE, 0ms, 3000ms},
        {"cut short", XL_FAIL_NETWORK, 0ms, 3000ms},
        {"redirect loop", XL_FAIL_TOO_MANY_REDIRECTS, 0ms, 3000ms},
        {"silent", XL_FAIL_TIMEOUT, 450ms, 3000ms},
        {"trickle", XL_FAIL_TIMEOUT, 1900ms, 4000ms},
        {"busy", XL_FAIL_SERVICE_UNAVAILABLE, 0ms, 3000ms},
        {"redirect without target", XL_FAIL_HTTP_RESPONSE, 0ms, 3000ms},
    };
    for (int i = 0; i < static_cast<int>(std::size(cases)); ++i) {
        script = i;
        const Probed got = probe(server.url("/file.bin"), 500ms);
        EXPECT_FALSE(got.file.cancelled) << cases[i].what;
        EXPECT_EQ(got.file.fail_code, cases[i].code) << cases[i].what;
        EXPECT_EQ(got.file.length, -1) << cases[i].what;
        EXPECT_GE(got.took, cases[i].at_least) << cases[i].what;
        EXPECT_LE(got.took, cases[i].at_most) << cases[i].what;
    }
}

// The server is gone when its block ends, so the port it had is closed and the connection is
// refused, ending well under the one-second patience.
TEST(RemoteProbe, NobodyListeningIsRefusedAtOnce) {
    int port = 0;
    {
        ScriptedServer gone([](int, const std::string&) {});
        port = gone.port();
    }
    const Probed got = probe("http://127.0.0.1:" + std::to_string(port) + "/");
    EXPECT_EQ(got.file.fail_code, XL_FAIL_UNKNOWN);
    EXPECT_LT(got.took, 1000ms);
}

// The patience is 60 s, so only the flag set after 300 ms can end the probe within 1500 ms and
// mark it cancelled.
TEST(RemoteProbe, ACancelEndsTheWaitForASilentServer) {
    ScriptedServer* self = nullptr;
    ScriptedServer server([&](int fd, const std::string&) { stay_silent(fd, *self); });
    self = &server;
    std::atomic<bool> cancel{false};
    std::thread canceller([&] {
        std::this_thread::sleep_for(300ms);
        cancel = true;
    });
    const Probed got = probe(server.url("/"), 60000ms, {}, &cancel);
    canceller.join();
    EXPECT_TRUE(got.file.cancelled);
    EXPECT_LT(got.took, 1500ms);
}

TEST(RemoteProbe, TlsIsCheckedAgainstTheTrustedAuthorities) {
    testing_support::TempDir home;
    const std::string cert = (home.path() / "cert.pem").string(), key = (home.path() / "key.pem").string();
    const std::string make = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2"
                             " -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout " + key + " -out " +
                             cert + " >/dev/null 2>&1";
    // The test needs the openssl program on the PATH.
    ASSERT_EQ(std::system(make.c_str()), 0) << "the openssl command makes the test's certificate";
    httplib::SSLServer tls(cert.c_str(), key.c_str());
    ASSERT_TRUE(tls.is_valid());
    tls.Get("/file.bin", [](const httplib::Request&, httplib::Response& res) {
        res.set_header("ETag", "\"tls\"");
        res.set_content(std::string(3000, 'z'), "application/octet-stream");
    });
    // Binding first yields the port before the accept loop starts on its own thread.
    const int port = tls.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port, 0);
    std::thread serving([&] { tls.listen_after_bind(); });
    const std::string url = "https://127.0.0.1:" + std::to_string(port) + "/file.bin";

    const Probed trusted = probe(url, 2000ms, cert);
    EXPECT_EQ(trusted.file.fail_code, 0);
    EXPECT_EQ(trusted.file.length, 3000);
    EXPECT_EQ(trusted.file.etag, "\"tls\"");

    const Probed untrusted = probe(url, 2000ms);  // the system's authorities never signed it
    EXPECT_EQ(untrusted.file.fail_code, XL_FAIL_UNKNOWN);
    EXPECT_LT(untrusted.took, 2000ms);

    // A plain http server behind an https address.
    ScriptedServer plain([](int fd, const std::string&) { say(fd, "HTTP/1.1 200 OK\r\n\r\n"); });
    // A plain http answer where a TLS handshake is expected fails the handshake well before the
    // patience runs out.
    const Probed mismatch = probe("https://127.0.0.1:" + std::to_string(plain.port()) + "/", 2000ms, cert);
    EXPECT_EQ(mismatch.file.fail_code, XL_FAIL_UNKNOWN);
    EXPECT_LT(mismatch.took, 2000ms);

    // Through the proxy https_proxy names: a tunnel (CONNECT), the certificate still checked
    // against the server's name; and a proxy that wants credentials.
    ScriptedServer tunnel([](int fd, const std::string& request) {
        const int port = std::atoi(request.c_str() + request.find(':') + 1);  // "CONNECT 127.0.0.1:PORT"
        const int up = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(static_cast<std::uint16_t>(port));
        if (::connect(up, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0 &&
            say(fd, "HTTP/1.1 200 Connection established\r\n\r\n")) {
            char buffer[4096];
            // Bytes are relayed both ways until a side closes, a send falls short, or two seconds
            // pass with no data; the TLS session runs inside this tunnel from end to end.
            for (bool open = true; open;) {
                pollfd both[2] = {{fd, POLLIN, 0}, {up, POLLIN, 0}};
                if (::poll(both, 2, 2000) <= 0) break;
                for (int i = 0; i < 2 && open; ++i) {
                    if (both[i].revents == 0) continue;
                    const ssize_t got = ::recv(both[i].fd, buffer, sizeof buffer, 0);
                    // open turns false on a close or a short send, which ends the relay; serve
                    // then closes fd and the lambda closes up.
                    open = got > 0 && ::send(both[1 - i].fd, buffer, static_cast<std::size_t>(got), MSG_NOSIGNAL) == got;
                }
            }
        }
        ::close(up);
    });
    // A proxy that always answers 407; the probe must report that as an authorization failure.
    ScriptedServer wants_credentials([](int fd, const std::string&) {
        say(fd, "HTTP/1.1 407 Proxy Authentication Required\r\nContent-Length: 0\r\n\r\n");
    });
    // https_proxy is given once with its scheme and once without it; the 407 result shows the form
    // without a scheme is used as well.
    setenv("https_proxy", ("http://127.0.0.1:" + std::to_string(tunnel.port())).c_str(), 1);
    const Probed tunnelled = probe(url, 2000ms, cert);
    setenv("https_proxy", ("127.0.0.1:" + std::to_string(wants_credentials.port())).c_str(), 1);
    const Probed refused = probe(url, 2000ms, cert);
    // Unset before any assertion, so a failed ASSERT cannot leave the proxy set for later tests.
    unsetenv("https_proxy");
    EXPECT_EQ(tunnelled.file.fail_code, 0);
    EXPECT_EQ(tunnelled.file.etag, "\"tls\"");
    ASSERT_FALSE(tunnel.requests().empty());
    // The CONNECT names the TLS server's own host and port, so the certificate is still checked
    // against 127.0.0.1.
    EXPECT_EQ(tunnel.requests().front().rfind("CONNECT 127.0.0.1:" + std::to_string(port) + " HTTP/1.1\r\n", 0), 0u);
    EXPECT_EQ(refused.file.fail_code, XL_FAIL_AUTHORIZATION);
    tls.stop();
    serving.join();
}

// Whether requests may be pipelined: only a server that answers both, in turn, with the
// same file says yes; one that answers the first only is given up on within a few
// milliseconds, not after the probe's patience.
TEST(RemoteProbe, PipeliningOnlyWhereBothAnswersComeInTurn) {
    // The first answer is byte 0 of a 5000-byte file with ETag "p"; second builds a one-byte
    // answer for any range and ETag, so each case changes one detail.
    const std::string first = "HTTP/1.1 206 Partial Content\r\nETag: \"p\"\r\nContent-Range: bytes 0-0/5000\r\n"
                              "Content-Length: 1\r\n\r\nA";
    const auto second = [](const std::string& range, const std::string& etag) {
        return "HTTP/1.1 206 Partial Content\r\nETag: \"" + etag + "\"\r\nContent-Range: bytes " + range +
               "\r\nContent-Length: 1\r\n\r\nB";
    };
    struct Case {
        const char* what;
        std::string answer;  // "" keeps silent after the first answer
        bool pipelined;
    } cases[] = {
        {"both in turn", first + second("1-1/5000", "p"), true},
        {"the first only, then silence", "", false},
        {"the first only, then closed", first, false},
        {"another version second", first + second("1-1/5000", "q"), false},
        {"another length second", first + second("1-1/6000", "p"), false},
        {"the first range twice", first + second("0-0/5000", "p"), false},
        {"garbage second", first + "SSH-2.0-x\r\n\r\n", false},
        {"the whole file first", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nABHTTP/1.1 200 OK\r\n\r\n", false},
    };
    // A fresh server per case whose /moved redirects to /file, so the pipelined pair is sent at
    // the redirect's target.
    for (const auto& c : cases) {
        ScriptedServer* self = nullptr;
        ScriptedServer server([&](int fd, const std::string& request) {
            if (request.rfind("GET /moved ", 0) == 0) {
                say(fd, "HTTP/1.1 302 Found\r\nLocation: /file\r\nContent-Length: 0\r\n\r\n");
            } else if (c.answer.empty()) {
                say(fd, first);
                stay_silent(fd, *self);
            } else {
                say(fd, c.answer);
            }
        });
        self = &server;
        static const std::atomic<bool> never{false};
        xldl::ProbeRequest request;
        request.url = server.url("/moved");
        request.user_agent = "probe-test";
        request.patience = 2000ms;
        const auto start = std::chrono::steady_clock::now();
        // Patience is 2000 ms but each case must end within 1000 ms, including the one that keeps
        // silent after the first answer.
        EXPECT_EQ(xldl::answers_pipelined(request, never), c.pipelined) << c.what;
        EXPECT_LT(std::chrono::steady_clock::now() - start, 1000ms) << c.what;
        const auto asked = server.requests();
        // The pair travels on one connection, so it is recorded as one request that begins with
        // the first GET for byte 0.
        ASSERT_EQ(asked.size(), 2u) << c.what << ": the redirect, then the pair at its target";
        EXPECT_EQ(asked[1].rfind("GET /file ", 0), 0u) << asked[1];
        EXPECT_NE(asked[1].find("Range: bytes=0-0\r\n"), std::string::npos) << asked[1];
    }
}

}  // namespace

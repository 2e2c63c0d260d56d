/*
 * Drives the fake cloud-drive server over real HTTP on the loopback interface. It checks sign-in,
 * directory listing, download-link locating, file serving, and the faults and limits tests can
 * inject. The fixture writes a small tree into a temporary directory, starts a FakeDrive on it,
 * and keeps a session with its matching token so requests can be signed in. Tests that need other
 * options reset the drive and call start again. One separate test forks a process to run a server
 * and stops it, so pending connections are left unaccepted.
 */
#include "fakedrive/fake_drive.h"
#include "fakedrive/sample_drive.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <future>
#include <regex>
#include <thread>

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;
using testing_support::read_file;


class FakeDriveTest : public ::testing::Test {
protected:
    // Every test starts with default options; tests that need others reset drive_ and call start
    // again.
    void SetUp() override { start({}); }

    void start(fakedrive::Options options) {
        fs::create_directories(dir_.path() / "docs/inner");
        fs::create_directories(dir_.path() / "empty");
        // A 300000-byte file whose name has non-ASCII characters and a space, plus a 10-byte file,
        // so the root holds docs, empty and a.txt.
        ASSERT_TRUE(fakedrive::write_pattern_file(dir_.path() / "docs/报告 1.bin", 300000, 7));
        ASSERT_TRUE(fakedrive::write_pattern_file(dir_.path() / "a.txt", 10, 1));
        options.root = dir_.path();
        drive_ = std::make_unique<fakedrive::FakeDrive>(options);
        // start returns the listening port, and 0 means it failed.
        port_ = drive_->start();
        ASSERT_NE(port_, 0);
        // The session is issued directly, so tests can skip the login form; token_for gives the
        // bdstoken the listing API requires alongside it.
        session_ = drive_->issue_session();
        token_ = drive_->token_for(session_);
    }

    // A fresh client for each call, so no connection state carries over between requests.
    httplib::Client client() { return httplib::Client("127.0.0.1", port_); }
    httplib::Headers signed_in() { return {{"Cookie", "BDUSS=" + session_}}; }

    // Returns the body of /api/list, or an empty string if the request failed.
    std::string list(const std::string& query, bool with_cookie = true) {
        auto res = client().Get("/api/list?" + query, with_cookie ? signed_in() : httplib::Headers{});
        return res ? res->body : "";
    }

    // Asks the locating API for an already percent-encoded path and pulls every url value out of
    // the JSON with a regex. Escaped slashes are turned back into plain ones, so both output
    // styles give the same URLs.
    std::vector<std::string> lines_of(const std::string& path) {
        auto res = client().Get("/rest/2.0/pcs/file?method=locatedownload&app_id=508012&path=" + path, signed_in());
        std::vector<std::string> urls;
        if (!res) return urls;
        std::regex url_re(R"re(\{"url":"([^"]*)"\})re");
        for (std::sregex_iterator it(res->body.begin(), res->body.end(), url_re), end; it != end; ++it) {
            urls.push_back(std::regex_replace((*it)[1].str(), std::regex(R"(\\/)"), "/"));
        }
        return urls;
    }

    TempDir dir_;
    std::unique_ptr<fakedrive::FakeDrive> drive_;
    int port_ = 0;
    std::string session_, token_;
};

TEST_F(FakeDriveTest, SignInSetsCookiesAndTheHomePageCarriesTheToken) {
    auto form = client().Get("/");
    ASSERT_TRUE(form);
    EXPECT_NE(form->body.find("<form"), std::string::npos);
    EXPECT_EQ(form->body.find("bdstoken"), std::string::npos);

    // A correct login answers with a redirect and two cookies. The first carries the session, is
    // HttpOnly and has an expiry; the second has no expiry.
    auto posted = client().Post("/login", "username=u&password=p", "application/x-www-form-urlencoded");
    ASSERT_TRUE(posted);
    EXPECT_EQ(posted->status, 302);
    std::vector<std::string> cookies;
    for (auto [it, end] = posted->headers.equal_range("Set-Cookie"); it != end; ++it) cookies.push_back(it->second);
    ASSERT_EQ(cookies.size(), 2u);
    EXPECT_NE(cookies[0].find("HttpOnly"), std::string::npos);
    EXPECT_NE(cookies[0].find("expires="), std::string::npos);
    EXPECT_EQ(cookies[1].find("expires="), std::string::npos);

    // The cookie starts with the six characters BDUSS=, so the session value runs from index 6 to
    // the first semicolon.
    const std::string session = cookies[0].substr(6, cookies[0].find(';') - 6);
    auto home = client().Get("/", {{"Cookie", "BDUSS=" + session}});
    ASSERT_TRUE(home);
    // The signed-in home page embeds the token as a JSON field followed directly by is_vip.
    EXPECT_NE(home->body.find("\"bdstoken\":\"" + drive_->token_for(session) + "\",\"is_vip\""), std::string::npos);

    auto out = client().Get("/logout", {{"Cookie", "BDUSS=" + session}});
    ASSERT_TRUE(out);
    // Logout clears the cookie by giving it an expiry in 1970.
    EXPECT_NE(out->get_header_value("Set-Cookie").find("1970"), std::string::npos);
    // A cookie value the server never issued counts as signed out, so the login form comes back.
    auto forged = client().Get("/", {{"Cookie", "BDUSS=abc.def"}});
    EXPECT_NE(forged->body.find("<form"), std::string::npos);
}

TEST_F(FakeDriveTest, WrongPasswordIsRejected) {
    // The fixture's drive is stopped first, so a new one can start with a password set.
    drive_.reset();
    fakedrive::Options options;
    options.password = "secret";
    start(options);
    auto res = client().Post("/login", "username=u&password=nope", "application/x-www-form-urlencoded");
    ASSERT_TRUE(res);
    // A wrong password gets 200 with an error page and no cookie, not a redirect.
    EXPECT_EQ(res->status, 200);
    EXPECT_FALSE(res->has_header("Set-Cookie"));
    EXPECT_NE(res->body.find("密码错误"), std::string::npos);
}

TEST_F(FakeDriveTest, ListingAnswersLikeTheService) {
    const std::string root = list("dir=%2F&bdstoken=" + token_ + "&num=100&order=time&desc=1&page=1");
    EXPECT_NE(root.find("\"errno\":0"), std::string::npos);
    // By default each slash in a path is JSON-escaped as \/, and every entry's path is followed by
    // local_ctime.
    EXPECT_NE(root.find("\"path\":\"\\/docs\",\"local_ctime\":"), std::string::npos) << root;
    EXPECT_NE(root.find("\"path\":\"\\/a.txt\",\"local_ctime\":"), std::string::npos);

    // Every byte may be percent-encoded, letters too; names come back as \u escapes.
    const std::string docs = list("dir=%2F%64%6F%63%73&bdstoken=" + token_);
    EXPECT_NE(docs.find("\"path\":\"\\/docs\\/\\u62a5\\u544a 1.bin\",\"local_ctime\""), std::string::npos) << docs;
    EXPECT_NE(list("dir=%2Fempty&bdstoken=" + token_).find("\"list\":[]"), std::string::npos);

    const std::string page2 = list("dir=%2F&bdstoken=" + token_ + "&num=2&page=2");
    // One brace belongs to the outer object. Three entries at two per page leave one entry on page
    // 2.
    EXPECT_EQ(std::count(page2.begin(), page2.end(), '{') - 1, 1) << "three entries, page 2 of 2 holds one";

    // Each query must get neither errno 0 nor a list. The cases are: no cookie, a wrong token, a
    // missing directory, a file instead of a directory, and two paths that climb above the root.
    struct Refusal {
        std::string query;
        bool cookie;
    } refusals[] = {
        {"dir=%2F&bdstoken=" + token_, false},
        {"dir=%2F&bdstoken=wrong", true},
        {"dir=%2Fmissing&bdstoken=" + token_, true},
        {"dir=%2Fa.txt&bdstoken=" + token_, true},
        {"dir=%2F..%2F&bdstoken=" + token_, true},
        {"dir=%2Fdocs%2F..%2F..&bdstoken=" + token_, true},
    };
    for (const auto& r : refusals) {
        const std::string body = list(r.query, r.cookie);
        EXPECT_EQ(body.find("\"errno\":0"), std::string::npos) << r.query;
        EXPECT_EQ(body.find("\"list\""), std::string::npos) << r.query;
    }
}

TEST_F(FakeDriveTest, LocatingGivesSignedLinesThatServeTheFile) {
    // Without the signed-in cookie, the locating API gives an error_code and no urls.
    auto refused = client().Get("/rest/2.0/pcs/file?method=locatedownload&path=%2Fa.txt");
    ASSERT_TRUE(refused);
    EXPECT_NE(refused->body.find("\"error_code\""), std::string::npos);
    EXPECT_EQ(refused->body.find("\"urls\""), std::string::npos);
    EXPECT_TRUE(lines_of("%2Fdocs").empty()) << "a folder has no lines";

    const auto urls = lines_of("%2Fdocs%2F%E6%8A%A5%E5%91%8A%201.bin");
    // Three lines by default; EscapedSlashesAndLineCountAreOptions shows the count can be set.
    ASSERT_EQ(urls.size(), 3u);
    const std::string expected = read_file(dir_.path() / "docs/报告 1.bin");
    // Only the part from /file/ on is kept, since the client is already bound to the server's host
    // and port.
    const std::string target = urls[1].substr(urls[1].find("/file/"));

    auto whole = client().Get(target);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->status, 200);
    EXPECT_EQ(whole->body, expected);

    auto head = client().Head(target);
    ASSERT_TRUE(head);
    EXPECT_EQ(head->get_header_value("Content-Length"), "300000");
    EXPECT_TRUE(head->body.empty());

    auto part = client().Get(target, {{"Range", "bytes=1000-1999"}});
    ASSERT_TRUE(part);
    EXPECT_EQ(part->status, 206);
    EXPECT_EQ(part->get_header_value("Content-Range"), "bytes 1000-1999/300000");
    EXPECT_EQ(part->body, expected.substr(1000, 1000));

    // A range that starts at the file's length cannot be satisfied and gets 416.
    auto beyond = client().Get(target, {{"Range", "bytes=300000-"}});
    ASSERT_TRUE(beyond);
    EXPECT_EQ(beyond->status, 416);

    std::string tampered = target;
    // Changing the last character of the address must make it fail with 403; a bare /file/ path
    // with no signature fails too.
    tampered.back() = tampered.back() == '0' ? '1' : '0';
    EXPECT_EQ(client().Get(tampered)->status, 403);
    EXPECT_EQ(client().Get("/file/a.txt")->status, 403) << "unsigned";

    // Expired addresses are refused; the ones the locating API hands out next work again.
    drive_->expire_links();
    EXPECT_EQ(client().Get(target)->status, 403);
    const auto fresh = lines_of("%2Fdocs%2F%E6%8A%A5%E5%91%8A%201.bin");
    ASSERT_EQ(fresh.size(), 3u);
    EXPECT_EQ(client().Get(fresh[0].substr(fresh[0].find("/file/")))->status, 200);

    drive_->faults().refuse_links = true;
    EXPECT_EQ(client().Get(target)->status, 403);
}

TEST_F(FakeDriveTest, EscapedSlashesAndLineCountAreOptions) {
    drive_.reset();
    fakedrive::Options options;
    options.lines = 5;
    options.escape_slashes = true;
    start(options);
    // With escape_slashes on, the raw JSON has \/ for each slash; lines_of still decodes all five
    // lines.
    auto res = client().Get("/rest/2.0/pcs/file?method=locatedownload&path=%2Fa.txt", signed_in());
    ASSERT_TRUE(res);
    EXPECT_NE(res->body.find("{\"url\":\"http:\\/\\/127.0.0.1:"), std::string::npos) << res->body;
    EXPECT_EQ(lines_of("%2Fa.txt").size(), 5u);
}

TEST_F(FakeDriveTest, DropsAndDelaysAreInjected) {
    const auto urls = lines_of("%2Fdocs%2F%E6%8A%A5%E5%91%8A%201.bin");
    ASSERT_FALSE(urls.empty());
    const std::string target = urls[0].substr(urls[0].find("/file/"));
    // The next response is cut after 100000 bytes, once. The client may report an error or just a
    // short body, so the check only rules out a full, successful transfer.
    drive_->faults().drop_after_bytes = 100000;
    drive_->faults().drop_times = 1;
    std::string received;
    auto cut = client().Get(target, [&](const char* data, size_t n) {
        received.append(data, n);
        return true;
    });
    EXPECT_FALSE(cut && cut->status == 200 && received.size() == 300000u);
    EXPECT_EQ(received.size(), 100000u);
    // drop_times was 1, so the following download arrives whole.
    auto again = client().Get(target);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->body.size(), 300000u) << "only the first response was cut";

    // From here on, each response waits at least 300 ms before its first byte.
    drive_->faults().first_byte_delay_ms = 300;
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(client().Get(target, {{"Range", "bytes=0-9"}}));
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(300));
}

TEST_F(FakeDriveTest, FilesCarryAVersionThatTestsCanChange) {
    const auto urls = lines_of("%2Fdocs%2F%E6%8A%A5%E5%91%8A%201.bin");
    ASSERT_FALSE(urls.empty());
    const std::string target = urls[0].substr(urls[0].find("/file/"));
    // Fetches a single byte and returns its ETag header, or an empty string if the request failed.
    const auto etag = [&] {
        auto res = client().Get(target, {{"Range", "bytes=0-0"}});
        return res ? res->get_header_value("ETag") : "";
    };
    const std::string first = etag();
    EXPECT_FALSE(first.empty());
    EXPECT_EQ(etag(), first) << "the same file, the same ETag";
    // Raising etag_generation must change the ETag even though the file's bytes are unchanged.
    drive_->faults().etag_generation = 1;
    EXPECT_NE(etag(), first);
    auto res = client().Get(target, {{"Range", "bytes=0-0"}});
    ASSERT_TRUE(res);
    EXPECT_FALSE(res->get_header_value("Last-Modified").empty());

    // A trickle sends a few bytes at a time; silence holds the answer until it is lifted.
    drive_->faults().trickle_rate = 100;
    auto t0 = std::chrono::steady_clock::now();
    // With trickle_rate at 100, this 50-byte answer must take at least 400 ms.
    res = client().Get(target, {{"Range", "bytes=0-49"}});
    ASSERT_TRUE(res);
    EXPECT_EQ(res->body.size(), 50u);
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(400));
    drive_->faults().trickle_rate = 0;
    drive_->faults().silent = true;
    // The lift thread clears silent after 300 ms. It is joined only after the request returns, so
    // the blocked request can complete with 206 and must have taken at least that long.
    std::thread lift([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        drive_->faults().silent = false;
    });
    t0 = std::chrono::steady_clock::now();
    res = client().Get(target, {{"Range", "bytes=0-9"}});
    lift.join();
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 206);
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(300));
}

TEST_F(FakeDriveTest, RateLimitHoldsPerConnection) {
    drive_.reset();
    fakedrive::Options options;
    // Worked: 1 << 20 is 1048576, and 300000 / 1048576 is about 0.286 s. The checks use 250 ms to
    // leave room for timer error.
    options.rate = 1 << 20;
    start(options);
    const auto urls = lines_of("%2Fdocs%2F%E6%8A%A5%E5%91%8A%201.bin");
    ASSERT_FALSE(urls.empty());
    const std::string target = urls[0].substr(urls[0].find("/file/"));
    auto fetch = [&] {
        const auto t0 = std::chrono::steady_clock::now();
        auto res = httplib::Client("127.0.0.1", port_).Get(target);
        EXPECT_TRUE(res && res->body.size() == 300000u);
        return std::chrono::steady_clock::now() - t0;
    };
    // 300000 bytes at 1 MiB/s cannot arrive in under about 0.28 s on any one connection,
    // however many run at once.
    auto a = std::async(std::launch::async, fetch);
    auto b = std::async(std::launch::async, fetch);
    EXPECT_GE(a.get(), std::chrono::milliseconds(250));
    EXPECT_GE(b.get(), std::chrono::milliseconds(250));
    // The two transfers together count 600000 file bytes in the drive's statistics.
    EXPECT_EQ(drive_->stats().file_bytes, 600000u);
}

TEST_F(FakeDriveTest, EchoAndPublisherPages) {
    // echo_url points at a second endpoint, which answers with the raw request it received.
    httplib::Client echo(drive_->echo_url());
    // The body contains a NUL, so its length is given explicitly; the echo must keep all seven
    // bytes.
    const std::string body("body\0zq", 7);
    auto res = echo.Post("/x?y=1", {{"X-Odd", "Case"}}, body, "text/plain");
    ASSERT_TRUE(res);
    // rfind at position 0 checks that the echo starts with the request line.
    EXPECT_EQ(res->body.rfind("POST /x?y=1 HTTP/1.1\r\n", 0), 0u) << res->body;
    EXPECT_NE(res->body.find("X-Odd: Case\r\n"), std::string::npos);
    EXPECT_EQ(res->body.substr(res->body.size() - body.size()), body);

    auto page = client().Get("/publisher");
    ASSERT_TRUE(page);
    // The publisher page must contain these three strings, and its download path must answer 200.
    EXPECT_NE(page->body.find("yun1.0xiazai"), std::string::npos);
    EXPECT_NE(page->body.find("tebie"), std::string::npos);
    EXPECT_NE(page->body.find("mingxie"), std::string::npos);
    EXPECT_EQ(client().Get("/publisher/download")->status, 200);
}

// A download opens sixteen connections at once. While the server is too busy to accept
// them, the system must hold them all: one it drops is only tried again a second later.
TEST(FakeDriveListening, HoldsABurstOfConnectionsWhileNotAccepting) {
    TempDir dir;
    // The child writes its port through this pipe, which is how the parent learns which port the
    // server took.
    int port_pipe[2];
    ASSERT_EQ(pipe(port_pipe), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A process of its own, so it can be stopped without stopping the test; it ends
        // with the test whatever happens to it.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        fakedrive::Options options;
        options.root = dir.path();
        fakedrive::FakeDrive drive(options);
        const int port = drive.start();
        // If the write fails, the child leaves with _exit, which skips the cleanup of objects
        // inherited from the parent.
        if (write(port_pipe[1], &port, sizeof port) != sizeof port) _exit(1);
        while (true) pause();
    }
    close(port_pipe[1]);
    int port = 0;
    // The port counts only if all its bytes arrived and it is positive.
    const bool got_port = read(port_pipe[0], &port, sizeof port) == sizeof port && port > 0;
    close(port_pipe[0]);
    // Stopping the child freezes its accept loop, so every connection below can only wait in the
    // listen queue.
    kill(child, SIGSTOP);

    constexpr int kBurst = 32;
    std::vector<pollfd> sockets;
    if (got_port) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        for (int i = 0; i < kBurst; ++i) {
            // Nonblocking sockets make connect return at once; completion is then seen through
            // POLLOUT.
            const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            if (fd < 0) break;
            // The return value is ignored, because a nonblocking connect normally reports that it
            // is still in progress.
            connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
            sockets.push_back({fd, POLLOUT, 0});
        }
    }
    // Well under the second after which a dropped connection is tried again.
    int connected = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    while (connected < static_cast<int>(sockets.size()) && std::chrono::steady_clock::now() < until) {
        // Each round recounts from zero. A socket counts as connected when it is writable and
        // SO_ERROR reads 0.
        poll(sockets.data(), sockets.size(), 20);
        connected = 0;
        for (pollfd& p : sockets) {
            int error = -1;
            socklen_t length = sizeof error;
            if ((p.revents & POLLOUT) && getsockopt(p.fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0) {
                ++connected;
            }
        }
    }
    // Sockets are closed and the child is killed and reaped before any ASSERT, so a failing check
    // leaves neither behind.
    for (const pollfd& p : sockets) close(p.fd);
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);

    ASSERT_TRUE(got_port);
    ASSERT_EQ(sockets.size(), static_cast<std::size_t>(kBurst));
    // All 32 connections must complete within 500 ms, twice the sixteen a download opens.
    EXPECT_EQ(connected, kBurst);
}

}  // namespace

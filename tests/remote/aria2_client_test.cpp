// The client against a real aria2 daemon on loopback, fetching from fakedrive.

#include "fakedrive/fake_drive.h"
#include "fakedrive/sample_drive.h"
#include "ground/text.h"
#include "remote/aria2_client.h"
#include "remote/rpc_error.h"
#include "support/endless_server.h"
#include "support/temp_dir.h"
#include "transfers/daemon_backend.h"
#include "aria2_daemon.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <optional>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using remote::Aria2Client;
using remote::RemoteDownload;
using remote::RemoteTaskState;
using remote::RpcErrorKind;
using remote_testing::Aria2Daemon;
using testing_support::TempDir;
using testing_support::read_file;
using testing_support::wait_for;

// The daemon starts with this secret. Every client meant to be let in uses it, and
// ErrorsNameTheirCause uses others to be refused.
constexpr const char* kSecret = "s3cret-tarrow";

// Each test gets a fresh drive serving a patterned file and an aria2 daemon of its own. SetUp
// first waits until the daemon answers version() with the secret, so a test never runs against a
// daemon that is still starting.
class RemoteDaemon : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fakedrive::write_pattern_file(drive_dir_.path() / "movie.bin", kSize, 7));
        fakedrive::Options options;
        options.root = drive_dir_.path();
        options.rate = 600 * 1024;  // slow enough to watch the progress, about two seconds
        drive_ = std::make_unique<fakedrive::FakeDrive>(options);
        ASSERT_NE(drive_->start(), 0);
        // The readiness probe is a version() call with a one-second timeout. It succeeds only once
        // the daemon listens and accepts the secret.
        ASSERT_TRUE(daemon_.start([](const std::string& address) {
            return Aria2Client(address, kSecret, 1s).version().ok();
        })) << "aria2c did not start";
        client_ = std::make_unique<Aria2Client>(daemon_.address(), kSecret);
    }

    // Polls the task until `done` holds for its state; the last state seen.
    template <class Done>
    RemoteTaskState watch(const std::string& gid, Done done, std::chrono::seconds limit = 30s) {
        // Default-constructed, so if the very first status call fails the caller gets an empty
        // state.
        RemoteTaskState last;
        wait_for([&] {
            auto state = client_->status(gid);
            // A failed status call is recorded as a failure and also ends the wait by returning
            // true, rather than polling on until the limit.
            EXPECT_TRUE(state.ok()) << (state.ok() ? "" : ansi_to_utf8(remote::rpc_error_text(state.error())));
            if (!state) return true;
            last = state.value();
            return done(last);
        }, limit);
        return last;
    }

    // 1200 KiB, twice the drive's 600 KiB per second, so the transfer spans several polls.
    static constexpr std::uint64_t kSize = 1200 * 1024;
    TempDir drive_dir_;
    std::unique_ptr<fakedrive::FakeDrive> drive_;
    Aria2Daemon daemon_{kSecret};
    std::unique_ptr<Aria2Client> client_;
};

TEST_F(RemoteDaemon, FileLandsByteForByteInTheDaemonsFolderWhileStatusShowsProgress) {
    RemoteDownload download;
    download.url = drive_->link_for("/movie.bin");
    // A non-ASCII subfolder and a file name with a space, both in the narrow encoding, must reach
    // the daemon's disk unchanged.
    download.folder = utf8_to_ansi((daemon_.folder() / "电影").string());
    download.file_name = utf8_to_ansi("夜 航.bin");
    auto gid = client_->add(download);
    ASSERT_TRUE(gid.ok()) << ansi_to_utf8(remote::rpc_error_text(gid.error()));

    bool saw_progress = false;
    const RemoteTaskState end = watch(gid.value(), [&](const RemoteTaskState& s) {
        // Only a state strictly between zero and full bytes, with a positive speed, counts as
        // progress. The size and fraction checks run only on such states.
        if (s.stat == remote::kStatDownloading && s.done_bytes > 0 && s.done_bytes < s.total_bytes &&
            s.bytes_per_second > 0) {
            saw_progress = true;
            EXPECT_EQ(s.total_bytes, static_cast<std::int64_t>(kSize));
            EXPECT_GT(s.fraction(), 0.0f);
            EXPECT_LT(s.fraction(), 1.0f);
        }
        // The wait stops on either end state, so a failure shows up in the ASSERT below with the
        // daemon's failure text instead of as a timeout.
        return s.stat == remote::kStatFinished || s.stat == remote::kStatFailed;
    });
    EXPECT_TRUE(saw_progress);
    ASSERT_EQ(end.stat, remote::kStatFinished) << ansi_to_utf8(end.failure);
    EXPECT_EQ(end.gid, gid.value());
    EXPECT_EQ(end.fail_code, 0);
    EXPECT_EQ(end.done_bytes, static_cast<std::int64_t>(kSize));
    const fs::path landed = daemon_.folder() / "电影" / "夜 航.bin";
    // The daemon reports the full path it wrote, which must be the folder joined with the
    // subfolder and the file name.
    EXPECT_EQ(ansi_to_utf8(end.file), landed.string());
    EXPECT_EQ(read_file(landed), read_file(drive_dir_.path() / "movie.bin"));
}

TEST_F(RemoteDaemon, PauseUnpauseAndRemoveActOnTheDaemonsTask) {
    // At 20000 bytes per second the 1,228,800-byte file needs about 61 seconds.
    drive_->faults().trickle_rate = 20000;  // never done while the test looks
    RemoteDownload download;
    // The address as the service's JSON hands it over, with "\/".
    for (const char c : drive_->link_for("/movie.bin")) {
        download.url += c == '/' ? std::string("\\/") : std::string(1, c);
    }
    auto gid = client_->add(download);
    ASSERT_TRUE(gid.ok());
    // Bytes must be flowing before the pause, so the pause acts on a running transfer.
    watch(gid.value(), [](const RemoteTaskState& s) { return s.done_bytes > 0; });

    ASSERT_TRUE(client_->pause(gid.value()).ok());
    EXPECT_EQ(watch(gid.value(), [](const RemoteTaskState& s) { return s.stat == remote::kStatPaused; }).stat,
              remote::kStatPaused);
    // A paused task stands still.
    const std::int64_t held = client_->status(gid.value()).value().done_bytes;
    // At the trickle rate, 400 ms would add about 8000 bytes if the task were still running, so an
    // equal count shows it stopped.
    std::this_thread::sleep_for(400ms);
    EXPECT_EQ(client_->status(gid.value()).value().done_bytes, held);
    // Pausing it again is aria2's refusal, told in its words.
    const auto again = client_->pause(gid.value());
    ASSERT_FALSE(again.ok());
    // The result is Rejected rather than UnknownTask, because the task still exists, and aria2's
    // own message is carried in detail.
    EXPECT_EQ(again.error().kind, RpcErrorKind::Rejected);
    EXPECT_FALSE(again.error().detail.empty());

    ASSERT_TRUE(client_->unpause(gid.value()).ok());
    const RemoteTaskState resumed =
        watch(gid.value(), [&](const RemoteTaskState& s) { return s.done_bytes > held; });
    EXPECT_GT(resumed.done_bytes, held);
    // Both states are accepted, since an unpaused task may wait in the queue before it runs again.
    EXPECT_TRUE(resumed.stat == remote::kStatDownloading || resumed.stat == remote::kStatWaiting);

    const auto removed = client_->remove(gid.value());
    ASSERT_TRUE(removed.ok()) << ansi_to_utf8(remote::rpc_error_text(removed.error()));
    // No result is left behind on the daemon.
    const auto gone = client_->status(gid.value());
    ASSERT_FALSE(gone.ok());
    EXPECT_EQ(gone.error().kind, RpcErrorKind::UnknownTask);
    // A second remove is UnknownTask as well, not a success.
    EXPECT_EQ(client_->remove(gid.value()).error().kind, RpcErrorKind::UnknownTask);
}

TEST_F(RemoteDaemon, RemovingAPausedTaskLeavesNothingBehind) {
    drive_->faults().trickle_rate = 20000;
    RemoteDownload download;
    download.url = drive_->link_for("/movie.bin");
    auto gid = client_->add(download);
    ASSERT_TRUE(gid.ok());
    // The task is paused right after add, without waiting for progress, so removal is tested on a
    // task that may never have received a byte.
    ASSERT_TRUE(client_->pause(gid.value()).ok());
    watch(gid.value(), [](const RemoteTaskState& s) { return s.stat == remote::kStatPaused; });
    const auto removed = client_->remove(gid.value());
    ASSERT_TRUE(removed.ok()) << ansi_to_utf8(remote::rpc_error_text(removed.error()));
    EXPECT_EQ(client_->status(gid.value()).error().kind, RpcErrorKind::UnknownTask);
}

TEST_F(RemoteDaemon, RemovingAFinishedTaskKeepsItsFileAndDropsItsResult) {
    RemoteDownload download;
    download.url = drive_->link_for("/movie.bin");
    download.file_name = "kept.bin";
    auto gid = client_->add(download);
    ASSERT_TRUE(gid.ok());
    ASSERT_EQ(watch(gid.value(), [](const RemoteTaskState& s) { return s.stat == remote::kStatFinished; }).stat,
              remote::kStatFinished);
    ASSERT_TRUE(client_->remove(gid.value()).ok());
    EXPECT_EQ(client_->status(gid.value()).error().kind, RpcErrorKind::UnknownTask);
    // The file stays full size in the daemon's folder; only the daemon's record of the task goes.
    EXPECT_EQ(fs::file_size(daemon_.folder() / "kept.bin"), kSize);
}

// What a download line brings besides its address reaches the file's server.
TEST_F(RemoteDaemon, SendsTheRefererAgentAndHeadersOfTheDownloadLine) {
    RemoteDownload download;
    // The echo URL answers with the request it received, so the saved file holds that request. The
    // space in "a b" checks that it goes out as %20.
    download.url = drive_->echo_url() + "/file/a b";
    download.file_name = "request.txt";
    download.referer = "http://pan.example/disk/home";
    download.user_agent = "netdisk;7.0";
    download.headers = {"Cookie: BDUSS=abc", "X-Line: 2"};
    auto gid = client_->add(download);
    ASSERT_TRUE(gid.ok());
    ASSERT_EQ(watch(gid.value(), [](const RemoteTaskState& s) { return s.stat == remote::kStatFinished ||
                                                                         s.stat == remote::kStatFailed; }).stat,
              remote::kStatFinished);
    const std::string request = read_file(daemon_.folder() / "request.txt");
    // rfind with position 0 is a starts-with check: the request line must open the file.
    EXPECT_EQ(request.rfind("GET /file/a%20b HTTP/1.1\r\n", 0), 0u) << request;
    EXPECT_NE(request.find("Referer: http://pan.example/disk/home\r\n"), std::string::npos) << request;
    EXPECT_NE(request.find("User-Agent: netdisk;7.0\r\n"), std::string::npos) << request;
    EXPECT_NE(request.find("Cookie: BDUSS=abc\r\n"), std::string::npos) << request;
    EXPECT_NE(request.find("X-Line: 2\r\n"), std::string::npos) << request;
}

// A link the file's server refuses fails on the daemon with aria2's error code and words,
// as a local download fails with the engine's.
TEST_F(RemoteDaemon, ARefusedLinkFailsWithAria2sCode) {
    // The drive refuses every link, so the daemon gets an HTTP refusal.
    drive_->faults().refuse_links = true;
    RemoteDownload download;
    download.url = drive_->link_for("/movie.bin");
    auto gid = client_->add(download);
    ASSERT_TRUE(gid.ok());
    const RemoteTaskState end = watch(gid.value(), [](const RemoteTaskState& s) {
        return s.stat == remote::kStatFailed || s.stat == remote::kStatFinished;
    });
    EXPECT_EQ(end.stat, remote::kStatFailed);
    EXPECT_EQ(end.fail_code, 22);  // aria2's "bad HTTP answer", the engine's XL_FAIL_HTTP_RESPONSE
    EXPECT_NE(ansi_to_utf8(end.failure).find("403"), std::string::npos) << ansi_to_utf8(end.failure);
    // A failed task leaves no file under the name the download would have had.
    EXPECT_FALSE(fs::exists(daemon_.folder() / "movie.bin"));
}

// Every line of a file goes over in one addUri: with the first line refusing, the daemon
// finishes the file from the others (a further address that is not http(s) is left out).
TEST_F(RemoteDaemon, TheBackendHandsEveryLineOverAndARefusingLineIsNotNeeded) {
    drive_->faults().refuse_line = 1;
    DaemonBackend backend(daemon_.address(), kSecret, 5s, 5s);
    TransferTarget target;
    target.name = "movie.bin";
    target.folder = utf8_to_ansi(daemon_.folder().string());
    target.backend = DownloadBackend::daemon;
    const StartResult started = backend.start_on_lines(
        target, {drive_->link_for("/movie.bin", 1), "ftp://127.0.0.1/movie.bin", drive_->link_for("/movie.bin", 2),
                 drive_->link_for("/movie.bin", 3)},
        {});
    ASSERT_FALSE(started.handle.empty()) << ansi_to_utf8(started.problem.detail);
    std::optional<TaskProgress> end;
    wait_for([&] {
        end = backend.poll({started.handle}).tasks.front();
        // The wait ends on stat 1 or 4, or when poll returns no progress for the handle. The check
        // below requires 4.
        return !end || end->stat == 1 || end->stat == 4;
    }, 30s);
    ASSERT_TRUE(end);
    EXPECT_EQ(end->stat, 4) << ansi_to_utf8(end->failure);
    EXPECT_EQ(read_file(daemon_.folder() / "movie.bin"), read_file(drive_dir_.path() / "movie.bin"));
    auto served = drive_->stats().line_requests;
    EXPECT_EQ(served[1], 0u);
    EXPECT_GT(served[2] + served[3], 0u);
}

TEST_F(RemoteDaemon, ErrorsNameTheirCause) {
    RemoteDownload good;
    good.url = drive_->link_for("/movie.bin");

    // The daemon refuses the secret, whatever the call.
    Aria2Client wrong(daemon_.address(), "not-the-secret");
    // A wrong secret fails even for add, whatever the download is.
    const auto added = wrong.add(good);
    ASSERT_FALSE(added.ok());
    EXPECT_EQ(added.error().kind, RpcErrorKind::Unauthorized);
    EXPECT_NE(remote::rpc_error_text(added.error()).find("Unauthorized"), std::string::npos);
    // An empty secret is refused the same way.
    Aria2Client none(daemon_.address(), "");
    EXPECT_EQ(none.version().error().kind, RpcErrorKind::Unauthorized);

    // aria2 refuses an address it cannot fetch, in its own words.
    RemoteDownload no_host;
    no_host.url = "http://";
    const auto refused = client_->add(no_host);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind, RpcErrorKind::Rejected);
    EXPECT_EQ(refused.error().detail, "No URI to download.");
    EXPECT_NE(remote::rpc_error_text(refused.error()).find("No URI to download."), std::string::npos);

    // A well-formed gid that names no task: status and pause both report UnknownTask.
    EXPECT_EQ(client_->status("0123456789abcdef").error().kind, RpcErrorKind::UnknownTask);
    EXPECT_EQ(client_->pause("0123456789abcdef").error().kind, RpcErrorKind::UnknownTask);

    // Something other than aria2 at the address: fakedrive's echo answers with the request.
    Aria2Client not_aria2(drive_->echo_url() + "/jsonrpc", kSecret);
    // The echo's reply is the request sent back, not an RPC answer, so it is Malformed.
    EXPECT_EQ(not_aria2.version().error().kind, RpcErrorKind::Malformed);
    Aria2Client web_page(drive_->base_url() + "/no-rpc-here", kSecret);
    const auto page = web_page.version();
    ASSERT_FALSE(page.ok());
    EXPECT_EQ(page.error().kind, RpcErrorKind::Malformed);
    // A plain 404 page is Malformed too, with the HTTP status kept in code.
    EXPECT_EQ(page.error().code, 404);

    // The daemon stopped: nothing listens on its port any more.
    daemon_.stop();
    const auto gone = client_->version();
    ASSERT_FALSE(gone.ok());
    EXPECT_EQ(gone.error().kind, RpcErrorKind::Unreachable);
    EXPECT_EQ(client_->add(good).error().kind, RpcErrorKind::Unreachable);
}

// A listener that takes the connection and never answers: the call ends at its timeout.
TEST(RemoteClient, ASilentDaemonIsUnreachableAfterTheTimeout) {
    // The zeroed address means port 0, so the system picks a free loopback port. getsockname then
    // reads which one it picked.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // The socket listens but never accepts. The system completes the connection, yet nothing ever
    // reads the request or answers it.
    ASSERT_EQ(::listen(fd, 4), 0);
    ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    Aria2Client client("127.0.0.1:" + std::to_string(ntohs(addr.sin_port)), kSecret, 300ms);
    const auto start = std::chrono::steady_clock::now();
    const auto answer = client.version();
    ::close(fd);
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error().kind, RpcErrorKind::Unreachable);
    // With a 300 ms timeout, 3 seconds bounds the call with wide room.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
}

// An answer that never ends is refused once it passes 8 MiB, with a message, in bounded
// memory, well before the call's timeout.
TEST(RemoteClient, AnEndlessAnswerIsRefusedAtItsLimit) {
    testing_support::EndlessServer server("{\"jsonrpc\":\"2.0\",\"id\":\"x\",\"result\":[", "\"0123456789abcdef\",");
    Aria2Client client("127.0.0.1:" + std::to_string(server.port()), kSecret, 60s);
    const std::size_t peak_before = testing_support::peak_memory();
    const auto start = std::chrono::steady_clock::now();
    const auto answer = client.version();
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error().kind, RpcErrorKind::Malformed);
    EXPECT_NE(remote::rpc_error_text(answer.error()).find(utf8_to_ansi("8 MiB")), Text::npos);
    // At least 8 MiB (8u << 20 = 8,388,608 bytes) must have been sent before the refusal, and less
    // than 48 MiB, so the size limit ended the call.
    EXPECT_GE(server.bytes_sent(), 8u << 20);
    EXPECT_LT(server.bytes_sent(), 48u << 20);
    // The process's peak memory may grow no more than memory_bound allows for 48 MiB while the
    // endless answer is read.
    EXPECT_LT(testing_support::peak_memory() - peak_before, testing_support::memory_bound(48u << 20));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
}

// What is refused before anything is sent: an address that is no daemon's, and a download
// whose name would leave the chosen folder or whose headers would add lines of their own.
TEST(RemoteClient, RefusesBadAddressesAndDownloadsBeforeSending) {
    // Each address fails as BadAddress: an empty one, a non-http scheme, credentials in the
    // address, and a port above 65535.
    for (const char* address : {"", "ftp://host:6800/jsonrpc", "http://user:pw@host/jsonrpc", "host:99999"}) {
        EXPECT_EQ(Aria2Client(address, kSecret).version().error().kind, RpcErrorKind::BadAddress) << address;
    }
    // Nothing listens at port 1: a bad download is refused before that is found out.
    Aria2Client client("http://127.0.0.1:1/jsonrpc", kSecret, 1s);
    auto download = [](std::string url, Text name, std::vector<Text> headers = {}, Text folder = {}) {
        RemoteDownload d;
        d.url = std::move(url);
        d.file_name = std::move(name);
        d.headers = std::move(headers);
        d.folder = std::move(folder);
        return d;
    };
    // The bad downloads cover empty, ftp and file schemes, names that climb out of the folder or
    // into a subfolder, a header carrying CRLF, a header with no colon, and a folder containing a
    // newline.
    const RemoteDownload bad[] = {
        download("ftp://x/y", "a.bin"),
        download("", "a.bin"),
        download("file:///etc/passwd", "a.bin"),
        download("http://x/y", "../evil.bin"),
        download("http://x/y", "sub/evil.bin"),
        download("http://x/y", ".."),
        download("http://x/y", "a.bin", {"X-A: 1\r\nX-Injected: 2"}),
        download("http://x/y", "a.bin", {"no colon"}),
        download("http://x/y", "a.bin", {}, "/srv/a\nb"),
    };
    for (const RemoteDownload& d : bad) {
        const auto r = client.add(d);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().kind, RpcErrorKind::BadRequest) << d.url << " " << d.file_name;
    }
    // The same client with a good download does go out and ends Unreachable, which confirms
    // nothing listens on port 1.
    EXPECT_EQ(client.add(download("http://x/y", "a.bin")).error().kind, RpcErrorKind::Unreachable);
    // A malformed gid is refused before sending too.
    EXPECT_EQ(client.status("not-a-gid").error().kind, RpcErrorKind::BadRequest);
}

}  // namespace

// Servers that misbehave, through the engine's C functions: silence, a trickle, redirects
// to other schemes and refusals each end a task with their own code, and progress is
// published often while data moves.

#include "engine/engine_fixture.h"

#include <httplib.h>

#include <atomic>
#include <cstdlib>
#include <set>
#include <thread>

namespace {

using namespace engine_testing;

class EngineNetwork : public Engine {
protected:
    // Two seconds instead of a minute for "no data" and "too slow".
    void SetUp() override {
        setenv("TARROW_ENGINE_STALL_SECONDS", "2", 1);
        Engine::SetUp();
    }
    void TearDown() override {
        Engine::TearDown();
        unsetenv("TARROW_ENGINE_STALL_SECONDS");
    }

    // Ends of one task: the stat, the code, and how long it took.
    struct End {
        std::int32_t stat, code;
        std::chrono::milliseconds took;
    };
    End run(std::int32_t task) {
        const auto start = std::chrono::steady_clock::now();
        const std::int32_t stat = wait_end(task, 30s);
        return {stat, info_.fail_code(),
                std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)};
    }
};

TEST_F(EngineNetwork, SilenceAndTrickleEndTheTask) {
    drive_->faults().silent = true;
    End end = run(start_task("/file.bin", "silent.bin", save_.path()));
    EXPECT_EQ(end.stat, 1);
    EXPECT_EQ(end.code, 2) << "no data at all";
    EXPECT_GE(end.took, 1500ms);
    drive_->faults().silent = false;

    drive_->faults().trickle_rate = 200;
    end = run(start_task("/file.bin", "trickle.bin", save_.path()));
    EXPECT_EQ(end.stat, 1);
    EXPECT_EQ(end.code, 5) << "data, but under 1 KiB/s";
    drive_->faults().trickle_rate = 0;

    // Silence that falls in the middle of a download.
    start_drive(256 * 1024);
    const std::int32_t task = start_task("/file.bin", "stalled.bin", save_.path());
    ASSERT_TRUE(wait_for([&] { return query(task) && info_.nTotalDownload() > (256 << 10); }, 20s));
    drive_->faults().silent = true;
    end = run(task);
    EXPECT_EQ(end.stat, 1);
    EXPECT_EQ(end.code, 2) << "no data since it fell silent";
    drive_->faults().silent = false;
    EXPECT_FALSE(fs::exists(save_.path() / "stalled.bin"));
    EXPECT_TRUE(fs::exists(save_.path() / "stalled.bin.tarrow-part.aria2")) << "kept to be continued";
}

TEST_F(EngineNetwork, RefusalsAndOtherSchemesHaveTheirCodes) {
    const std::string base = drive_->base_url();
    struct Case {
        std::string url;
        std::int32_t code;
    } cases[] = {
        {base + "/test/redirect?to=ftp://127.0.0.1:1/file.bin", 102},
        {base + "/test/redirect?to=file:///etc/passwd", 102},
        {base + "/test/status?code=404", 3},
        {base + "/test/status?code=401", 24},
        {base + "/test/status?code=403", 22},
    };
    for (const auto& c : cases) {
        const End end = run(start_url(c.url, "x.bin", save_.path()));
        EXPECT_EQ(end.stat, 1) << c.url;
        EXPECT_EQ(end.code, c.code) << c.url;
        EXPECT_LT(end.took, 5s) << c.url;
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(save_.path()), {}), 0) << "nothing written";
}

TEST_F(EngineNetwork, ProgressIsPublishedOftenUnderASlowServer) {
    // One connection at 16 KiB/s: aria2's own count moves once a second.
    start_drive(16 * 1024);
    const std::int32_t task = start_task("/中文.bin", "slow.bin", save_.path());
    ASSERT_TRUE(wait_for([&] { return query(task) && info_.nTotalDownload() > 0; }, 10s));
    std::set<std::int64_t> seen;
    const auto end = std::chrono::steady_clock::now() + 3s;
    while (std::chrono::steady_clock::now() < end) {
        ASSERT_TRUE(query(task));
        seen.insert(info_.nTotalDownload());
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_GE(seen.size(), 9u) << "at least three changes a second";
    EXPECT_LE(*seen.rbegin(), 16 * 1024 * 5) << "never more than has come";
}

// aria2 may be sent elsewhere than the engine's own question was: here only its requests are
// redirected to https, whose certificate no authority of the system vouches for. The
// session that speaks only http refuses it, the session with the authorities refuses it
// too, and the task fails after that one more try: no byte from an unchecked server.
TEST_F(EngineNetwork, AnHttpsServerFoundOnlyByAria2IsCheckedAndRefused) {
    const std::string cert = (save_.path() / "cert.pem").string(), key = (save_.path() / "key.pem").string();
    const std::string make = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2"
                             " -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout " + key + " -out " +
                             cert + " >/dev/null 2>&1";
    ASSERT_EQ(std::system(make.c_str()), 0) << "the openssl command makes the test's certificate";
    const std::string body(3u << 20, 'z');
    std::atomic<int> served_over_tls{0};
    httplib::SSLServer tls(cert.c_str(), key.c_str());
    ASSERT_TRUE(tls.is_valid());
    tls.Get("/file.bin", [&](const httplib::Request&, httplib::Response& res) {
        ++served_over_tls;
        res.set_header("ETag", "\"v\"");
        res.set_content(body, "application/octet-stream");
    });
    const int tls_port = tls.bind_to_any_port("127.0.0.1");
    ASSERT_GT(tls_port, 0);
    std::thread tls_serving([&] { tls.listen_after_bind(); });

    httplib::Server plain;
    plain.Get("/file.bin", [&](const httplib::Request& req, httplib::Response& res) {
        if (req.get_header_value("Connection") != "close") {  // not the engine's own question: aria2
            res.status = 302;
            res.set_header("Location", "https://127.0.0.1:" + std::to_string(tls_port) + "/file.bin");
            return;
        }
        res.set_header("ETag", "\"v\"");
        res.set_content(body, "application/octet-stream");  // the ranges asked for, by httplib
    });
    const int plain_port = plain.bind_to_any_port("127.0.0.1");
    ASSERT_GT(plain_port, 0);
    std::thread plain_serving([&] { plain.listen_after_bind(); });

    const std::int32_t task =
        start_url("http://127.0.0.1:" + std::to_string(plain_port) + "/file.bin", "x.bin", save_.path());
    EXPECT_EQ(wait_end(task, 60s), 1);
    EXPECT_FALSE(fs::exists(save_.path() / "x.bin"));
    EXPECT_EQ(served_over_tls.load(), 0) << "no request went past an unchecked handshake";
    plain.stop();
    tls.stop();
    plain_serving.join();
    tls_serving.join();
}

}  // namespace

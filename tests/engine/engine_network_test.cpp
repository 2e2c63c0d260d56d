// Servers that misbehave, through the engine's C functions: silence, a trickle, redirects
// to other schemes and refusals each end a task with their own code, and progress is
// published often while data moves.

#include "engine/engine_fixture.h"

#include <cstdlib>
#include <set>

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

}  // namespace

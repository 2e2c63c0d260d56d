// Who owns a download: one task per partial file, in one process or two, a paused task
// included; a killed owner frees it; ended tasks are forgotten once their end is read; and
// every task started runs at once.

#include "engine/engine_fixture.h"

#include "platform/system/shared_library.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace engine_testing;

// The fail code of a task refused because its partial file already has an owner, whether a task in
// this engine or another process.
constexpr std::int32_t kBusy = 104;

class EngineOwnership : public Engine {
protected:
    fs::path partial(const char* suffix = "") const { return save_.path() / ("file.bin.tarrow-part" + std::string(suffix)); }

    // Starts a second task for file.bin; it must fail at once and change nothing.
    void expect_refused_untouched() {
        // All three are read before the second task starts, so anything it writes or truncates
        // shows up as a difference afterwards.
        const std::string partial_before = read_file(partial()), control_before = read_file(partial(".aria2")),
                          identity_before = read_file(partial(".id"));
        const auto start = std::chrono::steady_clock::now();
        // The same remote file, name and folder as the owner, with no_rename set, so it asks for
        // the very partial file already owned.
        const std::int32_t second = start_task("/file.bin", "file.bin", save_.path(), true, true);
        ASSERT_EQ(wait_end(second, 10s), 1);
        EXPECT_EQ(info_.fail_code(), kBusy);
        EXPECT_LT(std::chrono::steady_clock::now() - start, 2s) << "refused at once";
        // wait_end has already read the task's end, so the engine has dropped the handle and a
        // further query fails.
        EXPECT_FALSE(query(second)) << "its end was read: the handle is forgotten";
        EXPECT_EQ(read_file(partial(".id")), identity_before);
        EXPECT_EQ(read_file(partial(".aria2")), control_before);
        // Only a lower bound, since a running owner keeps appending to the partial file meanwhile.
        EXPECT_GE(read_file(partial()).size(), partial_before.size()) << "never truncated";
    }
};

TEST_F(EngineOwnership, ASecondTaskForTheSameFileTouchesNothing) {
    start_drive(256 * 1024);
    const std::int32_t first = start_task("/file.bin", "file.bin", save_.path(), true, true);
    ASSERT_TRUE(wait_for([&] { return query(first) && info_.nTotalDownload() > (256 << 10); }, 20s));
    expect_refused_untouched();  // while it runs

    ASSERT_EQ(engine_.XL_StopTask(first), 1);
    // Stat 2 together with an existing .aria2 file means the pause has reached disk before the
    // second attempt.
    ASSERT_TRUE(wait_for([&] { return query(first) && info_.stat() == 2 && fs::exists(partial(".aria2")); }, 5s));
    expect_refused_untouched();  // while it is paused

    ASSERT_EQ(engine_.XL_StartTask(first), 1);
    ASSERT_EQ(wait_end(first), 4) << "fail_code " << info_.fail_code();
    EXPECT_EQ(read_file(save_.path() / "file.bin"), read_file(drive_dir_.path() / "file.bin"));
    // Only file.bin is left: the partial, .aria2 and .id files are all gone.
    EXPECT_EQ(std::distance(fs::directory_iterator(save_.path()), {}), 1) << "no partial file left";
}

TEST_F(EngineOwnership, AnotherProcessOwnsItUntilItIsKilled) {
    start_drive(128 * 1024);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child becomes engine_driver; _exit(127) only runs if execl fails, so the child never
    // goes back into the test runner.
    if (child == 0) {
        const std::string driver = (platform::executable_folder() / "engine_driver").string();
        const std::string url = drive_->link_for("/file.bin");
        execl(driver.c_str(), driver.c_str(), url.c_str(), save_.path().c_str(), "file.bin", "--resume", nullptr);
        _exit(127);
    }
    const bool started = wait_for([&] {
        std::error_code ec;
        // The error_code overloads keep this from throwing while the child has not yet made its
        // files.
        return fs::exists(partial(".id"), ec) && fs::file_size(partial(), ec) > 0 && !ec;
    }, 20s);
    if (started) expect_refused_untouched();
    // The child is killed and reaped before the ASSERT below, so a failed start never leaves it
    // running.
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    ASSERT_TRUE(started);

    const std::int32_t task = start_task("/file.bin", "file.bin", save_.path(), true, true);
    ASSERT_EQ(wait_end(task), 4) << "free once its owner is gone: fail_code " << info_.fail_code();
    EXPECT_EQ(read_file(save_.path() / "file.bin"), read_file(drive_dir_.path() / "file.bin"));
}

TEST_F(EngineOwnership, TasksRunAtOnceAndAreForgottenOnceTheirEndIsRead) {
    // More tasks than aria2 runs by default, each slow enough to overlap all the others.
    start_drive(64 * 1024);
    std::vector<std::int32_t> tasks;
    for (int i = 0; i < 8; ++i) tasks.push_back(start_task("/中文.bin", "copy" + std::to_string(i) + ".bin", save_.path()));
    EXPECT_TRUE(wait_for([&] {
        for (const std::int32_t t : tasks) {
            // Stat 3 with bytes counted must hold for all eight tasks in the same pass.
            if (!query(t) || info_.stat() != 3 || info_.nTotalDownload() == 0) return false;
        }
        return true;
    }, 20s)) << "every task started is moving at the same time, none waits (stat 5) in the engine";

    const std::int32_t deleted = tasks.back();
    tasks.pop_back();
    ASSERT_EQ(engine_.XL_DeleteTask(deleted), 1);
    ASSERT_TRUE(query(deleted));
    // A deleted task reports code 31 on the first query; the second query already fails.
    EXPECT_EQ(info_.fail_code(), 31);
    EXPECT_FALSE(query(deleted)) << "a removal is reported once";
    EXPECT_EQ(engine_.XL_StartTask(deleted), 0);

    for (const std::int32_t t : tasks) {
        ASSERT_EQ(wait_end(t), 4) << "fail_code " << info_.fail_code();
        // wait_end read the end, so the handle is forgotten and deleting it returns 0.
        EXPECT_FALSE(query(t)) << "an end is reported once";
        EXPECT_EQ(engine_.XL_DeleteTask(t), 0) << "the handle is unknown";
    }
    EXPECT_EQ(read_file(save_.path() / "copy0.bin"), read_file(drive_dir_.path() / "中文.bin"));
}

}  // namespace

// The engine library through its C functions, against fakedrive on loopback.

#include "engine/engine_fixture.h"

#include <fstream>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/system/shared_library.h"

namespace {

using namespace engine_testing;


// The nested save folder does not exist yet and has to be created by the engine.
TEST_F(Engine, DownloadsCompleteFilesByteForByte) {
    const std::int32_t task = start_task("/file.bin", "file.bin", save_.path() / "new" / "folder");
    ASSERT_EQ(wait_end(task), 4) << "fail_code " << info_.fail_code();
    // 3 << 20 is 3145728 bytes.
    EXPECT_EQ(info_.nTotalSize(), 3 << 20);
    EXPECT_EQ(info_.nTotalDownload(), 3 << 20);
    EXPECT_FLOAT_EQ(info_.fPercent(), 1.0f);
    EXPECT_EQ(info_.szFilename(), "file.bin");
    EXPECT_EQ(read_file(save_.path() / "new/folder/file.bin"), read_file(drive_dir_.path() / "file.bin"));
    // The folder holds exactly one entry, so the partial file and its resume state were removed.
    EXPECT_EQ(std::distance(fs::directory_iterator(save_.path() / "new/folder"), {}), 1) << "no partial files left";

    const Text chinese = utf8_to_ansi("中文.bin");
    const std::int32_t second = start_task("/中文.bin", chinese, save_.path(), true, false, true);
    ASSERT_EQ(wait_end(second), 4);
    // The name is reported back in the same encoding it was given in.
    EXPECT_EQ(info_.szFilename(), chinese);
    EXPECT_EQ(read_file(save_.path() / "中文.bin"), read_file(drive_dir_.path() / "中文.bin"));
}

TEST_F(Engine, ASmallFileComesWithItsFirstRequest) {
    const std::size_t mark = drive_->request_log().size();
    const std::int32_t task = start_task("/中文.bin", "small.bin", save_.path(), false);
    ASSERT_EQ(wait_end(task), 4) << "fail_code " << info_.fail_code();
    EXPECT_EQ(info_.nTotalDownload(), 300000);
    EXPECT_EQ(read_file(save_.path() / "small.bin"), read_file(drive_dir_.path() / "中文.bin"));
    // Only requests logged after mark are counted; exactly one means no separate ranged fetch was
    // made.
    EXPECT_EQ(drive_->request_log().size() - mark, 1u) << "the answer that says what the file is brings it";
    EXPECT_EQ(std::distance(fs::directory_iterator(save_.path()), {}), 1) << "no partial files left";

    // That answer cut short: the file is fetched as any other.
    drive_->faults().drop_after_bytes = 100000;
    drive_->faults().drop_times = 1;
    const std::int32_t cut = start_task("/中文.bin", "cut.bin", save_.path(), false);
    ASSERT_EQ(wait_end(cut), 4) << "fail_code " << info_.fail_code();
    EXPECT_EQ(read_file(save_.path() / "cut.bin"), read_file(drive_dir_.path() / "中文.bin"));
}

// "/" and "\" become "_", and control characters \x01 and \n do too. ".." alone becomes
// "download", and the empty name gets "download(1)" because "download" already exists from the
// case before.
TEST_F(Engine, NamesStayInsideTheSaveFolder) {
    const fs::path folder = save_.path() / "inside";
    struct Case {
        Text name;
        const char* expected;
    } cases[] = {
        {"../../escape.bin", ".._.._escape.bin"},
        {"..\\..\\win.bin", ".._.._win.bin"},
        {"..", "download"},
        {"", "download(1)"},
        {"a\x01\n.bin", "a__.bin"},
    };
    for (const auto& c : cases) {
        const std::int32_t task = start_task("/中文.bin", c.name, folder);
        ASSERT_EQ(wait_end(task), 4) << c.expected;
        EXPECT_EQ(info_.szFilename(), c.expected);
        EXPECT_TRUE(fs::exists(folder / c.expected)) << c.expected;
    }
    // The only entry in save_ is the "inside" folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(save_.path()), {}), 1) << "nothing outside the folder";
}

TEST_F(Engine, RenamesOrReplacesAnExistingFile) {
    std::ofstream(save_.path() / "file.bin") << "old";
    std::int32_t task = start_task("/中文.bin", "file.bin", save_.path());
    ASSERT_EQ(wait_end(task), 4);
    // A clash gets "(1)" before the extension, and the old file is left untouched.
    EXPECT_EQ(info_.szFilename(), "file(1).bin");
    EXPECT_EQ(read_file(save_.path() / "file.bin"), "old");

    // With both trailing flags true, the existing file is replaced instead.
    task = start_task("/中文.bin", "file.bin", save_.path(), true, true);
    ASSERT_EQ(wait_end(task), 4);
    EXPECT_EQ(info_.szFilename(), "file.bin");
    EXPECT_EQ(read_file(save_.path() / "file.bin").size(), 300000u) << "replaced only by the complete file";
}

TEST_F(Engine, PauseContinueAndDelete) {
    start_drive(512 * 1024);  // three ranges at 512 KiB/s: about 2 s for the file, paused well before
    const std::int32_t task = start_task("/file.bin", "file.bin", save_.path());
    ASSERT_TRUE(wait_for([&] { return query(task) && info_.nTotalDownload() > 0; }, 20s));
    ASSERT_EQ(engine_.XL_StopTask(task), 1);
    ASSERT_TRUE(wait_for([&] { return query(task) && info_.stat() == 2; }, 5s));
    // The sleeps let anything in flight settle before the amount is sampled and sampled again.
    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(query(task));
    const auto paused_at = info_.nTotalDownload();
    std::this_thread::sleep_for(700ms);
    ASSERT_TRUE(query(task));
    EXPECT_EQ(info_.stat(), 2);
    EXPECT_EQ(info_.nTotalDownload(), paused_at) << "nothing moves while paused";
    // The final name only appears on completion; the data lives in the partial file until then.
    EXPECT_FALSE(fs::exists(save_.path() / "file.bin"));

    ASSERT_EQ(engine_.XL_StartTask(task), 1);
    ASSERT_EQ(wait_end(task), 4);
    EXPECT_EQ(read_file(save_.path() / "file.bin"), read_file(drive_dir_.path() / "file.bin"));

    const std::int32_t doomed = start_task("/file.bin", "doomed.bin", save_.path());
    ASSERT_TRUE(wait_for([&] { return query(doomed) && info_.nTotalDownload() > 0; }, 20s));
    ASSERT_EQ(engine_.XL_StopTask(doomed), 1);
    // The task is stopped first, then deleted. It stays queryable afterwards, as failed with code
    // 31.
    ASSERT_EQ(engine_.XL_DeleteTask(doomed), 1);
    ASSERT_TRUE(query(doomed));
    EXPECT_EQ(info_.stat(), 1);
    EXPECT_EQ(info_.fail_code(), 31);
    // wait_for is used because removing the files may lag behind the call.
    EXPECT_TRUE(wait_for([&] { return std::distance(fs::directory_iterator(save_.path()), {}) == 1; }, 5s))
        << "the partial file and its resume state are gone; the finished file stays";
    EXPECT_EQ(engine_.XL_QueryTaskInfoEx(999, info_.address()), 0) << "an unknown handle fills nothing";
}

TEST_F(Engine, SurvivesDroppedConnectionsAndReportsFailures) {
    drive_->faults().drop_after_bytes = 200000;
    // Six connections are cut at 200000 bytes each; the engine has to retry past every one.
    drive_->faults().drop_times = 6;
    const std::int32_t task = start_task("/file.bin", "file.bin", save_.path());
    ASSERT_EQ(wait_end(task), 4) << "fail_code " << info_.fail_code();
    EXPECT_EQ(read_file(save_.path() / "file.bin"), read_file(drive_dir_.path() / "file.bin"));
    // The drop is reset so the failure cases below run on clean connections.
    drive_->faults().drop_after_bytes = 0;

    drive_->faults().refuse_links = true;
    EXPECT_EQ(wait_end(start_task("/file.bin", "refused.bin", save_.path())), 1);
    EXPECT_EQ(info_.fail_code(), 22);
    drive_->faults().refuse_links = false;

    // An empty folder fails with 100, and a folder path that is a plain file fails with 101.
    EXPECT_EQ(wait_end(start_task("/file.bin", "x.bin", "")), 1);
    EXPECT_EQ(info_.fail_code(), 100);
    std::ofstream(save_.path() / "plain") << "a file, not a folder";
    EXPECT_EQ(wait_end(start_task("/file.bin", "x.bin", save_.path() / "plain")), 1);
    EXPECT_EQ(info_.fail_code(), 101);
    EXPECT_FALSE(fs::exists(save_.path() / "refused.bin"));
}

TEST_F(Engine, ResumesAfterARestartFetchingOnlyTheRest) {
    // 3 MiB are split into three 1 MiB ranges: about 8 s for the whole file at this rate.
    start_drive(128 * 1024);
    std::int32_t task = start_task("/file.bin", "file.bin", save_.path());
    ASSERT_TRUE(wait_for([&] { return query(task) && info_.nTotalDownload() > (1 << 20); }, 30s));
    ASSERT_EQ(engine_.XL_UnInit(), 1);
    // After XL_UnInit, calls return 0 instead of acting.
    EXPECT_EQ(engine_.XL_StartTask(task), 0) << "calls after XL_UnInit fail softly";
    EXPECT_TRUE(fs::exists(save_.path() / "file.bin.tarrow-part.aria2"));
    const auto served_before = drive_->stats().file_bytes;

    // The new server's stats start at zero, so file_bytes counts only the resumed transfer.
    start_drive(512 * 1024);  // a new server: every byte it sends counts
    ASSERT_EQ(engine_.XL_Init(), 1);
    task = start_task("/file.bin", "file.bin", save_.path());
    ASSERT_EQ(wait_end(task), 4) << "fail_code " << info_.fail_code();
    EXPECT_EQ(read_file(save_.path() / "file.bin"), read_file(drive_dir_.path() / "file.bin"));
    // At most the two thirds left, plus what the connections had in flight when they hung up;
    // starting over would take all three.
    EXPECT_LT(drive_->stats().file_bytes, (2u << 20) + (1u << 20) / 2) << "fetched only the rest";
    // The old server had sent something, so the resume was not from an empty start.
    EXPECT_GT(served_before, 0u);
}

TEST_F(Engine, AKilledProcessLosesAtMostAFewSeconds) {
    start_drive(128 * 1024);  // three 1 MiB ranges at 128 KiB/s: about 8 s for the whole file
    const std::string url = drive_->link_for("/file.bin");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child runs engine_driver. _exit(127) after a failed exec leaves without running the
    // parent's exit handlers in the child.
    if (child == 0) {
        const std::string driver = (platform::executable_folder() / "engine_driver").string();
        execl(driver.c_str(), driver.c_str(), url.c_str(), save_.path().c_str(), "file.bin", "--resume", nullptr);
        _exit(127);
    }
    std::this_thread::sleep_for(4s);  // past two saves of the resume state
    // SIGKILL gives the driver no chance to save anything more.
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    ASSERT_TRUE(fs::exists(save_.path() / "file.bin.tarrow-part.aria2"));
    const auto sent_before_kill = drive_->stats().file_bytes;
    ASSERT_GT(sent_before_kill, (1u << 20)) << "well over a megabyte had arrived";

    start_drive(512 * 1024);  // throttled, so what it sends is what the engine took
    // With 1.5 MiB sent before the kill, the bound checked below is 3 MiB - 1.5 MiB + 768 KiB +
    // 512 KiB = 2.75 MiB.
    const std::int32_t task = start_task("/file.bin", "file.bin", save_.path());
    ASSERT_EQ(wait_end(task), 4) << "fail_code " << info_.fail_code();
    EXPECT_EQ(read_file(save_.path() / "file.bin"), read_file(drive_dir_.path() / "file.bin"));
    // What had arrived by the last save (at most two seconds before the kill) is not fetched
    // again: the rest, the last two seconds of three connections, and what was in flight.
    EXPECT_LT(drive_->stats().file_bytes, (3u << 20) - sent_before_kill + 3 * 2 * 128 * 1024 + (1u << 19));
}

// Without its control file, the 1 MiB of 'x' must not end up in the result; the download starts
// over.
TEST_F(Engine, StartingOverIgnoresOldPartialFiles) {
    std::ofstream(save_.path() / "file.bin.tarrow-part") << std::string(1 << 20, 'x');  // no control file
    const std::int32_t task = start_task("/file.bin", "file.bin", save_.path());
    ASSERT_EQ(wait_end(task), 4);
    EXPECT_EQ(read_file(save_.path() / "file.bin"), read_file(drive_dir_.path() / "file.bin"));
}

TEST(EngineBinding, MissingLibraryFailsSoftly) {
    // Every call on a binding that failed to load returns 0.
    DownloadEngine missing("/nonexistent/libxldl.so");
    EXPECT_FALSE(missing.available());
    EXPECT_FALSE(missing.missing().empty());
    TaskInfo info;
    info.build();
    EXPECT_EQ(missing.XL_Init(), 0);
    EXPECT_EQ(missing.XL_CreateTask(info.address()), 0);
    EXPECT_EQ(missing.XL_QueryTaskInfoEx(1, info.address()), 0);
    EXPECT_EQ(missing.XL_UnInit(), 0);

    // libc loads but lacks the engine's functions; missing() names them, XL_Init among them.
    DownloadEngine not_an_engine("libc.so.6");
    EXPECT_FALSE(not_an_engine.available());
    EXPECT_NE(not_an_engine.missing().find("XL_Init"), std::string::npos);
    EXPECT_EQ(not_an_engine.XL_StartTask(1), 0);
}

}  // namespace

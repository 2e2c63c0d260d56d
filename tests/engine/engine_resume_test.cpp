// Continuing a partial file through the engine's C functions: only the same remote file
// is continued, state that cannot be used is thrown away, and progress shows at once.

#include "engine/engine_fixture.h"

#include <cstdio>
#include <fstream>
#include <optional>

#include "platform/system/shared_library.h"

namespace {

using namespace engine_testing;

class EngineResume : public Engine {
protected:
    // Leaves a partial file.bin with more than a megabyte in it and its resume state, as a
    // program that quit midway does.
    void leave_partial_file() {
        restart_engine();  // closes the connections aria2 keeps, which the old server would wait out
        start_drive(256 * 1024);  // three 1 MiB ranges: over a megabyte in about two seconds
        const std::int32_t task = start_task("/file.bin", "file.bin", save_.path());
        ASSERT_TRUE(wait_for([&] { return query(task) && info_.nTotalDownload() > (1 << 20); }, 30s));
        restart_engine();
        ASSERT_TRUE(fs::exists(save_.path() / "file.bin.tarrow-part.aria2"));
        start_drive(2 << 20);  // throttled a little, so what it sends is what the engine took
    }

    std::optional<std::string> on_own_filesystem(const std::string& mount, const std::string& commands,
                                                 const std::string& file = "file.bin");
};

TEST_F(EngineResume, ContinuesOnlyTheSameRemoteFile) {
    // The same file again: the rest only, and the first query already shows what is there.
    leave_partial_file();
    std::int32_t task = start_task("/file.bin", "file.bin", save_.path());
    ASSERT_TRUE(query(task));
    EXPECT_GT(info_.nTotalDownload(), 1 << 20) << "the resumed amount, before any new byte";
    EXPECT_EQ(info_.nTotalSize(), 3 << 20);
    ASSERT_EQ(wait_end(task), 4) << "fail_code " << info_.fail_code();
    EXPECT_EQ(read_file(save_.path() / "file.bin"), read_file(drive_dir_.path() / "file.bin"));
    EXPECT_LT(drive_->stats().file_bytes, (2u << 20) + (1u << 19));
    fs::remove(save_.path() / "file.bin");

    // Another file under the same name and size: started over, never spliced.
    leave_partial_file();
    ASSERT_TRUE(fakedrive::write_pattern_file(drive_dir_.path() / "file.bin", 3u << 20, 9));
    task = start_task("/file.bin", "file.bin", save_.path());
    ASSERT_EQ(wait_end(task), 4) << "fail_code " << info_.fail_code();
    EXPECT_EQ(read_file(save_.path() / "file.bin"), read_file(drive_dir_.path() / "file.bin"));
    fs::remove(save_.path() / "file.bin");

    // The same bytes under a new ETag are another version as far as anyone can tell.
    leave_partial_file();
    drive_->faults().etag_generation = 1;
    task = start_task("/file.bin", "file.bin", save_.path());
    ASSERT_EQ(wait_end(task), 4) << "fail_code " << info_.fail_code();
    EXPECT_GE(drive_->stats().file_bytes, 3u << 20) << "fetched whole";
    EXPECT_EQ(read_file(save_.path() / "file.bin"), read_file(drive_dir_.path() / "file.bin"));
}

TEST_F(EngineResume, ContinueAfterPauseShowsWhatIsThere) {
    start_drive(256 * 1024);
    const std::int32_t task = start_task("/file.bin", "file.bin", save_.path());
    ASSERT_TRUE(wait_for([&] { return query(task) && info_.nTotalDownload() > (1 << 20); }, 30s));
    ASSERT_EQ(engine_.XL_StopTask(task), 1);
    ASSERT_TRUE(wait_for([&] { return fs::exists(save_.path() / "file.bin.tarrow-part.aria2"); }, 5s))
        << "a pause saves the resume state";
    ASSERT_TRUE(query(task));
    const auto paused_at = info_.nTotalDownload();
    ASSERT_EQ(engine_.XL_StartTask(task), 1);
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(query(task));
        ASSERT_GE(info_.nTotalDownload(), paused_at) << "never back to 0 while it starts again";
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_EQ(wait_end(task), 4) << "fail_code " << info_.fail_code();
    EXPECT_EQ(read_file(save_.path() / "file.bin"), read_file(drive_dir_.path() / "file.bin"));
}

TEST_F(EngineResume, StateThatCannotBeUsedIsThrownAway) {
    // Real partial files and resume states of file.bin and of a 2 MiB file, kept aside to
    // be put together in ways that cannot be continued. (A file of 1 MiB or less comes with
    // its first answer and leaves no resume state.)
    ASSERT_TRUE(fakedrive::write_pattern_file(drive_dir_.path() / "other.bin", 2u << 20, 7));
    start_drive(128 * 1024);
    const std::int32_t own = start_task("/file.bin", "file.bin", save_.path());
    const std::int32_t other = start_task("/other.bin", "other.bin", save_.path());
    ASSERT_TRUE(wait_for([&] { return query(other) && info_.nTotalDownload() > 0; }, 20s));
    ASSERT_TRUE(wait_for([&] { return query(own) && info_.nTotalDownload() > 0; }, 20s));
    ASSERT_EQ(engine_.XL_StopTask(own), 1);
    ASSERT_EQ(engine_.XL_StopTask(other), 1);
    const fs::path kept = save_.path() / "kept";
    fs::create_directories(kept);
    for (const char* name : {"file.bin", "other.bin"}) {
        for (const std::string suffix : {"", ".aria2", ".id"}) {
            const std::string file = name + std::string(".tarrow-part") + suffix;
            ASSERT_TRUE(wait_for([&] { return fs::exists(save_.path() / file); }, 5s)) << file;
            fs::rename(save_.path() / file, kept / file);
        }
    }
    start_drive(0);

    const auto put = [&](const std::string& suffix, const std::string& from) {
        const fs::path to = save_.path() / ("file.bin.tarrow-part" + suffix);
        if (from == "own" || from == "other") {
            const std::string name = from == "own" ? "file.bin" : "other.bin";
            fs::copy_file(kept / (name + ".tarrow-part" + suffix), to, fs::copy_options::overwrite_existing);
        } else {
            std::ofstream(to, std::ios::binary | std::ios::trunc) << from;
        }
    };
    struct Case {
        const char* what;
        const char* partial;
        const char* control;
        const char* identity;
    } cases[] = {
        {"an empty resume state, as a full disk leaves it", "own", "", "own"},
        {"the resume state of a file of another length", "own", "other", "own"},
        {"the partial file of another file", "other", "other", "other"},
        {"nothing to tell which file it was", "own", "own", "garbage"},
    };
    for (const Case& c : cases) {
        put("", c.partial);
        put(".aria2", c.control);
        put(".id", c.identity);
        for (int attempt = 0; attempt < 2; ++attempt) {  // and nothing is left to trip the next one
            const std::int32_t task = start_task("/file.bin", "file.bin", save_.path(), true, true);
            ASSERT_EQ(wait_end(task), 4) << c.what << ": fail_code " << info_.fail_code();
            EXPECT_EQ(read_file(save_.path() / "file.bin"), read_file(drive_dir_.path() / "file.bin")) << c.what;
        }
    }
}

// Runs `commands` in sh with $1 a folder on a filesystem of its own (`mount` options, in a
// private mount namespace), $2 the engine's driver, $3 the drive's link to `file` and $4
// the drive's own copy. Its output; nothing where no such mount can be made here.
std::optional<std::string> EngineResume::on_own_filesystem(const std::string& mount, const std::string& commands,
                                                           const std::string& file) {
    const fs::path folder = save_.path() / "own";
    fs::create_directories(folder);
    const std::string driver = (platform::executable_folder() / "engine_driver").string();
    const std::string script = "unshare -rm sh -c '" + mount + " none \"$1\" || exit 77; echo mounted; " + commands +
                               "' sh '" + folder.string() + "' '" + driver + "' '" + drive_->link_for("/" + file) +
                               "' '" + (drive_dir_.path() / file).string() + "' 2>&1";
    FILE* pipe = popen(script.c_str(), "r");
    if (pipe == nullptr) return std::nullopt;
    std::string output;
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
    (void)pclose(pipe);
    if (output.find("mounted") == std::string::npos) return std::nullopt;
    return output;
}

// A download that fills the disk fails with code 9, and starting it again once there is
// room finishes it: one written until the disk is full, and one big enough to have its
// blocks reserved ahead, which fails before its first byte.
TEST_F(EngineResume, AfterAFullDiskItFinishesOnceThereIsRoom) {
    ASSERT_TRUE(fakedrive::write_pattern_file(drive_dir_.path() / "big.bin", 8u << 20, 5));
    for (const std::string file : {"file.bin", "big.bin"}) {
        const auto output = on_own_filesystem("mount -t tmpfs -o size=12m",
                                              "head -c 10485760 /dev/zero > \"$1/filler\"; "
                                              "\"$2\" \"$3\" \"$1\" " + file + " --resume 2>&1; echo \"first $?\"; "
                                              "rm \"$1/filler\"; "
                                              "\"$2\" \"$3\" \"$1\" " + file + " --resume 2>&1; echo \"second $?\"; "
                                              "cmp -s \"$1/" + file + "\" \"$4\" && echo same; rm -f \"$1\"/*",
                                              file);
        if (!output) GTEST_SKIP() << "no private tmpfs here";
        EXPECT_NE(output->find("failed with code 9"), std::string::npos) << file << ": " << *output;
        EXPECT_NE(output->find("first 1"), std::string::npos) << file << ": " << *output;
        EXPECT_NE(output->find("second 0"), std::string::npos) << file << ": " << *output;
        EXPECT_NE(output->find("same"), std::string::npos) << file << ": " << *output;
    }
}

// Blocks are reserved ahead where the filesystem can; one that cannot (ramfs) still gets
// the file, killed and continued on the way. (aria2 reserves nothing below 5 MiB.)
TEST_F(EngineResume, AFileSystemThatCannotReserveBlocksStillGetsTheFile) {
    ASSERT_TRUE(fakedrive::write_pattern_file(drive_dir_.path() / "big.bin", 8u << 20, 5));
    start_drive(256 * 1024);  // 1 MiB ranges in about four seconds each; the first resume save is at two
    const auto output = on_own_filesystem("mount -t ramfs",
                                          "timeout -s KILL 3 \"$2\" \"$3\" \"$1\" big.bin --resume 2>&1; "
                                          "ls \"$1\"; "
                                          "\"$2\" \"$3\" \"$1\" big.bin --resume 2>&1; echo \"second $?\"; "
                                          "cmp -s \"$1/big.bin\" \"$4\" && echo same",
                                          "big.bin");
    if (!output) GTEST_SKIP() << "no private ramfs here";
    EXPECT_NE(output->find("big.bin.tarrow-part.aria2"), std::string::npos) << "cut off midway: " << *output;
    EXPECT_NE(output->find("second 0"), std::string::npos) << *output;
    EXPECT_NE(output->find("same"), std::string::npos) << *output;
}

}  // namespace

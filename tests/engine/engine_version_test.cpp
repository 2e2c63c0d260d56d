// One download is one version of the file: a file replaced on the server mid-download is
// started over as its new version, a partial file without anything to tell its version by
// is not continued, and a server that sends less than it announced never ends finished.

#include "engine/engine_fixture.h"

#include <fstream>

namespace {

using namespace engine_testing;

class EngineVersion : public Engine {
protected:
    // Replaces a drive file at once with other bytes of the same length, as an upload of a
    // new version does: answers already under way keep the old version.
    void replace(const std::string& name, std::uint64_t size, int seed) {
        const fs::path fresh = drive_dir_.path() / (name + ".new");
        ASSERT_TRUE(fakedrive::write_pattern_file(fresh, size, seed));
        fs::rename(fresh, drive_dir_.path() / name);
    }
};

TEST_F(EngineVersion, AFileReplacedMidDownloadEndsAsOneVersionWhole) {
    constexpr std::uint64_t kSize = 20u << 20;
    for (const bool cut : {false, true}) {
        SCOPED_TRACE(cut ? "answers under way cut at the change" : "answers under way keep the old version");
        ASSERT_TRUE(fakedrive::write_pattern_file(drive_dir_.path() / "big.bin", kSize, 1));
        const std::string old_version = read_file(drive_dir_.path() / "big.bin");
        start_drive(512 * 1024);
        const std::int32_t task = start_task("/big.bin", "big.bin", save_.path(), false, true);
        ASSERT_TRUE(wait_for([&] { return query(task) && info_.nTotalDownload() > (3 << 20); }, 30s));
        replace("big.bin", kSize, 2);
        if (cut) drive_->faults().cut_generation++;
        ASSERT_EQ(wait_end(task), 4) << "fail_code " << info_.fail_code();
        const std::string got = read_file(save_.path() / "big.bin");
        if (cut) {
            EXPECT_TRUE(got == read_file(drive_dir_.path() / "big.bin")) << "started over as the new version";
        } else {
            EXPECT_TRUE(got == old_version || got == read_file(drive_dir_.path() / "big.bin")) << "never mixed";
        }
    }
}

TEST_F(EngineVersion, WithoutETagOrLastModifiedAContinueStartsOver) {
    start_drive(256 * 1024);
    drive_->faults().no_validators = true;
    const std::int32_t task = start_task("/file.bin", "file.bin", save_.path());
    ASSERT_TRUE(wait_for([&] { return query(task) && info_.nTotalDownload() > (1 << 20); }, 30s));
    ASSERT_EQ(engine_.XL_StopTask(task), 1);
    ASSERT_TRUE(wait_for([&] { return query(task) && info_.stat() == 2; }, 5s));
    replace("file.bin", 3u << 20, 8);
    ASSERT_EQ(engine_.XL_StartTask(task), 1);
    ASSERT_EQ(wait_end(task), 4) << "fail_code " << info_.fail_code();
    EXPECT_TRUE(read_file(save_.path() / "file.bin") == read_file(drive_dir_.path() / "file.bin"));
}

TEST_F(EngineVersion, LessThanAnnouncedNeverEndsFinished) {
    drive_->faults().short_by = 1000;
    const std::int32_t task = start_task("/file.bin", "file.bin", save_.path());
    ASSERT_EQ(wait_end(task), 1);
    EXPECT_EQ(info_.fail_code(), 106);
    EXPECT_EQ(std::distance(fs::directory_iterator(save_.path()), {}), 0) << "nothing of it kept";
}

}  // namespace

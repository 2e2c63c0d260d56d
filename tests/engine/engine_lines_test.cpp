// Every line of a file at once: further addresses added to a task share its connections; a
// line that serves other bytes is never used, one that starts refusing mid-way is dropped
// while the others finish the file, and a slow line holds nothing up: it joins when it answers.

#include "engine/engine_fixture.h"

namespace {

using namespace engine_testing;

// An ASCII address as the UTF-16LE text the engine takes.
std::string utf16(const std::string& ascii) {
    std::string out;
    for (const char c : ascii) {
        out += c;
        out += '\0';
    }
    return out + std::string(2, '\0');
}

// A second server with a file of the same name and length as the drive's, holding other bytes.
struct OtherServer {
    OtherServer(const std::string& name, std::uint64_t size, int seed)
        : written(fakedrive::write_pattern_file(folder.path() / name, size, seed)),
          drive([this] {
              fakedrive::Options options;
              options.root = folder.path();
              return options;
          }()) {}
    bool started() { return written && drive.start() != 0; }

    TempDir folder;
    bool written;
    fakedrive::FakeDrive drive;
};

class EngineLines : public Engine {
protected:
    void SetUp() override {
        Engine::SetUp();
        ASSERT_TRUE(engine_.has_add_task_url());
    }

    std::int32_t create(const std::string& url, const Text& name) {
        TaskParams params;
        params.build(url, name, utf8_to_ansi(save_.path().string()), std::nullopt, std::nullopt, false, true, true);
        return engine_.XL_CreateTask(params.address());
    }
    bool add_line(std::int32_t task, const std::string& url) { return engine_.XL_AddTaskUrl(task, utf16(url).data()) != 0; }
};

TEST_F(EngineLines, OtherBytesAreNeverMixedInAndAFailingLineIsDropped) {
    constexpr std::uint64_t kSize = 6u << 20;
    ASSERT_TRUE(fakedrive::write_pattern_file(drive_dir_.path() / "six.bin", kSize, 3));
    start_drive(256 * 1024);
    // Another server whose file of the same name and length holds other bytes, and which
    // names no version, so it would not refuse a request for another one.
    OtherServer other_server("six.bin", kSize, 4);
    ASSERT_TRUE(other_server.started());
    fakedrive::FakeDrive& other = other_server.drive;
    other.faults().no_validators = true;

    const std::int32_t task = create(drive_->link_for("/six.bin", 1), "six.bin");
    ASSERT_NE(task, 0);
    EXPECT_TRUE(add_line(task, other.link_for("/six.bin", 2)));
    EXPECT_TRUE(add_line(task, drive_->link_for("/six.bin", 3)));
    EXPECT_FALSE(add_line(task, ""));
    ASSERT_EQ(engine_.XL_StartTask(task), 1);
    EXPECT_FALSE(add_line(task, drive_->link_for("/six.bin", 2))) << "lines are fixed once it starts";

    ASSERT_TRUE(wait_for([&] { return query(task) && info_.nTotalDownload() > (1 << 20); }, 30s));
    drive_->faults().refuse_line = 3;  // line 3 starts refusing mid-way
    ASSERT_EQ(wait_end(task), 4) << "fail_code " << info_.fail_code();
    EXPECT_TRUE(read_file(save_.path() / "six.bin") == read_file(drive_dir_.path() / "six.bin"));
    EXPECT_LE(other.stats().file_bytes, 1u) << "the other file gave its first byte to the probe, nothing more";
    const auto log = drive_->request_log();
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::string& r) { return r.find("line=3") != std::string::npos; }))
        << "line 3 carried connections until it failed";
}

TEST_F(EngineLines, ASlowLineHoldsNothingUpAndJoinsWhenItAnswersUnlessItHoldsAnotherVersion) {
    constexpr std::uint64_t kSize = 8u << 20;
    ASSERT_TRUE(fakedrive::write_pattern_file(drive_dir_.path() / "eight.bin", kSize, 7));
    start_drive(256 * 1024);
    // Another server with a file of the same name and length but other bytes, which names
    // its own version.
    OtherServer other_server("eight.bin", kSize, 8);
    ASSERT_TRUE(other_server.started());
    fakedrive::FakeDrive& other = other_server.drive;
    // Both further lines keep their answers back until a quarter of the file is there.
    drive_->faults().silent_line = 2;
    other.faults().silent = true;

    const std::int32_t task = create(drive_->link_for("/eight.bin", 1), "eight.bin");
    ASSERT_NE(task, 0);
    ASSERT_TRUE(add_line(task, drive_->link_for("/eight.bin", 2)));
    ASSERT_TRUE(add_line(task, other.link_for("/eight.bin", 1)));
    ASSERT_EQ(engine_.XL_StartTask(task), 1);
    ASSERT_TRUE(wait_for([&] { return query(task) && info_.nTotalDownload() > (2 << 20); }, 30s))
        << "the transfer starts on the first line while the others are silent";
    EXPECT_EQ(drive_->stats().line_requests[2], 0u);
    drive_->faults().silent_line = 0;
    other.faults().silent = false;

    ASSERT_EQ(wait_end(task), 4) << "fail_code " << info_.fail_code();
    EXPECT_TRUE(read_file(save_.path() / "eight.bin") == read_file(drive_dir_.path() / "eight.bin"));
    EXPECT_GE(drive_->stats().line_requests[2], 2u) << "line 2 carried connections once it answered";
    EXPECT_LE(other.stats().file_bytes, 1u) << "the other version gave its first byte to the probe, nothing more";
    EXPECT_LT(drive_->stats().file_bytes, kSize + (1u << 20)) << "the transfer took line 2 where it was, not from the start";
}

// An own address that keeps silent holds the task up for seconds, not for the minute it is
// given to answer: the task starts on the other lines, and the own address joins when it answers.
TEST_F(EngineLines, ASilentOwnAddressHoldsTheTaskUpOnlyBriefly) {
    constexpr std::uint64_t kSize = 8u << 20;
    ASSERT_TRUE(fakedrive::write_pattern_file(drive_dir_.path() / "late.bin", kSize, 11));
    start_drive(256 * 1024);
    drive_->faults().silent_line = 1;
    const std::int32_t task = create(drive_->link_for("/late.bin", 1), "late.bin");
    ASSERT_NE(task, 0);
    ASSERT_TRUE(add_line(task, drive_->link_for("/late.bin", 2)));
    ASSERT_TRUE(add_line(task, drive_->link_for("/late.bin", 3)));
    const auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(engine_.XL_StartTask(task), 1);
    ASSERT_TRUE(wait_for([&] { return query(task) && info_.nTotalDownload() > (1 << 20); }, 30s));
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s) << "started on the other lines";
    drive_->faults().silent_line = 0;

    ASSERT_EQ(wait_end(task), 4) << "fail_code " << info_.fail_code();
    EXPECT_TRUE(read_file(save_.path() / "late.bin") == read_file(drive_dir_.path() / "late.bin"));
    EXPECT_GE(drive_->stats().line_requests[1], 2u) << "the own address carried connections once it answered";
    EXPECT_LT(drive_->stats().file_bytes, kSize + (1u << 20)) << "it joined where the transfer was";
}

TEST_F(EngineLines, ASmallFileIsDoneOnItsOwnLineWhileAnotherLineIsSilent) {
    ASSERT_TRUE(fakedrive::write_pattern_file(drive_dir_.path() / "small.bin", 200000, 9));
    drive_->faults().silent_line = 2;
    const std::int32_t task = create(drive_->link_for("/small.bin", 1), "small.bin");
    ASSERT_NE(task, 0);
    ASSERT_TRUE(add_line(task, drive_->link_for("/small.bin", 2)));
    ASSERT_EQ(engine_.XL_StartTask(task), 1);
    ASSERT_EQ(wait_end(task, 30s), 4) << "fail_code " << info_.fail_code();
    EXPECT_TRUE(read_file(save_.path() / "small.bin") == read_file(drive_dir_.path() / "small.bin"));
    EXPECT_EQ(drive_->stats().line_requests[2], 0u);
    drive_->faults().silent_line = 0;
}

}  // namespace

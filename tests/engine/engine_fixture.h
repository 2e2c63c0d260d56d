#pragma once
// The engine library through its C functions against fakedrive on loopback: a fixture
// with a drive of two files, a save folder and a started engine.

#include "engine_binding/download_engine.h"
#include "engine_binding/task_records.h"
#include "fakedrive/fake_drive.h"
#include "fakedrive/sample_drive.h"
#include "ground/text.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

namespace engine_testing {

namespace fs = std::filesystem;
using testing_support::TempDir;
using testing_support::read_file;
using testing_support::wait_for;
using namespace std::chrono_literals;

class Engine : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(engine_.available()) << engine_.missing();
        fs::create_directories(drive_dir_.path());
        ASSERT_TRUE(fakedrive::write_pattern_file(drive_dir_.path() / "file.bin", 3u << 20, 5));
        ASSERT_TRUE(fakedrive::write_pattern_file(drive_dir_.path() / "中文.bin", 300000, 6));
        start_drive(0);
        ASSERT_EQ(engine_.XL_Init(), 1);
        info_.build();
    }
    void TearDown() override { engine_.XL_UnInit(); }

    void start_drive(std::uint64_t rate) {
        drive_.reset();
        fakedrive::Options options;
        options.root = drive_dir_.path();
        options.rate = rate;
        drive_ = std::make_unique<fakedrive::FakeDrive>(options);
        ASSERT_NE(drive_->start(), 0);
    }

    // Creates and starts a task for a drive file; the name and folder are GBK. With
    // `json_slashes` the address is written as the service's JSON hands it over: "\/".
    std::int32_t start_task(const std::string& drive_path, const Text& name, const fs::path& folder,
                            bool resume = true, bool no_rename = false, bool json_slashes = false) {
        return start_url(drive_->link_for(drive_path), name, folder, resume, no_rename, json_slashes);
    }

    std::int32_t start_url(std::string url, const Text& name, const fs::path& folder, bool resume = true,
                           bool no_rename = false, bool json_slashes = false) {
        if (json_slashes) {
            for (std::size_t at = 0; (at = url.find('/', at)) != std::string::npos; at += 2) url.insert(at, "\\");
        }
        TaskParams params;
        params.build(url, name, utf8_to_ansi(folder.string()), std::nullopt, std::nullopt,
                     false, no_rename, resume);
        const std::int32_t task = engine_.XL_CreateTask(params.address());
        EXPECT_NE(task, 0);
        EXPECT_EQ(engine_.XL_StartTask(task), 1);
        return task;
    }

    // A new engine, as after the program restarts.
    void restart_engine() {
        ASSERT_EQ(engine_.XL_UnInit(), 1);
        ASSERT_EQ(engine_.XL_Init(), 1);
    }

    bool query(std::int32_t task) { return engine_.XL_QueryTaskInfoEx(task, info_.address()) != 0; }

    // Waits until the task is finished or failed; returns its stat.
    std::int32_t wait_end(std::int32_t task, std::chrono::seconds limit = 60s) {
        wait_for([&] { return query(task) && (info_.stat() == 4 || info_.stat() == 1); }, limit);
        return info_.stat();
    }

    TempDir drive_dir_, save_;
    std::unique_ptr<fakedrive::FakeDrive> drive_;
    DownloadEngine engine_;
    TaskInfo info_;
};

}  // namespace engine_testing

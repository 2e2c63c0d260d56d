#pragma once
// fakedrive started for one test suite, and a private cookie store file for the process.

#include "fakedrive/fake_drive.h"
#include "platform/system/cookie_store.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <memory>

namespace testing_support {

class FakeDriveSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        home_ = std::make_unique<TempDir>();
        fakedrive::Options options;
        options.root = home_->path();
        drive_ = std::make_unique<fakedrive::FakeDrive>(options);
        ASSERT_NE(drive_->start(), 0);
        platform::CookieStore::shared().open(home_->path() / "cookies.txt");
    }
    static void TearDownTestSuite() {
        drive_.reset();
        home_.reset();
    }

    static std::string base() { return drive_->base_url(); }
    static std::string echo() { return drive_->echo_url(); }
    // "127.0.0.1:PORT" of the echo listener.
    static std::string echo_host() { return echo().substr(7); }

    static inline std::unique_ptr<TempDir> home_;
    static inline std::unique_ptr<fakedrive::FakeDrive> drive_;
};

}  // namespace testing_support

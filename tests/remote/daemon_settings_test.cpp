// The daemon's settings in the program's settings file: kept across runs, beside the
// program's other settings, in a file only its owner can read.

#include "platform/system/settings.h"
#include "remote/daemon_settings.h"
#include "ground/text.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

TEST(DaemonSettings, KeptAcrossRunsBesideOtherSettingsInAPrivateFile) {
    testing_support::TempDir dir;
    const auto file = dir.path() / "config" / "settings.conf";
    {
        platform::Settings settings(file);
        // With no settings file yet, the target reads as ThisMachine and the daemon counts as not
        // configured.
        EXPECT_EQ(remote::load_download_target(settings), remote::DownloadTarget::ThisMachine);
        EXPECT_FALSE(remote::daemon_configured(remote::load_daemon_settings(settings)));
        ASSERT_TRUE(settings.set("save_folder", "/home/u/下载"));
        remote::DaemonSettings daemon;
        daemon.address = "http://nas.local:6800/jsonrpc";
        // The secret holds '=', a backslash and a newline, so it only comes back equal if the
        // file's escaping keeps each of them.
        daemon.secret = "a=b\\c\nd";
        daemon.folder = utf8_to_ansi("/srv/影片");
        ASSERT_TRUE(remote::save_daemon_settings(settings, daemon));
        ASSERT_TRUE(remote::save_download_target(settings, remote::DownloadTarget::Daemon));
    }
    // A second Settings object on the same path stands for the next run: it sees only what the
    // first one wrote to disk.
    platform::Settings again(file);
    const remote::DaemonSettings daemon = remote::load_daemon_settings(again);
    EXPECT_EQ(daemon.address, "http://nas.local:6800/jsonrpc");
    EXPECT_EQ(daemon.secret, "a=b\\c\nd");
    EXPECT_EQ(daemon.folder, utf8_to_ansi("/srv/影片"));
    EXPECT_TRUE(remote::daemon_configured(daemon));
    EXPECT_EQ(remote::load_download_target(again), remote::DownloadTarget::Daemon);
    EXPECT_EQ(again.get("save_folder"), "/home/u/下载");

    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);  // it holds the secret

    ASSERT_TRUE(remote::save_download_target(again, remote::DownloadTarget::ThisMachine));
    // A fresh Settings built on the same file sees ThisMachine, so save_download_target writes
    // through at once rather than on destruction.
    EXPECT_EQ(remote::load_download_target(platform::Settings(file)), remote::DownloadTarget::ThisMachine);
    // A stored target that is not a known value falls back to ThisMachine instead of failing.
    ASSERT_TRUE(again.set(remote::kDownloadTargetSetting, "elsewhere"));
    EXPECT_EQ(remote::load_download_target(again), remote::DownloadTarget::ThisMachine);
}

}  // namespace

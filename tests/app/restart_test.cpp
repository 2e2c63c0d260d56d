// The program killed with SIGKILL in the middle of two downloads, one of them paused, and
// started again: both come back, the running one continues its partial file with fresh
// addresses (the old ones have expired), the paused one stays paused until continued.

#include "app/start_up.h"
#include "behaviours/task_control.h"
#include "support/program_fixture.h"

#include <QAction>

#include <csignal>
#include <poll.h>
#include <cstdio>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using testing_support::ProgramFixture;
using testing_support::qt_wait_for;
using testing_support::read_file;
using testing_support::TempDir;
namespace fs = std::filesystem;

class Restart : public ProgramFixture {};

// Runs the interrupted program and returns its pid once it has printed "ready"; -1 if it
// did not within a minute (it is then killed).
pid_t run_until_ready(const std::vector<std::string>& args) {
    int out[2];
    if (pipe(out) != 0) return -1;
    const pid_t child = fork();
    if (child == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(out[1]);
    std::string said;
    bool ready = false;
    const auto give_up = std::chrono::steady_clock::now() + 60s;  // a helper that hangs must not hang the suite
    while (!ready && std::chrono::steady_clock::now() < give_up) {
        pollfd fd{out[0], POLLIN, 0};
        if (poll(&fd, 1, 200) <= 0) continue;
        char buffer[256];
        const ssize_t got = read(out[0], buffer, sizeof buffer);
        if (got <= 0) break;
        said.append(buffer, static_cast<std::size_t>(got));
        ready = said.find("ready\n") != std::string::npos;
    }
    close(out[0]);
    if (!ready) {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        return -1;
    }
    return child;
}

TEST_F(Restart, ADownloadAnotherProgramRunsIsShownAsSuchAndFreedWhenItIsKilled) {
    const fs::path drive = drive_dir_->path() / "restart";
    fs::create_directories(drive);
    ASSERT_TRUE(fakedrive::write_pattern_file(drive / "one.bin", 6u << 20, 11));
    ASSERT_TRUE(fakedrive::write_pattern_file(drive / "two.bin", 3u << 20, 12));
    start_drive(96 * 1024);  // the first file is still under way when the other program is killed
    TempDir save;
    const std::string session = drive_->issue_session();

    const pid_t child = run_until_ready({TARROW_INTERRUPTED, "--session", session, "--token", drive_->token_for(session),
                                         "--save", save.path().string(), "--files", "/restart/one.bin,/restart/two.bin"});
    ASSERT_GT(child, 0) << "the first run never had both downloads under way";

    // A window started meanwhile shows the other program's download as its, and leaves it be.
    make_program();
    sign_in_directly();
    after_sign_in(*state_, *window_);
    ASSERT_TRUE(wait_rows(2));
    const int one = row_of("one.bin"), two = row_of("two.bin");
    ASSERT_GE(one, 0);
    ASSERT_GE(two, 0);
    EXPECT_TRUE(qt_wait_for([&] { return status(one) == utf8_to_ansi("别处下载中"); }, 10s)) << status(one);
    EXPECT_EQ(status(two), utf8_to_ansi("暂停中"));
    list().setCurrentItem(list().topLevelItem(one));
    window_->resume_action()->trigger();  // the user asks: it is still not started twice
    qt_wait_for([] { return false; }, 2s);
    EXPECT_EQ(status(one), utf8_to_ansi("别处下载中"));
    EXPECT_FALSE(fs::exists(save.path() / "one.bin (1).tarrow-part")) << "no second task beside it";

    drive_->expire_links();  // every address the first run had is refused from now on
    const std::uint64_t sent_before = drive_->stats().file_bytes;
    kill(child, SIGKILL);
    int status_code = 0;
    waitpid(child, &status_code, 0);
    ASSERT_TRUE(WIFSIGNALED(status_code));
    ASSERT_TRUE(fs::exists(save.path() / "one.bin.tarrow-part"));

    // Its owner gone, the running one continues here, from its partial file, with fresh addresses.
    auto finished = [&](const char* text) {
        for (const auto& m : robot_.messages) {
            if (m.text == text) return true;
        }
        return false;
    };
    ASSERT_TRUE(qt_wait_for([&] { return finished("one.bin 下载完成") || !robot_.messages.empty(); }, 60s));
    ASSERT_TRUE(finished("one.bin 下载完成")) << robot_.messages.back().text.toStdString();
    EXPECT_EQ(read_file(save.path() / "one.bin"), read_file(drive / "one.bin"));
    EXPECT_LT(drive_->stats().file_bytes - sent_before, 6u << 20) << "the partial file was continued, not fetched again";
    ASSERT_TRUE(wait_rows(1));
    EXPECT_EQ(status(0), utf8_to_ansi("暂停中")) << "the paused one is still paused";

    list().setCurrentItem(list().topLevelItem(0));
    window_->resume_action()->trigger();
    ASSERT_TRUE(qt_wait_for([&] { return finished("two.bin 下载完成") || robot_.messages.size() > 1; }, 60s));
    ASSERT_TRUE(finished("two.bin 下载完成")) << robot_.messages.back().text.toStdString();
    EXPECT_EQ(read_file(save.path() / "two.bin"), read_file(drive / "two.bin"));
    EXPECT_TRUE(records_on_disk().empty());
    start_drive(0);
}

}  // namespace

// The start of the program and "登录" with the sign-in program run as a process of its own
// (the tests' tarrow-signin with a robot at its window, see signin/sign_in_robot.cpp).

#include "app/sign_in_flow.h"
#include "behaviours/folder_listing.h"
#include "support/program_fixture.h"

#include <QPushButton>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using testing_support::ProgramFixture;
using testing_support::qt_wait_for;
using testing_support::read_file;
namespace fs = std::filesystem;

// Each test here runs the sign-in through the robot program named in TARROW_SIGNIN_PROGRAM. It
// also gets a log file of its own, where each sign-in run adds a line, and a cookie store that
// starts out empty.
class SignInStart : public ProgramFixture {
protected:
    // The base SetUp runs first so that home_dir_ exists. round_ grows by one per test, so each
    // test in the process logs to its own file (sign-in-runs-1, sign-in-runs-2, …) and never
    // counts runs from an earlier test. The environment variables are set with overwrite 1, so a
    // value left by the test before is replaced.
    void SetUp() override {
        ProgramFixture::SetUp();
        setenv("TARROW_SIGNIN_PROGRAM", TARROW_SIGNIN_ROBOT, 1);
        log_ = home_dir_->path() / ("sign-in-runs-" + std::to_string(++round_));
        setenv("TARROW_TEST_SIGNIN_LOG", log_.c_str(), 1);
        // No sign-in kept from before, unless the test makes one.
        auto& store = platform::CookieStore::shared();
        // Removing the file before opening it gives the shared store an empty file, instead of the
        // cookies an earlier test saved there.
        fs::remove(platform::CookieStore::default_file());
        store.open(platform::CookieStore::default_file());
    }

    // Counts newline characters in the log, one per run of the sign-in program: a log with three
    // lines gives 3.
    int sign_in_runs() const {
        const std::string said = read_file(log_);
        return static_cast<int>(std::count(said.begin(), said.end(), '\n'));
    }

    // Needs the window to be visible as well, so a listing filled into a still-hidden window does
    // not count. The default of 7 is the number of entries these tests expect the drive's root to
    // show.
    bool root_listed(int entries = 7) const {
        return window_->isVisible() && window_->file_list()->item_count() == entries;
    }

    // isVisibleTo(window_) asks about the button relative to the window, so the answer holds even
    // while the window itself is hidden.
    bool sign_in_offered() const { return window_->sign_in_button()->isVisibleTo(window_); }

    // A listing is read on a worker; the navigation ends on the interface thread.
    void refresh_and_wait() {
        refresh_root(*state_, *window_);
        // On a timeout the ASSERT returns only from this helper. The test then goes on to its own
        // checks, which report the failure.
        ASSERT_TRUE(qt_wait_for([&] { return !state_->navigating; }, 30s));
    }

    fs::path log_;
    static inline int round_ = 0;
};

// The text of a /proc maps file lists every library mapped into the process. The browser engine's
// library in it means a browser was loaded.
bool maps_a_browser(const std::string& maps) { return maps.find("libQt6WebEngine") != std::string::npos; }

TEST_F(SignInStart, WithoutASignInTheSignInProgramRunsThenTheRootIsListed) {
    setenv("TARROW_TEST_SIGNIN", "fill", 1);
    on_drive_window_created(program_);
    EXPECT_FALSE(window_->isVisible()) << "the sign-in comes first";
    ASSERT_TRUE(qt_wait_for([&] { return root_listed(); }, 60s));
    EXPECT_EQ(sign_in_runs(), 1);
    // The token read after the robot signs in is 32 characters long.
    EXPECT_EQ(state_->bdstoken.size(), 32u);
    EXPECT_TRUE(robot_.messages.empty());
    EXPECT_FALSE(sign_in_offered());
    EXPECT_EQ(state_->save_folder, utf8_to_ansi(download_home().string())) << "the user's download folder";
    // The page's cookie that ends with the session came over too, in memory only.
    const auto cookies = platform::CookieStore::shared().list();
    EXPECT_TRUE(std::any_of(cookies.begin(), cookies.end(), [](const platform::Cookie& c) {
        return c.name == "STOKEN" && c.expires == 0;
    }));
    EXPECT_EQ(read_file(platform::CookieStore::default_file()).find("STOKEN"), std::string::npos);
}

TEST_F(SignInStart, AKeptSignInShowsTheDriveWithoutTheSignInProgramOrABrowser) {
    const Text token = testing_support::sign_in_with_session_cookie(*drive_);
    const fs::path chosen = download_home() / "网盘 文件";
    ASSERT_TRUE(state_->settings.set(kSaveFolderSetting, chosen.string()));
    // With "close", any unexpected run of the sign-in program ends without a sign-in, and it still
    // shows up in sign_in_runs().
    setenv("TARROW_TEST_SIGNIN", "close", 1);
    on_drive_window_created(program_);
    ASSERT_TRUE(qt_wait_for([&] { return root_listed(); }, 30s));
    EXPECT_EQ(state_->bdstoken, token) << "read from the home page with the kept cookies";
    EXPECT_EQ(state_->save_folder, utf8_to_ansi(chosen.string())) << "the folder used last, kept in the settings";
    // The setting is emptied again so that the chosen folder is not carried into the tests that
    // follow.
    ASSERT_TRUE(state_->settings.set(kSaveFolderSetting, ""));
    EXPECT_EQ(sign_in_runs(), 0);
    EXPECT_FALSE(sign_in_offered());
    // This reads the maps of the test process itself. The forked program is checked below.
    EXPECT_FALSE(maps_a_browser(read_file("/proc/self/maps")));

    // The real program, started as the user starts it: the drive is listed, and the
    // browser's libraries are nowhere in its memory.
    const std::size_t mark = drive_->request_log().size();
    // The child replaces itself with the real program, started with no arguments. If execl fails
    // it leaves with 127 rather than running on through the test body.
    const pid_t child = fork();
    if (child == 0) {
        execl(TARROW_PROGRAM, TARROW_PROGRAM, static_cast<char*>(nullptr));
        _exit(127);
    }
    ASSERT_GT(child, 0);
    // The comparison rfind(…, 0) == 0 is a prefix test: the program counts as listed once a
    // request made since mark starts with the listing of "/".
    const bool listed = qt_wait_for(
        [&] {
            const auto since = requests_since(mark);
            return std::any_of(since.begin(), since.end(), [](const std::string& r) {
                return r.rfind("GET /api/list?dir=%2F&", 0) == 0;
            });
        },
        30s);
    // The maps are read before the kill, while /proc still has the child.
    const std::string maps = read_file("/proc/" + std::to_string(child) + "/maps");
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    // The assertion comes after kill and waitpid, so the child is reaped even when the listing
    // never happened.
    ASSERT_TRUE(listed);
    EXPECT_NE(maps.find("libQt6Widgets"), std::string::npos) << "the maps of the program itself";
    EXPECT_FALSE(maps_a_browser(maps));
    EXPECT_EQ(sign_in_runs(), 0);
}

TEST_F(SignInStart, CookiesTheServiceNoLongerTakesLeadToTheSignInProgram) {
    // The cookie's expiry lies far in the future, so the store keeps it. The drive refuses its
    // value, so the program has to fall back to the sign-in program.
    platform::Cookie stale;
    stale.domain = "127.0.0.1";
    stale.name = "BDUSS";
    stale.value = "expired.session";
    stale.expires = 2145916800;
    platform::CookieStore::shared().set(stale);
    setenv("TARROW_TEST_SIGNIN", "fill", 1);
    on_drive_window_created(program_);
    ASSERT_TRUE(qt_wait_for([&] { return root_listed(); }, 60s));
    EXPECT_EQ(sign_in_runs(), 1);
    EXPECT_TRUE(robot_.messages.empty());
}

TEST_F(SignInStart, ClosingTheSignInGivesTheMessageAndTheDriveWindowOffersItAgain) {
    setenv("TARROW_TEST_SIGNIN", "close", 1);
    on_drive_window_created(program_);
    ASSERT_TRUE(qt_wait_for([&] { return window_->isVisible() && !robot_.messages.empty(); }, 60s));
    ASSERT_EQ(robot_.messages.size(), 1u);
    EXPECT_EQ(robot_.messages[0].text, "无法获取百度网盘相关信息！");
    EXPECT_EQ(robot_.messages[0].title, "信息：");
    EXPECT_EQ(window_->file_list()->header_text(0), "/");
    EXPECT_EQ(window_->file_list()->item_count(), 0);
    ASSERT_TRUE(sign_in_offered());
    EXPECT_EQ(window_->sign_in_button()->text(), "登录");
    EXPECT_LT(window_->sign_in_button()->geometry().bottom(), window_->file_list()->geometry().top());

    // Closed once more: no second message, still offered.
    window_->sign_in_button()->click();
    // The button stays disabled while a sign-in run is under way, and it is enabled again when
    // that run ends.
    EXPECT_FALSE(window_->sign_in_button()->isEnabled()) << "one sign-in window at a time";
    ASSERT_TRUE(qt_wait_for([&] { return window_->sign_in_button()->isEnabled(); }, 60s));
    EXPECT_EQ(robot_.messages.size(), 1u);
    EXPECT_TRUE(sign_in_offered());

    setenv("TARROW_TEST_SIGNIN", "fill", 1);
    window_->sign_in_button()->click();
    ASSERT_TRUE(qt_wait_for([&] { return root_listed(); }, 60s));
    EXPECT_FALSE(sign_in_offered());
    // Three runs: the one at start-up, the click that closed it again, and this click that filled
    // it in.
    EXPECT_EQ(sign_in_runs(), 3);
    EXPECT_EQ(robot_.messages.size(), 1u);
}

TEST_F(SignInStart, AListingRefusedForWantOfASignInOffersIt) {
    sign_in_directly();
    refresh_and_wait();
    ASSERT_TRUE(root_listed());
    EXPECT_FALSE(sign_in_offered());
    const Text token = state_->bdstoken;
    state_->bdstoken = "wrong";  // as when the service ends the session mid-run
    refresh_and_wait();
    EXPECT_TRUE(sign_in_offered());
    // A service out of reach says nothing about the sign-in: the offer stays as it was.
    state_->config.api_base = "http://127.0.0.1:1";
    refresh_and_wait();
    EXPECT_TRUE(sign_in_offered());
    state_->config.api_base = drive_->base_url();
    state_->bdstoken = token;
    refresh_and_wait();
    EXPECT_FALSE(sign_in_offered());
}

}  // namespace

// The sign-in window with the real browser against fakedrive: the sign-in road, a sign-in
// kept from before, closing it, and a service that cannot be reached.

#include "fakedrive/fake_drive.h"
#include "platform/qt/browser.h"
#include "platform/system/cookie_store.h"
#include "service/service_config.h"
#include "signin/login_window.h"
#include "signin/sign_in_window.h"
#include "support/temp_dir.h"
#include "support/ui_robot.h"

#include <gtest/gtest.h>

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <sys/stat.h>

namespace {

using namespace std::chrono_literals;
using testing_support::qt_wait_for;
using testing_support::TempDir;

// Runs `script` in the page every 50 ms until it answers `wanted`, then `then`.
void when_page_says(LoginWindow& window, const char* script, const QString& wanted, std::function<void()> then) {
    auto* timer = new QTimer(&window);
    auto done = std::make_shared<bool>(false);
    QObject::connect(timer, &QTimer::timeout, &window, [&window, script, wanted, then, done] {
        platform::run_page_script(window.browser(), script, [wanted, then, done](const QString& r) {
            if (r != wanted || *done) return;
            *done = true;
            then();
        });
    });
    timer->start(50);
}

constexpr const char* kFillAndSend =
    "(function(){if(!document.getElementById('login'))return '';"
    "document.getElementById('username').value='tester';document.getElementById('password').value='secret';"
    "document.getElementById('login_button').click();return 'sent';})()";

TEST(SignInWindow, SignsInKeepsTheSignInAndClosesWithoutOne) {
    TempDir root;
    fakedrive::Options options;
    options.root = root.path();
    fakedrive::FakeDrive drive(options);
    ASSERT_NE(drive.start(), 0);
    ServiceConfig config = load_service_config();
    config.home_url = drive.base_url() + "/";
    auto& store = platform::CookieStore::shared();
    const auto file = root.path().parent_path() / ("signin-cookies-" + std::to_string(getpid()) + ".txt");
    store.open(file);

    // Signing in on the form: the window closes by itself with the page's token, and the
    // session cookie is kept in the store's file, readable by the user only.
    bool sent = false;
    const Text token = run_sign_in_window(config, [&](LoginWindow& w) {
        EXPECT_TRUE(w.windowTitle().isEmpty());
        EXPECT_EQ(w.size(), QSize(464, 440));
        EXPECT_FALSE(w.wait_overlay()->isVisible());
        when_page_says(w, kFillAndSend, "sent", [&] { sent = true; });
    });
    EXPECT_TRUE(sent);
    ASSERT_EQ(token.size(), 32u);
    EXPECT_NE(testing_support::read_file(file).find("\tBDUSS\t"), std::string::npos);
    struct stat st {};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // The next sign-in window, with the store read afresh as another program would: the
    // kept sign-in closes it by itself, with the same session's token.
    store.close();
    store.open(file);
    EXPECT_EQ(run_sign_in_window(config), token);

    // Without a sign-in, closing the window gives no token.
    store.open(file.string() + ".empty");
    bool closed_at_form = false;
    const Text none = run_sign_in_window(config, [&](LoginWindow& w) {
        when_page_says(w, "document.getElementById('login') ? 'form' : ''", "form", [&] {
            closed_at_form = true;
            w.close();
        });
    });
    EXPECT_TRUE(closed_at_form);
    EXPECT_TRUE(none.empty());
    std::filesystem::remove(file);
}

TEST(SignInWindow, AnUnreachableServiceGivesAMessageAndAWayToTryAgain) {
    LoginWindow login;
    login.show();
    login.browser()->navigate("http://127.0.0.1:1/");
    ASSERT_TRUE(qt_wait_for([&] { return login.error_panel()->isVisible(); }, 20s));
    const auto* text = login.error_panel()->findChild<QLabel*>("error_text");
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(text->text().startsWith("无法打开百度网盘的登录页面。")) << text->text().toStdString();
    EXPECT_EQ(login.retry_button()->text(), "重新加载");
    // Trying again while it is still unreachable: the panel goes, and comes back.
    login.retry_button()->click();
    EXPECT_FALSE(login.error_panel()->isVisible());
    ASSERT_TRUE(qt_wait_for([&] { return login.error_panel()->isVisible(); }, 20s));
    // Once the service answers, the page shows.
    TempDir root;
    fakedrive::Options options;
    options.root = root.path();
    fakedrive::FakeDrive drive(options);
    ASSERT_NE(drive.start(), 0);
    login.browser()->navigate(drive.base_url() + "/");
    ASSERT_TRUE(qt_wait_for([&] { return !login.error_panel()->isVisible(); }, 20s));
}

}  // namespace

// The sign-in program as the tests and the headless demo run it: tarrow-signin itself,
// with a robot at the window, told by the environment what to do:
//   TARROW_TEST_SIGNIN=fill   fill the form and sign in (any name and password)
//   TARROW_TEST_SIGNIN=close  close the window once the form shows
//   (unset)                   nothing: a sign-in kept from before closes it by itself
//   TARROW_TEST_SIGNIN_LOG=FILE      a line "ran" is appended to FILE at start
//   TARROW_TEST_SIGNIN_PICTURE=FILE  the window is saved there once the form is filled

#include "platform/qt/browser.h"
#include "signin/login_window.h"
#include "signin/sign_in_main.h"

#include <QTimer>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

namespace {

std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::string() : value;
}

constexpr const char* kFillForm =
    "(function(){var f=document.getElementById('login');if(!f)return '';"
    "document.getElementById('username').value='tester';document.getElementById('password').value='secret';"
    "return 'filled';})()";
constexpr const char* kSubmit = "document.getElementById('login_button').click(); 'sent'";

}  // namespace

int main(int argc, char** argv) {
    if (const std::string log = env("TARROW_TEST_SIGNIN_LOG"); !log.empty()) std::ofstream(log, std::ios::app) << "ran\n";
    const std::string mode = env("TARROW_TEST_SIGNIN");
    const std::string picture = env("TARROW_TEST_SIGNIN_PICTURE");
    return sign_in_main(argc, argv, [&](LoginWindow& window) {
        if (mode.empty()) return;
        auto* timer = new QTimer(&window);
        auto done = std::make_shared<bool>(false);
        QObject::connect(timer, &QTimer::timeout, &window, [&window, mode, picture, done] {
            if (*done) return;
            platform::run_page_script(window.browser(), kFillForm, [&window, mode, picture, done](const QString& r) {
                if (r != "filled" || *done) return;
                *done = true;
                if (mode == "close") {
                    window.close();
                    return;
                }
                if (!picture.empty()) window.grab().save(QString::fromStdString(picture));
                platform::run_page_script(window.browser(), kSubmit, [](const QString&) {});
            });
        });
        timer->start(50);
    });
}

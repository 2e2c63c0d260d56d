// The browser view with the real Qt WebEngine: what reaches its callbacks, and when.

#include "platform/qt/browser.h"
#include "support/ui_robot.h"

#include <gtest/gtest.h>

#include <QString>
#include <QWidget>

namespace {

using namespace std::chrono_literals;
using testing_support::qt_wait_for;

// The page answers the scripts still pending as it is destroyed, after the view's own
// members are gone: neither the navigation callback nor a page script may see that answer.
TEST(BrowserView, NoCallbackOutlivesTheView) {
    auto* window = new QWidget();  // the view goes with its window, as the sign-in window's does
    auto* view = new platform::BrowserView(window);
    int navigations = 0;
    Text source;
    view->on_navigation_complete = [&](const Text& page, bool) {
        ++navigations;
        source = page;
    };
    view->setHtml("<html><body>bdstoken</body></html>");
    ASSERT_TRUE(qt_wait_for([&] { return navigations == 1; }, 60s));
    EXPECT_NE(source.find("bdstoken"), Text::npos) << source;

    int script_answers = 0;
    platform::run_page_script(view, "1 + 1", [&](const QString&) { ++script_answers; });
    emit view->loadFinished(true);  // the navigation callback's script is on its way too
    delete window;
    qt_wait_for([] { return false; }, 300ms);
    EXPECT_EQ(navigations, 1) << "a destroyed view reported the page \"" << source << "\"";
    EXPECT_EQ(script_answers, 0);
}

}  // namespace

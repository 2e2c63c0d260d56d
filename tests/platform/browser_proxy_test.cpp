// The sign-in browser goes through the proxy the environment names, as the request layer
// does: a page on a host only the proxy reaches loads, and a host no_proxy lists goes direct.

#include "fakedrive/fake_drive.h"
#include "platform/qt/browser.h"
#include "support/loopback_proxy.h"
#include "support/temp_dir.h"
#include "support/ui_robot.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using namespace std::chrono_literals;

TEST(BrowserProxy, PagesGoThroughTheEnvironmentsProxy) {
    testing_support::TempDir home;
    fakedrive::Options options;
    options.root = home.path();
    fakedrive::FakeDrive drive(options);
    ASSERT_NE(drive.start(), 0);
    testing_support::LoopbackProxy proxy;
    // The browser reads these once, when its first page is made: this program's first.
    setenv("HTTP_PROXY", proxy.address().c_str(), 1);
    setenv("no_proxy", "127.0.0.1", 1);

    platform::BrowserView view;
    view.show();
    Text source;
    int loads = 0;
    view.on_navigation_complete = [&](const Text& page, bool) {
        source = page;
        ++loads;
    };
    const std::string port = drive.base_url().substr(drive.base_url().rfind(':') + 1);
    view.navigate("http://drive.proxied.test:" + port + "/");
    ASSERT_TRUE(testing_support::qt_wait_for([&] { return loads == 1; }, 60s));
    EXPECT_NE(source.find("login_button"), Text::npos) << "the sign-in page, through the proxy: " << source;
    ASSERT_FALSE(proxy.request_lines().empty());
    EXPECT_EQ(proxy.request_lines()[0], "GET http://drive.proxied.test:" + port + "/ HTTP/1.1");

    const std::size_t through_proxy = proxy.request_lines().size();
    view.navigate(drive.base_url() + "/");
    ASSERT_TRUE(testing_support::qt_wait_for([&] { return loads == 2; }, 60s));
    EXPECT_NE(source.find("login_button"), Text::npos);
    EXPECT_EQ(proxy.request_lines().size(), through_proxy) << "127.0.0.1 is in no_proxy";
}

}  // namespace

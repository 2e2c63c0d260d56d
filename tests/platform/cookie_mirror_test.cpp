// The mirror between the browser's cookie store and the request layer's, with a real Qt
// WebEngine profile. The browser reports each cookie the mirror pushes some time later,
// after newer values may have been pushed; the reports are sent here by hand, in that
// late order, so the test does not depend on the browser's timing.

#include "platform/qt/cookie_mirror.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QNetworkCookie>
#include <QWebEngineCookieStore>
#include <QWebEngineProfile>

#include <memory>
#include <optional>

namespace {

using testing_support::TempDir;

platform::Cookie session(const std::string& value) {
    platform::Cookie c;
    c.domain = "127.0.0.1";
    c.name = "BDUSS";
    c.value = value;
    c.expires = 2145916800;
    return c;
}

QNetworkCookie as_browser_reports(const std::string& value) {
    QNetworkCookie c("BDUSS", QByteArray::fromStdString(value));
    c.setDomain("127.0.0.1");
    c.setPath("/");
    c.setExpirationDate(QDateTime::fromSecsSinceEpoch(2145916800));
    return c;
}

std::optional<std::string> stored(const platform::CookieStore& store) {
    for (const platform::Cookie& c : store.list()) {
        if (c.name == "BDUSS") return c.value;
    }
    return std::nullopt;
}

TEST(CookieMirror, LateReportsOfOldValuesNeverUndoANewerOne) {
    TempDir home;
    platform::CookieStore& store = platform::CookieStore::shared();
    store.open(home.path() / "cookies.txt");
    QWebEngineProfile profile;  // off the record: nothing of it outlives the test
    QWebEngineCookieStore* browser = profile.cookieStore();
    platform::CookieMirror mirror(store, browser);

    store.set(session("old"));
    mirror.sync_to_browser();
    store.set(session("new"));  // a refreshed session, as a response may bring
    mirror.sync_to_browser();
    emit browser->cookieAdded(as_browser_reports("old"));  // the first push, reported late
    EXPECT_EQ(stored(store), "new");
    emit browser->cookieRemoved(as_browser_reports("old"));  // making way for the new value
    EXPECT_EQ(stored(store), "new");
    emit browser->cookieAdded(as_browser_reports("new"));
    EXPECT_EQ(stored(store), "new");

    // What the page itself changes still reaches the request layer.
    emit browser->cookieAdded(as_browser_reports("signed-in-again"));
    EXPECT_EQ(stored(store), "signed-in-again");
    emit browser->cookieRemoved(as_browser_reports("signed-in-again"));  // signed out on the page
    EXPECT_EQ(stored(store), std::nullopt);
    store.close();
}

}  // namespace

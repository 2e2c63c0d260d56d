// The update check, the thanks list and the copy button, with real widgets and fakedrive.

#include "behaviours/about_page.h"
#include "support/program_fixture.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QUrl>

#include <thread>

namespace {

using namespace std::chrono_literals;
using testing_support::ProgramFixture;
using testing_support::qt_wait_for;

// Stands in for the system's browser: notes every address it is asked to open.
class BrowserStandIn : public QObject {
    Q_OBJECT
public:
    // Registers this object for the http and https schemes, so QDesktopServices::openUrl calls
    // open() instead of a browser. The destructor removes both handlers, so no later test reaches
    // an object that no longer exists.
    BrowserStandIn() {
        QDesktopServices::setUrlHandler("http", this, "open");
        QDesktopServices::setUrlHandler("https", this, "open");
    }
    ~BrowserStandIn() override {
        QDesktopServices::unsetUrlHandler("http");
        QDesktopServices::unsetUrlHandler("https");
    }
    QStringList opened;
public slots:
    void open(const QUrl& url) { opened << url.toString(); }
};

class AboutPage : public ProgramFixture {
protected:
    // Runs the update check on a thread of its own against a page with `body`.
    void check_page(const std::string& body) {
        // An empty body makes the check read an address on port 1, where nothing answers. Any
        // other body is served by the drive's test page. The cases give it already
        // percent-encoded, so it goes into the query as it stands.
        const std::string page = body.empty() ? "http://127.0.0.1:1/none" : drive_->base_url() + "/test/page?body=" + body;
        // join() blocks until the check has finished on its own thread. The wait after it lets
        // queued message boxes reach robot_. Its result is ignored, so a case expecting no message
        // still waits the full 300 ms for a wrong one to appear.
        std::thread(check_for_update, page, drive_->base_url() + "/publisher/download").join();
        qt_wait_for([&] { return !robot_.messages.empty(); }, 300ms);
    }
    BrowserStandIn browser_;
};

TEST_F(AboutPage, UpdateCheckComparesTheVersion) {
    // The cases cover a version between "yun" and "xiazai". They expect that the markers match in
    // any case, that 1.0 and lower is not newer, that text with no number counts as not newer, and
    // that white space before the number, encoded as %0A, %0D or %09, is skipped.
    struct Case {
        const char* body;
        bool newer;
    } cases[] = {
        {"v%20yun1.1xiazai", true},  {"yun2.0betaxiazai", true}, {"YUN3XIAZAI", true}, {"yun1.0xiazai", false},
        {"yun0.9xiazai", false},     {"no%20markers", false},    {"yunabcxiazai", false}, {"", false},
        {"yun%0A1.1%0Axiazai", true}, {"yun%0D%0A%091.1xiazai", true},
    };
    for (const auto& c : cases) {
        robot_.messages.clear();
        browser_.opened.clear();
        check_page(c.body);
        if (!c.newer) {
            EXPECT_TRUE(robot_.messages.empty()) << c.body;
            EXPECT_TRUE(browser_.opened.isEmpty()) << c.body;
            continue;
        }
        ASSERT_EQ(robot_.messages.size(), 1u) << c.body;
        EXPECT_EQ(robot_.messages[0].title, "更新检查");
        EXPECT_EQ(robot_.messages[0].text, "有新版本，为保证更好的使用本程序，请下载！");
        ASSERT_TRUE(qt_wait_for([&] { return !browser_.opened.isEmpty(); }, 2s)) << c.body;
        EXPECT_EQ(browser_.opened[0].toStdString(), drive_->base_url() + "/publisher/download");
    }
    // leading_number reads a float from the start of the string: " 2.5x" gives 2.5 and ".5" gives
    // 0.5, while a lone "." gives 0.
    EXPECT_FLOAT_EQ(leading_number(" 2.5x"), 2.5f);
    EXPECT_FLOAT_EQ(leading_number(".5"), 0.5f);
    EXPECT_FLOAT_EQ(leading_number("."), 0.0f);
    EXPECT_FLOAT_EQ(leading_number("\n\t\r\v\f 1.1"), 1.1f) << "any ASCII white space before the number";
    EXPECT_FLOAT_EQ(leading_number("\xA1\xA1" "1.1"), 0.0f) << "a full-width space is not white space here";
}

TEST_F(AboutPage, ThanksListComesFromThePublisherPage) {
    window_->thanks_button()->click();
    // The second press comes while the first is still reading the page. Only one box is expected.
    window_->thanks_button()->click();
    EXPECT_TRUE(robot_.messages.empty()) << "the click returns before the page is read";
    ASSERT_TRUE(qt_wait_for([&] { return !robot_.messages.empty(); }, 10s));
    // The extra 300 ms give a second box time to appear if one were shown.
    qt_wait_for([] { return false; }, 300ms);
    ASSERT_EQ(robot_.messages.size(), 1u) << "one box for two presses while the page was read";
    EXPECT_EQ(robot_.messages[0].title, "特别鸣谢");
    EXPECT_EQ(robot_.messages[0].text, "感谢所有测试用户") << "the page's UTF-8 read as it declares";
}

TEST_F(AboutPage, CopyPutsTheNumberOnTheClipboardAndConfirms) {
    // The clipboard is set beforehand, so leftover text from before cannot make the final check
    // pass.
    QApplication::clipboard()->setText("before");
    bool shown_meanwhile = false;
    // The timer fires at 500 ms, during the click. That works only because the click keeps
    // handling events while it waits, and it returns after about three seconds (checked at 2900
    // ms, with some slack).
    QTimer::singleShot(500, [&] { shown_meanwhile = !window_->copied_label()->isHidden(); });
    const auto t0 = std::chrono::steady_clock::now();
    window_->copy_button()->click();
    EXPECT_GE(std::chrono::steady_clock::now() - t0, 2900ms);
    EXPECT_TRUE(shown_meanwhile);
    EXPECT_TRUE(window_->copied_label()->isHidden());
    EXPECT_EQ(QApplication::clipboard()->text(), window_->group_number_box()->text());
    EXPECT_FALSE(window_->group_number_box()->text().isEmpty());
}

TEST_F(AboutPage, EachCopyPressHidesTheLabelThreeSecondsAfterItself) {
    // Pressed at 0 s and again at 1 s: the first press's three seconds end at 3 s, while
    // the second press's wait is still running.
    bool shown_at_2s = false, shown_at_3_5s = true;
    // Precise timers fire at 1 s, 2 s and 3.5 s while the first click is waiting. The click at 1 s
    // runs nested inside that wait. The outer click returns only after the inner one has finished,
    // at about 4 s, so the label is hidden at the end.
    QTimer::singleShot(1000, Qt::PreciseTimer, [&] { window_->copy_button()->click(); });
    QTimer::singleShot(2000, Qt::PreciseTimer, [&] { shown_at_2s = !window_->copied_label()->isHidden(); });
    QTimer::singleShot(3500, Qt::PreciseTimer, [&] { shown_at_3_5s = !window_->copied_label()->isHidden(); });
    window_->copy_button()->click();
    EXPECT_TRUE(shown_at_2s);
    EXPECT_FALSE(shown_at_3_5s);
    EXPECT_TRUE(window_->copied_label()->isHidden());
}

}  // namespace

#include "about_page_test.moc"

// The program's windows and the drive client against fakedrive, with real widgets.

#include "behaviours/download_dialog.h"
#include "behaviours/folder_listing.h"
#include "behaviours/resolve_download.h"
#include "service/download_lines.h"
#include "support/program_fixture.h"

#include <QComboBox>
#include <QMenu>
#include <QPushButton>
#include <QFrame>
#include <QLabel>
#include <QTabWidget>
#include <QTimer>

namespace {

using namespace std::chrono_literals;
using testing_support::ProgramFixture;
using testing_support::qt_wait_for;
namespace fs = std::filesystem;

// Names the test suite; window_, state_, drive_, robot_ and the helpers come from ProgramFixture.
class Program : public ProgramFixture {};

// Finds the download dialog among the owner's children, null when none was opened; the tests use
// null to show that no file was opened.
DownloadDialog* open_dialog(QWidget& owner) { return owner.findChild<DownloadDialog*>(); }

TEST_F(Program, DriveWindowLayout) {
    EXPECT_EQ(window_->windowTitle(), "Tarrow 1.0");
    EXPECT_EQ(window_->size(), QSize(487, 512));
    EXPECT_FALSE(window_->isVisible()) << "hidden until the first listing";
    QTabWidget* tabs = window_->tabs();
    ASSERT_EQ(tabs->count(), 4);
    EXPECT_EQ(tabs->tabText(0), "文件列表");
    EXPECT_EQ(tabs->tabText(1), "下载管理");
    EXPECT_EQ(tabs->tabText(2), "问题反馈");
    EXPECT_EQ(tabs->tabText(3), "关于");
    EXPECT_EQ(tabs->currentIndex(), 0);
    EXPECT_EQ(tabs->geometry(), QRect(1, 0, 480, 488));
    EXPECT_EQ(window_->file_list()->header_text(0), "\xCE\xC4\xBC\xFE");  // 文件
    EXPECT_EQ(window_->download_list()->columnCount(), 6);
    EXPECT_EQ(window_->download_list()->headerItem()->text(5), "状态");
    EXPECT_EQ(window_->poll_timer()->period(), 0);
    EXPECT_FALSE(window_->copied_label()->isVisible());
    EXPECT_EQ(window_->task_menu()->title(), "菜单");
    ASSERT_EQ(window_->task_menu()->actions().size(), 3);
    EXPECT_EQ(window_->task_menu()->actions()[2]->text(), "删除");
}

TEST_F(Program, ListsFoldersAndMovesBetweenThem) {
    sign_in_directly();
    // Requests before this mark are left out, so requests_since sees only this test's traffic.
    const std::size_t mark = drive_->request_log().size();
    EXPECT_EQ(list_and_wait(), 7);
    EXPECT_TRUE(window_->isVisible());
    EXPECT_EQ(window_->file_list()->header_text(0), "/");
    const auto first = requests_since(mark);
    ASSERT_FALSE(first.empty());
    // The first listing asks for the root, page 1 with 100 entries, newest first, carrying the
    // state's token.
    EXPECT_EQ(first.back(), "GET /api/list?dir=%2F&bdstoken=" + state_->bdstoken +
                                "&logid=QJL0NUTpHGd3BEK1JJYbTHj2FXHfGxTmNfglBwZ6Oj==&num=100&order=time&desc=1"
                                "&clienttype=0&showempty=0&web=1&page=1&channel=chunlei&web=1&app_id=508012");
    const auto names = captions();
    // Captions are compared in GBK, the window's text encoding.
    EXPECT_NE(std::find(names.begin(), names.end(), gbk("文档")), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "my files"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "quote \"x\" back\\slash.txt"), names.end())
        << "quotes and backslashes shown as they are";

    // Every byte of the folder's UTF-8 path is encoded, letters too.
    ASSERT_TRUE(activate(gbk("文档")));
    // The window's GBK path goes out as its UTF-8 bytes.
    EXPECT_NE(requests_since(mark).back().find("dir=%2F%E6%96%87%E6%A1%A3&bdstoken="), std::string::npos);
    EXPECT_EQ(window_->file_list()->header_text(0), gbk("/文档"));
    EXPECT_EQ(captions(), (std::vector<Text>{gbk("说明.txt"), gbk("子目录")}));
    ASSERT_TRUE(activate(gbk("子目录")));
    EXPECT_EQ(window_->file_list()->header_text(0), gbk("/文档/子目录"));

    // Up climbs one level per click: /文档/子目录 to /文档, then to /.
    window_->up_button()->click();
    ASSERT_TRUE(settle());
    EXPECT_EQ(window_->file_list()->header_text(0), gbk("/文档"));
    window_->up_button()->click();
    ASSERT_TRUE(settle());
    EXPECT_EQ(window_->file_list()->header_text(0), "/");
    window_->up_button()->click();
    ASSERT_TRUE(settle());
    EXPECT_EQ(window_->file_list()->header_text(0), "/") << "up from the root stays at the root";
    ASSERT_TRUE(activate("many"));
    // 250 entries at 100 per page take three pages.
    EXPECT_EQ(window_->file_list()->item_count(), 250) << "every page of a large folder";
    EXPECT_EQ(state_->entry_paths.size(), 250u);
    const auto pages = requests_since(mark);
    // Each page is asked for exactly once, with every letter of "many" percent-encoded as
    // %6D%61%6E%79.
    for (const char* page : {"&page=1&", "&page=2&", "&page=3&"}) {
        EXPECT_EQ(std::count_if(pages.begin(), pages.end(),
                                [&](const std::string& r) { return r.find("dir=%2F%6D%61%6E%79&") != std::string::npos &&
                                                                   r.find(page) != std::string::npos; }),
                  1)
            << page;
    }
    window_->up_button()->click();
    ASSERT_TRUE(settle());
    ASSERT_TRUE(activate("my files"));
    EXPECT_EQ(captions(), std::vector<Text>{"notes.txt"});
    // Refresh goes back to the root listing, not to the folder that was shown.
    window_->refresh_button()->click();
    ASSERT_TRUE(settle());
    EXPECT_EQ(window_->file_list()->header_text(0), "/");
    EXPECT_NE(requests_since(mark).back().find("dir=%2F&"), std::string::npos);
}

TEST_F(Program, AClickDuringAListingNeverMixesTwoFolders) {
    sign_in_directly();
    ASSERT_GT(list_and_wait(), 0);
    // The listing is read on a worker while the window goes on: a second double-click lands
    // in the middle of the first navigation.
    ASSERT_TRUE(begin_activate(gbk("文档")));
    // navigating is still set, so the second activation lands inside the first.
    ASSERT_TRUE(state_->navigating);
    // begin_activate reports true here, yet the checks after settle show that only the first
    // folder was listed.
    EXPECT_TRUE(begin_activate("my files"));
    ASSERT_TRUE(settle());
    EXPECT_EQ(window_->file_list()->header_text(0), gbk("/文档"));
    EXPECT_EQ(captions(), (std::vector<Text>{gbk("说明.txt"), gbk("子目录")})) << "one listing under its own header";
    ASSERT_EQ(state_->entry_paths.size(), 2u);
    for (int r = 0; r < 2; ++r) {
        // Each kept path is the header folder joined with the row's name, so rows and paths come
        // from the same listing.
        EXPECT_EQ(state_->entry_paths[static_cast<std::size_t>(r)], gbk("/文档/") + window_->file_list()->cell_text(r, 0));
    }
    EXPECT_EQ(open_dialog(*window_), nullptr) << "no file was opened that the user did not pick";
    // Once the navigation is over, the next click works again.
    ASSERT_TRUE(activate(gbk("子目录")));
    EXPECT_EQ(window_->file_list()->header_text(0), gbk("/文档/子目录"));
}

TEST_F(Program, ButtonRowsStayClearOfTheLists) {
    window_->show();
    // bottom() is the last pixel row, so EXPECT_LT means the buttons share no row with the list.
    for (QWidget* above : {static_cast<QWidget*>(window_->refresh_button()), static_cast<QWidget*>(window_->up_button())}) {
        EXPECT_LT(above->geometry().bottom(), window_->file_list()->geometry().top());
    }
    // The first label on the download list's page is taken as its hint, and it must end above the
    // list.
    const auto* hint = window_->download_list()->parentWidget()->findChild<QLabel*>();
    ASSERT_NE(hint, nullptr);
    EXPECT_LT(hint->geometry().bottom(), window_->download_list()->geometry().top());
    // The file list may reach its tab page's lower edge but not pass it.
    EXPECT_LE(window_->file_list()->geometry().bottom(), window_->file_list()->parentWidget()->height());
}

TEST_F(Program, QtsOwnButtonsSpeakChinese) {
    // Qt returns the source text when no translation is loaded, so these pass only with the
    // Chinese translations in place.
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "OK"), "确定");
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), "取消");
    EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Look in:"), "查找范围：");
    EXPECT_EQ(QCoreApplication::translate("QFileDialog", "&Choose"), "选择(&C)");
}

TEST_F(Program, ActivatingAFileOpensTheDownloadDialog) {
    sign_in_directly();
    ASSERT_GT(list_and_wait(), 0);
    const std::size_t mark = drive_->request_log().size();
    // The file's name holds quotes and a backslash, which the locate request percent-encodes as
    // %22 and %5C, with spaces as %20.
    ASSERT_TRUE(activate("quote \"x\" back\\slash.txt"));
    const auto requests = requests_since(mark);
    ASSERT_GE(requests.size(), 3u);
    EXPECT_EQ(requests[requests.size() - 1],
              "GET /rest/2.0/pcs/file?method=locatedownload&app_id=508012&ver=2.0&dtype=0&esl=1&ehps=0&check_blue=1"
              "&clienttype=1&path=%2Fquote%20%22x%22%20back%5Cslash.txt");
    EXPECT_EQ(window_->file_list()->header_text(0), "/") << "the parent is listed again";
    // Three located addresses make four line choices, with "3" preselected.
    ASSERT_EQ(state_->download_urls.size(), 3u);
    EXPECT_EQ(state_->download_name, "quote \"x\" back\\slash.txt");
    DownloadDialog* dialog = open_dialog(*window_);
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    // The dialog is not modal, so the window stays usable while it is open.
    EXPECT_FALSE(dialog->isModal());
    EXPECT_EQ(dialog->windowTitle(), "文件下载");
    EXPECT_EQ(dialog->line_box()->count(), 4) << "the three lines and 全部线路";
    EXPECT_EQ(dialog->line_box()->currentText(), "3");
    EXPECT_EQ(dialog->name_label()->text(), "名称：quote \"x\" back\\slash.txt");
    dialog->cancel_button()->click();
    // robot_ records message boxes, and none may have been shown.
    EXPECT_TRUE(robot_.messages.empty());
}

TEST_F(Program, AnEmptyFolderEndsInTheServiceAnswer) {
    sign_in_directly();
    ASSERT_GT(list_and_wait(), 0);
    ASSERT_TRUE(activate(gbk("空文件夹")));
    // Opening the empty folder ends in a message carrying the service's raw answer with error_code
    // 31066, and no download dialog.
    ASSERT_TRUE(qt_wait_for([&] { return !robot_.messages.empty(); }, 5s));
    EXPECT_EQ(robot_.messages[0].title, "信息：");
    EXPECT_TRUE(robot_.messages[0].text.startsWith("无法下载！可能是因为文件是空的或者是个空的文件夹！错误代码 :{\"error_code\":31066"))
        << robot_.messages[0].text.toStdString();
    EXPECT_EQ(open_dialog(*window_), nullptr);
    EXPECT_EQ(window_->file_list()->header_text(0), "/");
}

TEST_F(Program, RefusalsAndGarbageGiveAnEmptyList) {
    // A wrong token, a status 500 and a closed port each end in an empty list at the root, with no
    // message.
    state_->bdstoken = "wrong";
    EXPECT_EQ(list_and_wait(), 0);
    EXPECT_EQ(window_->file_list()->header_text(0), "/");
    EXPECT_EQ(window_->file_list()->item_count(), 0);
    // The trailing x= turns the listing's own path and query into that parameter's value, so the
    // request reaches the status endpoint.
    state_->config.api_base = drive_->base_url() + "/test/status?code=500&x=";
    EXPECT_EQ(list_and_wait(), 0);
    // Port 1 is expected to refuse the connection.
    state_->config.api_base = "http://127.0.0.1:1";
    EXPECT_EQ(list_and_wait(), 0);
    EXPECT_TRUE(robot_.messages.empty());
    // An entry that went away before it was resolved: nothing happens.
    bool done = false;
    // With the list empty, the entry asked for is gone; the callback must still run and no message
    // may show.
    resolve_download(*state_, *window_, 5, 4, [&done] { done = true; });
    EXPECT_TRUE(done);
    EXPECT_TRUE(robot_.messages.empty());
}

TEST(ResolveDownload, FindsEveryAddressObject) {
    // Escaped slashes and quotes stay as they are in the answer, surrounding spaces are trimmed,
    // empty addresses are dropped, and a url object anywhere in the answer counts.
    const Text answer =
        "{\"urls\":[{\"url\":\"http:\\/\\/h1\\/a?x=\\\"q\\\"\"},{\"url\":\" http://h2/b \"},{\"url\":\"\"},"
        "{\"url\":\"http://h3/c\",\"rank\":1}],\"x\":{\"url\":\"http://last/d\"}}";
    EXPECT_EQ(extract_download_urls(answer),
              (std::vector<Text>{"http:\\/\\/h1\\/a?x=\\\"q\\\"", "http://h2/b", "http://h3/c", "http://last/d"}));
    // An error answer or an unterminated string gives no addresses.
    EXPECT_TRUE(extract_download_urls("{\"error_code\":31045}").empty());
    EXPECT_TRUE(extract_download_urls("{\"url\":\"unterminated").empty());
}

}  // namespace

// The download dialog, the progress monitor and the task menu with real widgets, the real
// engine and fakedrive.

#include "behaviours/download_dialog.h"
#include "behaviours/task_control.h"
#include "platform/qt/notify.h"
#include "platform/qt/progress_bar_delegate.h"
#include "platform/system/settings.h"
#include "behaviours/progress_monitor.h"
#include "behaviours/transfer_texts.h"
#include "service/download_lines.h"
#include "service/service_config.h"
#include "support/program_fixture.h"
#include "transfers/download_list_file.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>

#include <fstream>
#include <thread>

namespace {

using namespace std::chrono_literals;
using testing_support::ProgramFixture;
using testing_support::qt_wait_for;
using testing_support::TempDir;
using testing_support::read_file;
namespace fs = std::filesystem;


// Each test gets its own empty save folder, and SetUp makes it the state's save folder before any
// dialog opens, so a fresh dialog's folder box starts there.
class DownloadFlow : public ProgramFixture {
protected:
    void SetUp() override {
        ProgramFixture::SetUp();
        // The state keeps its text through utf8_to_ansi, while the tests compare the box with the
        // UTF-8 path; both come from the same TempDir path.
        state_->save_folder = utf8_to_ansi(save_.path().string());
    }

    // A dialog for a drive file, as the resolution leaves it.
    DownloadDialog* dialog_for(const std::string& drive_path, const Text& name) {
        state_->download_urls = {drive_->link_for(drive_path, 1), drive_->link_for(drive_path, 2),
                                 drive_->link_for(drive_path, 3)};
        state_->download_name = name;
        state_->download_path = utf8_to_ansi(drive_path);
        // Hands back the open dialog so that a test can click its buttons or change its boxes
        // directly.
        return open_download_dialog(*state_, *window_);
    }

    // Waits until the row showing `name` reads `state` in its state column.
    bool wait_state(const Text& name, const char* state) {
        // row_of runs again on every poll because rows move up when others finish. A negative row
        // means the name is not listed yet, and the wait gives up after 30 s.
        return qt_wait_for([&] { return row_of(name) >= 0 && status(row_of(name)) == utf8_to_ansi(state); }, 30s);
    }

    // The folder downloads land in, shared by SetUp and the tests.
    TempDir save_;
};

TEST_F(DownloadFlow, FromTheDialogToCompletion) {
    // start_drive(0) at the end restarts the drive with 0, as every test here does after changing
    // its speed.
    start_drive(128 * 1024);  // slow enough to see the row
    DownloadDialog* dialog = dialog_for("/a.bin", "a.bin");
    EXPECT_EQ(dialog->line_box()->currentText(), "3");
    EXPECT_EQ(dialog->folder_box()->text(), QString::fromStdString(save_.path().string()));
    // The log's size before the start, so that requests_since(mark) sees only what this download
    // asked for.
    const std::size_t mark = drive_->request_log().size();
    // Index 0 is line "1". The request scan below looks for "line=1&" to prove that the task used
    // that address.
    dialog->line_box()->setCurrentIndex(0);
    dialog->start_button()->click();
    // Starting closes the dialog, switches to tab 1 and sets the poll timer to 1000 ms.
    EXPECT_TRUE(qt_wait_for([&] { return window_->findChild<DownloadDialog*>() == nullptr; }, 2s)) << "closed";
    EXPECT_EQ(window_->tabs()->currentIndex(), 1);
    EXPECT_EQ(window_->poll_timer()->period(), 1000);
    ASSERT_TRUE(wait_rows(1));
    EXPECT_EQ(list().cell_text(0, 0), "a.bin");

    // The window is in the background: the desktop is told too, in the box's words.
    QStringList notified;
    // The sink captures `notified` by reference, so it is set back to empty before this test's
    // locals go out of scope.
    platform::set_notification_sink([&](const QString& title, const QString& text) { notified << title + "|" + text; });
    const auto message = wait_message(0);
    platform::set_notification_sink({});
    EXPECT_EQ(message.title, "下载器提示");
    EXPECT_EQ(message.text, "a.bin 下载完成");
    EXPECT_EQ(notified, QStringList{QStringLiteral("下载器提示|a.bin 下载完成")});
    EXPECT_TRUE(wait_rows(0));
    // Compares the saved copy with the drive's file byte for byte.
    EXPECT_EQ(read_file(save_.path() / "a.bin"), read_file(drive_dir_->path() / "a.bin"));
    bool line_one = false;
    for (const auto& r : requests_since(mark)) line_one = line_one || r.find("line=1&") != std::string::npos;
    EXPECT_TRUE(line_one) << "the task was made from the first address";
    // A finished download has no record left in the list file.
    EXPECT_TRUE(records_on_disk().empty()) << "a finished download leaves the list file";
    start_drive(0);
}

// "全部线路" comes after the numbered lines (the last numbered one stays preselected) and
// fetches the file over several lines at once.
TEST_F(DownloadFlow, EveryLineAtOnceFollowsTheNumberedLinesAndSpreadsTheFile) {
    // The drive's rate here is per connection, so a download spread over several lines gets
    // several.
    start_drive(256 * 1024);  // per connection: the engine opens several
    state_->config = load_service_config();  // the new drive's addresses
    use_service();
    (void)state_->settings.set(kLineSetting, "");
    // A copy of the per-line request counts. A line counts as used below only if its count grew
    // during this download.
    auto before = drive_->stats().line_requests;
    DownloadDialog* dialog = dialog_for("/big.bin", "big.bin");
    QComboBox* lines = dialog->line_box();
    // Three numbered lines plus "全部线路" as the fourth, last entry.
    ASSERT_EQ(lines->count(), 4);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(lines->itemText(i), QString::number(i + 1));
    EXPECT_EQ(lines->itemText(3), QStringLiteral("全部线路"));
    EXPECT_EQ(lines->currentText(), "3");
    lines->setCurrentIndex(3);
    dialog->start_button()->click();
    // The record exists only once the task has started, so its line can then be checked against
    // kAllLines.
    ASSERT_TRUE(qt_wait_for([&] { return !records_on_disk().empty(); }, 10s));
    EXPECT_EQ(records_on_disk().front().line, kAllLines) << "the list keeps the choice";
    EXPECT_EQ(wait_message(0).text.toStdString(), "big.bin 下载完成");
    EXPECT_EQ(read_file(save_.path() / "big.bin"), read_file(drive_dir_->path() / "big.bin"));
    int lines_used = 0;
    // A line counts as used when its requests rose above the copy taken before the start; at least
    // two must have.
    for (const auto& [line, count] : drive_->stats().line_requests) lines_used += count > before[line] ? 1 : 0;
    EXPECT_GE(lines_used, 2) << "connections on several lines";
    DownloadDialog* next = dialog_for("/a.bin", "a.bin");
    // The choice is remembered for the next dialog, even for a different file.
    EXPECT_EQ(next->line_box()->currentText(), QStringLiteral("全部线路")) << "remembered";
    next->close();
    (void)state_->settings.set(kLineSetting, "");
    start_drive(0);
}

TEST_F(DownloadFlow, FolderIsRememberedCancelChangesNothingBrowseCancelEmpties) {
    // A slow drive keeps the first download running, so its row is still there when the test
    // checks it further down.
    start_drive(8 * 1024);  // the rows stay while the test looks
    const fs::path chosen = save_.path() / "chosen";
    fs::create_directories(chosen);
    DownloadDialog* first = dialog_for("/big.bin", "big.bin");
    // The robot answers the folder chooser with `chosen`. Resetting it below makes the chooser
    // come back cancelled.
    robot_.folder_choice = QString::fromStdString(chosen.string());
    first->browse_button()->click();
    EXPECT_TRUE(qt_wait_for([&] { return first->folder_box()->text() == QString::fromStdString(chosen.string()); }, 10s));
    first->start_button()->click();
    // Starting writes the box's folder into the state, and the next dialog opens with it.
    EXPECT_EQ(state_->save_folder, utf8_to_ansi(chosen.string()));

    DownloadDialog* second = dialog_for("/my files/notes.txt", "notes.txt");
    EXPECT_EQ(second->folder_box()->text(), QString::fromStdString(chosen.string())) << "remembered for the next file";
    robot_.folder_choice.reset();
    second->browse_button()->click();
    EXPECT_TRUE(qt_wait_for([&] { return second->folder_box()->text().isEmpty(); }, 10s))
        << "a cancelled chooser empties the box";
    // A folder typed and then cancelled must not reach the state; the save folder stays `chosen`.
    second->folder_box()->setText("/elsewhere");
    second->cancel_button()->click();
    EXPECT_EQ(state_->save_folder, utf8_to_ansi(chosen.string()));
    ASSERT_TRUE(wait_rows(1));

    // A second start keeps the timer as it is; the same file into the same folder is not added twice.
    window_->poll_timer()->set_period(700);
    // The same drive file under another name is a new task and gets its own row.
    dialog_for("/a.bin", "copy.bin")->start_button()->click();
    ASSERT_TRUE(wait_rows(2));
    EXPECT_EQ(list().cell_text(1, 0), "copy.bin");
    EXPECT_EQ(window_->poll_timer()->period(), 700);
    // big.bin into `chosen` is already listed, so it is refused with a message and the row count
    // stays at 2.
    dialog_for("/big.bin", "big.bin")->start_button()->click();
    EXPECT_EQ(wait_message(0).text, "1 个文件已在下载列表中，没有重复添加。");
    EXPECT_EQ(list().item_count(), 2);
    start_drive(0);
}

TEST_F(DownloadFlow, TheLineChosenLastIsOfferedNextEvenAfterARestart) {
    (void)state_->settings.set(kLineSetting, "");
    DownloadDialog* first = dialog_for("/a.bin", "a.bin");
    EXPECT_EQ(first->line_box()->currentText(), "3") << "the first time: the last line";
    // Index 1 is line "2". Starting remembers it, and the next dialog offers it.
    first->line_box()->setCurrentIndex(1);
    first->start_button()->click();
    EXPECT_EQ(dialog_for("/my files/notes.txt", "notes.txt")->line_box()->currentText(), "2");
    // A new program reads the settings file again, so "2" must have been written to disk and not
    // just kept in memory.
    make_program();  // a restart reads the settings file again
    EXPECT_EQ(dialog_for("/my files/notes.txt", "notes.txt")->line_box()->currentText(), "2");

    // A file with fewer lines than the one remembered, or a setting that makes no sense: the last line.
    (void)state_->settings.set(kLineSetting, "3");
    // Only two addresses this time. A remembered "3" is past the end, so the last line offered,
    // "2", is chosen.
    state_->download_urls = {drive_->link_for("/a.bin", 1), drive_->link_for("/a.bin", 2)};
    EXPECT_EQ(open_download_dialog(*state_, *window_)->line_box()->currentText(), "2");
    // Zero, a negative, a non-number and a value too large for a 32-bit int all fall back to the
    // last of three lines, "3".
    for (const char* nonsense : {"0", "-1", "x", "99999999999"}) {
        (void)state_->settings.set(kLineSetting, nonsense);
        EXPECT_EQ(dialog_for("/a.bin", "a.bin")->line_box()->currentText(), "3") << nonsense;
    }
}

TEST_F(DownloadFlow, AFolderThatCannotBeWrittenIsNamedAndNothingStarts) {
    // A plain file, so a folder below it can never be made; the empty case gets its own message.
    const fs::path file = save_.path() / "a-file";
    std::ofstream(file) << "x";
    const fs::path under_file = file / "sub";
    struct Case {
        std::string folder;
        const char* says;
    } cases[] = {{under_file.string(), "无法保存到文件夹“"}, {"", "请先选择保存路径"}};
    for (const Case& c : cases) {
        robot_.messages.clear();
        DownloadDialog* dialog = dialog_for("/a.bin", "a.bin");
        dialog->folder_box()->setText(QString::fromStdString(c.folder));
        dialog->start_button()->click();
        (void)wait_message(0);
        ASSERT_EQ(robot_.messages.size(), 1u) << c.folder;
        EXPECT_TRUE(robot_.messages[0].text.startsWith(c.says)) << robot_.messages[0].text.toStdString();
        // The message names the folder it could not use.
        EXPECT_TRUE(robot_.messages[0].text.contains(QString::fromStdString(c.folder)));
        EXPECT_TRUE(dialog->isVisible()) << "the dialog stays open for another folder";
        EXPECT_TRUE(records_on_disk().empty());
        EXPECT_EQ(list().item_count(), 0);
        dialog->close();
    }
    // A folder that is not there yet but can be made is made, and the download starts.
    const fs::path fresh = save_.path() / "新的" / "文件夹";
    robot_.messages.clear();
    DownloadDialog* dialog = dialog_for("/a.bin", "a.bin");
    dialog->folder_box()->setText(QString::fromStdString(fresh.string()));
    dialog->start_button()->click();
    EXPECT_TRUE(fs::is_directory(fresh));
    EXPECT_EQ(wait_message(0).text, "a.bin 下载完成");
    // A new platform::Settings reads the stored value, so the folder must have been written to the
    // settings and not only to the state.
    EXPECT_EQ(platform::Settings().get(kSaveFolderSetting), fresh.string()) << "remembered for the next run";
}

TEST_F(DownloadFlow, ProgressShowsAsABarWithItsTextUncut) {
    // No drive is needed: a row is put in by hand to check how column 4 draws.
    list().insert_item(0, "a.bin");
    list().set_cell_text(0, 4, "100.00%");
    EXPECT_EQ(list().cell_text(0, 4), "100.00%") << "the cell keeps its text";
    EXPECT_NE(dynamic_cast<platform::ProgressBarDelegate*>(list().itemDelegateForColumn(4)), nullptr);
    // The progress column is at least as wide as "100.00%" in the list's font plus 8 pixels, so
    // the text is never cut.
    EXPECT_GE(list().columnWidth(4), list().fontMetrics().horizontalAdvance("100.00%") + 8);
    int total = 0;
    // The sum of all column widths still fits within the list's width.
    for (int c = 0; c < list().columnCount(); ++c) total += list().columnWidth(c);
    EXPECT_LE(total, list().width()) << "the columns still fit the list";
}

TEST_F(DownloadFlow, PauseContinueAndDeleteFromTheMenu) {
    start_drive(64 * 1024);  // slow enough to watch
    dialog_for("/big.bin", "big.bin")->start_button()->click();
    // Waits until the download is running and column 2 has moved from "0.00MB", so some bytes have
    // arrived before pausing.
    ASSERT_TRUE(qt_wait_for([&] { return list().item_count() == 1 && status(0) == utf8_to_ansi("下载中") &&
                                         list().cell_text(0, 2) != "0.00MB"; }, 20s));
    list().setCurrentItem(list().topLevelItem(0));
    window_->pause_action()->trigger();
    EXPECT_EQ(status(0), utf8_to_ansi("暂停中")) << "at once";
    // The predicate is never true, so this simply runs the event loop for 1.5 s, long enough for
    // at least one 1000 ms poll to rewrite the row.
    qt_wait_for([] { return false; }, 1500ms);  // the manager's updates meanwhile
    EXPECT_EQ(status(0), utf8_to_ansi("暂停中")) << "the updates keep the paused status";
    EXPECT_EQ(list().cell_text(0, 1), "3.00MB");
    // The paused flag is stored in the list file, so a later run restores it paused.
    EXPECT_TRUE(records_on_disk().at(0).paused) << "kept for the next run";

    window_->resume_action()->trigger();
    // The status changes as soon as the action runs, not on the next poll.
    EXPECT_EQ(status(0), utf8_to_ansi("下载中")) << "at once, before the next update";

    // Deleting a running download reports it as cancelled, removes its row, deletes the partial
    // file and clears its record.
    window_->delete_action()->trigger();
    const auto message = wait_message(0);
    EXPECT_TRUE(message.text.startsWith("big.bin 已取消下载或下载失败，如果下载失败，请尝试切换下载线路,代码："))
        << message.text.toStdString();
    EXPECT_TRUE(wait_rows(0));
    EXPECT_TRUE(qt_wait_for([&] { return fs::is_empty(save_.path()); }, 5s)) << "the partial file is gone";
    EXPECT_TRUE(records_on_disk().empty());

    // No selection: no menu and no call.
    list().clearSelection();
    show_task_menu(*state_, *window_);
    EXPECT_FALSE(window_->task_menu()->isVisible());
    pause_task(*state_, *window_);
    start_drive(0);
}

TEST_F(DownloadFlow, AFailureIsSaidAndKeepsItsRowAndPartialFile) {
    // Needed because a continued download asks the service for fresh addresses.
    use_service();  // a continued download asks for fresh addresses
    // Refused links fail the task with code 22; they are allowed again before the resume below.
    drive_->faults().refuse_links = true;
    dialog_for("/a.bin", "a.bin")->start_button()->click();
    const auto message = wait_message(0);
    drive_->faults().refuse_links = false;
    EXPECT_EQ(message.text, "a.bin 已取消下载或下载失败，如果下载失败，请尝试切换下载线路,代码：22");
    ASSERT_EQ(list().item_count(), 1) << "it stays, to be continued or deleted";
    EXPECT_EQ(status(0), utf8_to_ansi("失败(22)"));
    // Exactly the first 10 characters are compared: 下载失败 (4) + ， (1) + 代码 (2) + space (1) + 22 (2)
    // = 10, so any text after them may follow.
    EXPECT_EQ(list().topLevelItem(0)->toolTip(5).left(10), "下载失败，代码 22");
    // Continued once the links work again, it finishes.
    list().setCurrentItem(list().topLevelItem(0));
    window_->resume_action()->trigger();
    // The second box, index 1, must say the task finished after the resume.
    EXPECT_EQ(wait_message(1).text, "a.bin 下载完成") << status(0);
    EXPECT_TRUE(wait_rows(0));
}

TEST_F(DownloadFlow, TheMenuActsOnTheRowsDownloadWhateverEndedBeforeIt) {
    start_drive(8 * 1024);
    // Three tasks on a slow drive. notes.txt is the small one and ends first, while the other two
    // still run.
    dialog_for("/big.bin", "one.bin")->start_button()->click();
    dialog_for("/my files/notes.txt", "two.txt")->start_button()->click();
    dialog_for("/a.bin", "three.bin")->start_button()->click();
    // The small one finishes in the middle: its row goes, the others move up.
    EXPECT_EQ(wait_message(0).text, "two.txt 下载完成");
    ASSERT_TRUE(wait_rows(2));
    EXPECT_EQ(list().cell_text(0, 0), "one.bin");
    EXPECT_EQ(list().cell_text(1, 0), "three.bin");
    list().setCurrentItem(list().topLevelItem(1));
    window_->pause_action()->trigger();
    // Waits for two records with the second paused. The size of 2 also shows that the finished
    // file's record is gone and the rest kept their order.
    ASSERT_TRUE(qt_wait_for([&] {
        const auto records = records_on_disk();
        return records.size() == 2 && records[1].paused;
    }, 10s));
    EXPECT_EQ(records_on_disk()[1].name, "three.bin");
    EXPECT_FALSE(records_on_disk()[0].paused) << "only the row's own download";
    EXPECT_EQ(status(row_of("one.bin")), utf8_to_ansi("下载中"));
    EXPECT_EQ(status(row_of("three.bin")), utf8_to_ansi("暂停中"));
    start_drive(0);
}

TEST_F(DownloadFlow, AnOpenBoxHoldsNeitherTheListNorTheQueue) {
    // Boxes are left open, so the wait below sees a visible "tarrow_message" widget.
    robot_.close_messages = false;  // the user leaves the first box open
    dialog_for("/my files/notes.txt", "notes.txt")->start_button()->click();
    ASSERT_TRUE(qt_wait_for([] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->objectName() == "tarrow_message" && w->isVisible()) return true;
        }
        return false;
    }, 30s));
    // While it is open, the next download starts, runs and ends, and its row goes.
    dialog_for("/a.bin", "a.bin")->start_button()->click();
    // The second download must finish and lose its row while the first box is still open.
    ASSERT_TRUE(qt_wait_for([&] { return fs::exists(save_.path() / "a.bin") && list().item_count() == 0; }, 30s));
    EXPECT_EQ(read_file(save_.path() / "a.bin"), read_file(drive_dir_->path() / "a.bin"));
    // Its box comes by a queued call, after its row has gone.
    const auto open = [] {
        int n = 0;
        for (QWidget* w : QApplication::topLevelWidgets()) n += w->objectName() == "tarrow_message" && w->isVisible();
        return n;
    };
    // The wait's result is ignored; the exact check on the next line decides the test.
    qt_wait_for([&] { return open() >= 2; }, 10s);
    EXPECT_EQ(open(), 2) << "each finished file has its box, neither waits for the other";
}

TEST_F(DownloadFlow, AMissingEngineIsSaidInTheDialogAndInARestoredRow) {
    // The engine path does not exist, so starting must fail in the dialog itself.
    AppState without_engine("/nonexistent/libxldl.so");
    without_engine.download_urls = {drive_->link_for("/a.bin")};
    without_engine.download_name = "a.bin";
    DownloadDialog* dialog = open_download_dialog(without_engine, *window_);
    dialog->start_button()->click();
    (void)wait_message(0);
    ASSERT_EQ(robot_.messages.size(), 1u);
    EXPECT_EQ(robot_.messages[0].title, "信息：");
    // The message names the engine path it could not load.
    EXPECT_TRUE(robot_.messages[0].text.contains("/nonexistent/libxldl.so")) << robot_.messages[0].text.toStdString();
    EXPECT_TRUE(records_on_disk().empty());
    EXPECT_EQ(list().item_count(), 0);
    dialog->close();

    // A download a previous run left, restored where the engine is missing: its row says so.
    fs::create_directories(list_file().parent_path());
    // A record from an earlier run, written by hand. Only its drive path, name and folder are
    // given.
    std::ofstream(list_file()) << format_download_list({DownloadRecord{"/a.bin", "a.bin", utf8_to_ansi(save_.path().string())}});
    sign_in_directly();
    // Drops the fixture's program so that only the window and monitor built here act on the state
    // without an engine.
    program_ = Program();
    DriveWindow window("", "", "", "");
    ProgressMonitor monitor(without_engine, window);
    // The address source must be set before restore() so that a restored task can look up its
    // addresses through the service config.
    without_engine.transfers->set_address_source(
        [config = without_engine.config](const Text& p) { return locate_download(config, p); });
    without_engine.transfers->restore();
    // The row appears with "无下载引擎" in column 5, and no file is written.
    ASSERT_TRUE(qt_wait_for([&] { return window.download_list()->item_count() == 1 &&
                                         window.download_list()->cell_text(0, 5) == utf8_to_ansi("无下载引擎"); }, 10s))
        << window.download_list()->cell_text(0, 5);
    EXPECT_TRUE(window.download_list()->topLevelItem(0)->toolTip(5).startsWith("找不到下载引擎")) << "the whole reason, on the cell";
    EXPECT_FALSE(fs::exists(save_.path() / "a.bin"));
}

TEST_F(DownloadFlow, ANewTickWithNothingNewChangesNothing) {
    // A tick with no tasks and nothing new adds no row and raises no box.
    monitor_->on_tick();
    EXPECT_EQ(list().item_count(), 0);
    EXPECT_TRUE(robot_.messages.empty());
}

TEST(SelectionReport, SaysHowManyFinishedAndNamesWhatFailedUpToTwenty) {
    // Builds n paused views that failed with engine code 7, named f0.bin up to f(n-1).bin.
    auto failed = [](int n) {
        std::vector<TransferView> views;
        for (int i = 0; i < n; ++i) {
            TransferView v;
            v.target = std::make_shared<const TransferTarget>(TransferTarget{"/d", "f" + std::to_string(i) + ".bin", "/tmp"});
            v.state = TransferState::paused;
            v.problem = {ProblemKind::engine_failed, 7, {}};
            views.push_back(v);
        }
        return views;
    };
    // The arguments are the selection size, how many finished, and the failed views.
    EXPECT_EQ(QString::fromStdString(ansi_to_utf8(selection_report_text(3, 3, {}))), "所选的 3 个文件已全部下载完成");
    const QString some = QString::fromStdString(ansi_to_utf8(selection_report_text(3, 1, failed(2))));
    EXPECT_EQ(some, "所选的 3 个文件已下载结束：1 个下载完成，2 个已取消下载或下载失败，如果下载失败，请尝试切换下载线路："
                    "\nf0.bin：下载失败，代码 7\nf1.bin：下载失败，代码 7");
    // With 25 failures, f0 to f19 are named and the rest are summed up: 25 − 20 = 5 in "另有 5 个".
    const QString many = QString::fromStdString(ansi_to_utf8(selection_report_text(25, 0, failed(25))));
    EXPECT_TRUE(many.contains("\nf19.bin：")) << many.toStdString();
    EXPECT_FALSE(many.contains("\nf20.bin：")) << "twenty named, not a box as long as the selection";
    EXPECT_TRUE(many.endsWith("\n……另有 5 个")) << many.toStdString();
}

// The engine's codes the user can act on are words in the state column and its tooltip;
// other codes keep their number, and the daemon's codes are aria2's, never these words.
TEST(ProblemTexts, TheEnginesOwnCodesAreWords) {
    // `brief` goes in the state column and `reason` in its tooltip.
    struct Case {
        ProblemKind kind;
        std::int32_t code;
        const char* brief;
        const char* reason;
    };
    const Case cases[] = {
        {ProblemKind::engine_failed, 104, "文件占用中", "此文件正由另一个下载任务下载（代码 104）"},
        {ProblemKind::engine_failed, 105, "文件在变动", "下载期间网盘中的文件一直在变动，请稍后再试（代码 105）"},
        {ProblemKind::engine_failed, 106, "长度不符", "服务器发来的文件长度与它声明的不符，请尝试切换下载线路（代码 106）"},
        {ProblemKind::engine_failed, 7, "失败(7)", "下载失败，代码 7"},
        {ProblemKind::daemon_error, 105, "失败(105)", "aria2 服务下载失败，代码 105"},
    };
    // Checks both texts for each case, including aria2's code 105, which must not take the
    // engine's word for 105.
    for (const Case& c : cases) {
        const TransferProblem problem{c.kind, c.code, {}};
        EXPECT_EQ(ansi_to_utf8(problem_text(problem)), c.brief) << c.code;
        EXPECT_EQ(ansi_to_utf8(problem_reason(problem)), c.reason) << c.code;
    }
}

}  // namespace

// The download dialog, the progress monitor and the task menu with real widgets, the real
// engine and fakedrive.

#include "behaviours/download_dialog.h"
#include "behaviours/task_control.h"
#include "platform/qt/progress_bar_delegate.h"
#include "platform/system/settings.h"
#include "support/program_fixture.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>

#include <fstream>

namespace {

using namespace std::chrono_literals;
using testing_support::ProgramFixture;
using testing_support::qt_wait_for;
using testing_support::TempDir;
using testing_support::read_file;
namespace fs = std::filesystem;


class DownloadFlow : public ProgramFixture {
protected:
    void SetUp() override {
        ProgramFixture::SetUp();
        state_->engine.XL_Init();
        state_->save_folder = utf8_to_ansi(save_.path().string());
    }

    // A dialog for a drive file, as the resolution leaves it.
    DownloadDialog* dialog_for(const std::string& drive_path, const Text& name) {
        state_->download_urls = {drive_->link_for(drive_path, 1), drive_->link_for(drive_path, 2),
                                 drive_->link_for(drive_path, 3)};
        state_->download_name = name;
        state_->download_path = utf8_to_ansi(drive_path);
        return open_download_dialog(*state_, *window_);
    }

    platform::ReportList& list() { return *window_->download_list(); }
    Text status(int row) { return list().cell_text(row, 5); }

    // Ticks until a message appears; returns it.
    testing_support::SeenMessage tick_until_message() {
        const std::size_t before = robot_.messages.size();
        EXPECT_TRUE(qt_wait_for([&] {
            monitor_->on_tick();
            return robot_.messages.size() > before;
        }, 30s));
        return robot_.messages.size() > before ? robot_.messages.back() : testing_support::SeenMessage{};
    }

    TempDir save_;
};

TEST_F(DownloadFlow, FromTheDialogToCompletion) {
    DownloadDialog* dialog = dialog_for("/a.bin", "a.bin");
    EXPECT_EQ(dialog->line_box()->currentText(), "3");
    EXPECT_EQ(dialog->folder_box()->text(), QString::fromStdString(save_.path().string()));
    const std::size_t mark = drive_->request_log().size();
    dialog->line_box()->setCurrentIndex(0);
    dialog->start_button()->click();
    EXPECT_TRUE(qt_wait_for([&] { return window_->findChild<DownloadDialog*>() == nullptr; }, 2s)) << "closed";
    ASSERT_EQ(state_->task_handles.size(), 1u);
    EXPECT_EQ(list().item_count(), 1);
    EXPECT_EQ(list().cell_text(0, 0), "a.bin");
    EXPECT_EQ(status(0), "");
    EXPECT_EQ(window_->tabs()->currentIndex(), 1);
    EXPECT_EQ(window_->poll_timer()->period(), 1000);

    const auto message = tick_until_message();
    EXPECT_EQ(message.title, "下载器提示");
    EXPECT_EQ(message.text, "a.bin 下载完成");
    EXPECT_TRUE(state_->task_handles.empty());
    EXPECT_EQ(list().item_count(), 0);
    EXPECT_EQ(read_file(save_.path() / "a.bin"), read_file(drive_dir_->path() / "a.bin"));
    bool line_one = false;
    for (const auto& r : requests_since(mark)) line_one = line_one || r.find("line=1&") != std::string::npos;
    EXPECT_TRUE(line_one) << "the task was made from the first address";
}

TEST_F(DownloadFlow, FolderIsRememberedCancelChangesNothingBrowseCancelEmpties) {
    const fs::path chosen = save_.path() / "chosen";
    fs::create_directories(chosen);
    DownloadDialog* first = dialog_for("/a.bin", "a.bin");
    robot_.folder_choice = QString::fromStdString(chosen.string());
    first->browse_button()->click();
    EXPECT_EQ(first->folder_box()->text(), QString::fromStdString(chosen.string()));
    first->start_button()->click();
    EXPECT_EQ(state_->save_folder, utf8_to_ansi(chosen.string()));

    DownloadDialog* second = dialog_for("/my files/notes.txt", "notes.txt");
    EXPECT_EQ(second->folder_box()->text(), QString::fromStdString(chosen.string())) << "remembered for the next file";
    robot_.folder_choice.reset();
    second->browse_button()->click();
    EXPECT_EQ(second->folder_box()->text(), "") << "a cancelled chooser empties the box";
    second->folder_box()->setText("/elsewhere");
    second->cancel_button()->click();
    EXPECT_EQ(state_->save_folder, utf8_to_ansi(chosen.string()));
    EXPECT_EQ(state_->task_handles.size(), 1u);
    EXPECT_EQ(list().item_count(), 1);

    // A second start keeps the timer as it is.
    window_->poll_timer()->set_period(700);
    dialog_for("/my files/notes.txt", "notes.txt")->start_button()->click();
    EXPECT_EQ(state_->task_handles.size(), 2u);
    EXPECT_EQ(list().cell_text(1, 0), "notes.txt");
    EXPECT_NE(state_->task_handles[0], state_->task_handles[1]);
    EXPECT_EQ(window_->poll_timer()->period(), 700);
}

TEST_F(DownloadFlow, TheLineChosenLastIsOfferedNextEvenAfterARestart) {
    (void)state_->settings.set(kLineSetting, "");
    DownloadDialog* first = dialog_for("/a.bin", "a.bin");
    EXPECT_EQ(first->line_box()->currentText(), "3") << "the first time: the last line";
    first->line_box()->setCurrentIndex(1);
    first->start_button()->click();
    EXPECT_EQ(dialog_for("/my files/notes.txt", "notes.txt")->line_box()->currentText(), "2");
    make_program();  // a restart reads the settings file again
    EXPECT_EQ(dialog_for("/my files/notes.txt", "notes.txt")->line_box()->currentText(), "2");

    // A file with fewer lines than the one remembered, or a setting that makes no sense: the last line.
    (void)state_->settings.set(kLineSetting, "3");
    state_->download_urls = {drive_->link_for("/a.bin", 1), drive_->link_for("/a.bin", 2)};
    EXPECT_EQ(open_download_dialog(*state_, *window_)->line_box()->currentText(), "2");
    for (const char* nonsense : {"0", "-1", "x", "99999999999"}) {
        (void)state_->settings.set(kLineSetting, nonsense);
        EXPECT_EQ(dialog_for("/a.bin", "a.bin")->line_box()->currentText(), "3") << nonsense;
    }
}

TEST_F(DownloadFlow, AFolderThatCannotBeWrittenIsNamedAndNothingStarts) {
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
        ASSERT_EQ(robot_.messages.size(), 1u) << c.folder;
        EXPECT_TRUE(robot_.messages[0].text.startsWith(c.says)) << robot_.messages[0].text.toStdString();
        EXPECT_TRUE(robot_.messages[0].text.contains(QString::fromStdString(c.folder)));
        EXPECT_TRUE(dialog->isVisible()) << "the dialog stays open for another folder";
        EXPECT_TRUE(state_->task_handles.empty());
        EXPECT_EQ(list().item_count(), 0);
        dialog->close();
    }
    // A folder that is not there yet but can be made is made, and the download starts.
    const fs::path fresh = save_.path() / "新的" / "文件夹";
    robot_.messages.clear();
    DownloadDialog* dialog = dialog_for("/a.bin", "a.bin");
    dialog->folder_box()->setText(QString::fromStdString(fresh.string()));
    dialog->start_button()->click();
    EXPECT_TRUE(robot_.messages.empty());
    EXPECT_TRUE(fs::is_directory(fresh));
    EXPECT_EQ(state_->task_handles.size(), 1u);
    EXPECT_EQ(platform::Settings().get(kSaveFolderSetting), fresh.string()) << "remembered for the next run";
}

TEST_F(DownloadFlow, ProgressShowsAsABarWithItsTextUncut) {
    list().insert_item(0, "a.bin");
    list().set_cell_text(0, 4, "100.00%");
    EXPECT_EQ(list().cell_text(0, 4), "100.00%") << "the cell keeps its text";
    EXPECT_NE(dynamic_cast<platform::ProgressBarDelegate*>(list().itemDelegateForColumn(4)), nullptr);
    EXPECT_GE(list().columnWidth(4), list().fontMetrics().horizontalAdvance("100.00%") + 8);
    int total = 0;
    for (int c = 0; c < list().columnCount(); ++c) total += list().columnWidth(c);
    EXPECT_LE(total, list().width()) << "the columns still fit the list";
}

TEST_F(DownloadFlow, PauseContinueAndDeleteFromTheMenu) {
    start_drive(64 * 1024);  // slow enough to watch
    dialog_for("/big.bin", "big.bin")->start_button()->click();
    ASSERT_TRUE(qt_wait_for([&] {
        monitor_->on_tick();
        return status(0) == "\xCF\xC2\xD4\xD8\xD6\xD0" && list().cell_text(0, 2) != "0.00MB";  // 下载中
    }, 20s));
    list().setCurrentItem(list().topLevelItem(0));
    window_->pause_action()->trigger();
    EXPECT_EQ(status(0), utf8_to_ansi("暂停中"));
    const Text total = list().cell_text(0, 1);
    monitor_->on_tick();
    EXPECT_EQ(status(0), utf8_to_ansi("暂停中")) << "a refresh keeps the paused status";
    EXPECT_EQ(list().cell_text(0, 1), total);
    EXPECT_EQ(list().cell_text(0, 1), "3.00MB");

    window_->resume_action()->trigger();
    EXPECT_EQ(status(0), utf8_to_ansi("下载中")) << "at once, before the next tick";

    window_->delete_action()->trigger();
    EXPECT_EQ(list().item_count(), 1) << "delete leaves the row until the next tick";
    const auto message = tick_until_message();
    EXPECT_EQ(message.text, "big.bin 已取消下载或下载失败，如果下载失败，请尝试切换下载线路,代码：31");
    EXPECT_EQ(list().item_count(), 0);
    EXPECT_TRUE(state_->task_handles.empty());
    EXPECT_TRUE(qt_wait_for([&] { return fs::is_empty(save_.path()); }, 5s)) << "the partial file is gone";

    // No selection: no menu and no call.
    list().clearSelection();
    show_task_menu(*state_, *window_);
    EXPECT_FALSE(window_->task_menu()->isVisible());
    pause_task(*state_, *window_);
    start_drive(0);
}

TEST_F(DownloadFlow, AFailingLinkReportsItsCode) {
    drive_->faults().refuse_links = true;
    dialog_for("/a.bin", "a.bin")->start_button()->click();
    const auto message = tick_until_message();
    drive_->faults().refuse_links = false;
    EXPECT_EQ(message.text, "a.bin 已取消下载或下载失败，如果下载失败，请尝试切换下载线路,代码：22");
    EXPECT_EQ(list().item_count(), 0);
}

TEST_F(DownloadFlow, AFinishedMiddleRowEndsTheTick) {
    // The test ticks by itself: a timer tick during a slow wait would end the middle row early.
    QObject::disconnect(window_->poll_timer(), &platform::PollTimer::tick, nullptr, nullptr);
    start_drive(32 * 1024);
    dialog_for("/big.bin", "one.bin")->start_button()->click();
    dialog_for("/my files/notes.txt", "two.txt")->start_button()->click();
    dialog_for("/big.bin", "three.bin")->start_button()->click();
    ASSERT_EQ(state_->task_handles.size(), 3u);
    // Let the small one finish, and the first one learn its size, before the first tick.
    auto engine_says = [&](std::size_t row, auto&& holds) {
        return state_->engine.XL_QueryTaskInfoEx(state_->task_handles[row], state_->task_info.address()) &&
               holds(state_->task_info);
    };
    ASSERT_TRUE(qt_wait_for([&] {
        return engine_says(1, [](const TaskInfo& i) { return i.stat() == 4; }) &&
               engine_says(0, [](const TaskInfo& i) { return i.nTotalSize() > 0; });
    }, 20s));
    monitor_->on_tick();
    ASSERT_FALSE(robot_.messages.empty());
    EXPECT_EQ(robot_.messages.back().text, "two.txt 下载完成");
    ASSERT_EQ(list().item_count(), 2);
    EXPECT_EQ(list().cell_text(0, 1), "3.00MB") << "the first row was refreshed";
    EXPECT_EQ(list().cell_text(1, 0), "three.bin");
    EXPECT_EQ(list().cell_text(1, 1), "") << "the third was not, in that tick";
    ASSERT_TRUE(qt_wait_for([&] { return engine_says(1, [](const TaskInfo& i) { return i.nTotalSize() > 0; }); }, 20s));
    monitor_->on_tick();
    EXPECT_EQ(list().cell_text(1, 1), "3.00MB") << "it is in the next, as row 1";
    for (int row = 1; row >= 0; --row) {
        list().setCurrentItem(list().topLevelItem(row));
        delete_task(*state_, *window_);
    }
    tick_until_message();
    tick_until_message();
    start_drive(0);
}

TEST_F(DownloadFlow, AMissingEngineIsReportedInsteadOfARow) {
    AppState without_engine("/nonexistent/libxldl.so");
    without_engine.download_urls = {drive_->link_for("/a.bin")};
    without_engine.download_name = "a.bin";
    DownloadDialog* dialog = open_download_dialog(without_engine, *window_);
    dialog->start_button()->click();
    ASSERT_EQ(robot_.messages.size(), 1u);
    EXPECT_EQ(robot_.messages[0].title, "信息：");
    EXPECT_TRUE(robot_.messages[0].text.contains("/nonexistent/libxldl.so")) << robot_.messages[0].text.toStdString();
    EXPECT_TRUE(without_engine.task_handles.empty());
    EXPECT_EQ(list().item_count(), 0);
    dialog->close();
}

TEST_F(DownloadFlow, ATickWithoutHandlesChangesNothing) {
    list().insert_item(0, "orphan");
    monitor_->on_tick();
    EXPECT_EQ(list().item_count(), 1);
    EXPECT_EQ(list().cell_text(0, 1), "");
    EXPECT_TRUE(robot_.messages.empty());
}

}  // namespace

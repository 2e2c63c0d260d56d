// Downloads as a list that outlives the program, a queue, and whole folders at once, with
// real widgets, the real engine and fakedrive.

#include "app/start_up.h"
#include "behaviours/download_dialog.h"
#include "behaviours/folder_listing.h"
#include "behaviours/task_control.h"
#include "support/program_fixture.h"
#include "transfers/download_list_file.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

using namespace std::chrono_literals;
using testing_support::ProgramFixture;
using testing_support::qt_wait_for;
using testing_support::read_file;
using testing_support::TempDir;
namespace fs = std::filesystem;

class TransferQueue : public ProgramFixture {
protected:
    void SetUp() override {
        // A data folder of this test's own: the list file starts empty.
        setenv("XDG_DATA_HOME", data_.path().c_str(), 1);
        ProgramFixture::SetUp();
        sign_in_directly();
        state_->engine.XL_Init();
    }

    platform::ReportList& list() { return *window_->download_list(); }
    Text status(int row) { return list().cell_text(row, 5); }
    int finished() const {
        return static_cast<int>(std::count_if(robot_.messages.begin(), robot_.messages.end(),
                                              [](const auto& m) { return m.text.endsWith(" 下载完成"); }));
    }
    int running() const {
        return static_cast<int>(std::count(state_->task_queue.begin(), state_->task_queue.end(), QueueState::running));
    }
    // Ticks the monitor until `done` holds, checking `each` after every tick.
    bool tick_until(const std::function<bool()>& done, const std::function<void()>& each = {}) {
        return qt_wait_for([&] {
            monitor_->on_tick();
            if (each) each();
            return done();
        }, 60s);
    }
    bool select(const Text& caption) {
        for (int r = 0; r < window_->file_list()->item_count(); ++r) {
            if (window_->file_list()->cell_text(r, 0) != caption) continue;
            window_->file_list()->topLevelItem(r)->setSelected(true);
            return true;
        }
        return false;
    }
    std::vector<DownloadRecord> records_on_disk() { return load_download_list(data_.path() / "tarrow" / "downloads.list").records; }

    TempDir data_;
    TempDir save_;
};

TEST_F(TransferQueue, ASelectionOfFilesAndFoldersDownloadsIntoTheSameTree) {
    ASSERT_GT(list_and_wait(), 0);
    ASSERT_TRUE(select(gbk("文档")));
    ASSERT_TRUE(select("a.bin"));
    window_->download_action()->trigger();
    ASSERT_TRUE(settle());
    auto* dialog = window_->findChild<DownloadDialog*>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->name_label()->text(), "名称：3 个文件");
    EXPECT_EQ(dialog->line_box()->count(), 3);
    const fs::path out = save_.path() / "out";
    dialog->folder_box()->setText(QString::fromStdString(out.string()));
    dialog->line_box()->setCurrentIndex(1);
    dialog->start_button()->click();
    ASSERT_EQ(list().item_count(), 3);
    EXPECT_EQ(records_on_disk().size(), 3u);
    for (const DownloadRecord& r : records_on_disk()) EXPECT_EQ(r.line, 2);
    // One box for the whole selection, once its last file has ended.
    const QString report = "所选的 3 个文件已全部下载完成";
    ASSERT_TRUE(tick_until([&] { return !robot_.messages.empty() && robot_.messages.back().text == report; }))
        << robot_.messages.size();
    EXPECT_EQ(robot_.messages.size(), 1u);
    const fs::path drive = drive_dir_->path();
    for (const char* file : {"a.bin", "文档/说明.txt", "文档/子目录/深.txt"}) {
        EXPECT_EQ(read_file(out / file), read_file(drive / file)) << file;
        EXPECT_FALSE(read_file(out / file).empty()) << file;
    }
    EXPECT_TRUE(records_on_disk().empty()) << "finished downloads leave the list file";

    // An empty folder alone holds nothing to download: said so, no dialog.
    window_->file_list()->clearSelection();
    ASSERT_TRUE(select(gbk("空文件夹")));
    const std::size_t seen = robot_.messages.size();
    window_->download_action()->trigger();
    EXPECT_EQ(wait_message(seen).text, "所选内容中没有可以下载的文件。");
}

TEST_F(TransferQueue, FiveStartedFilesRunThreeAtATime) {
    start_drive(1 << 20);
    sign_in_directly();
    EXPECT_EQ(state_->max_downloads, 3);
    for (int k = 1; k <= 5; ++k) {
        state_->download_urls = {drive_->link_for("/big.bin", 1)};
        state_->download_name = "big" + std::to_string(k) + ".bin";
        state_->download_path = "/big.bin";
        DownloadDialog* dialog = open_download_dialog(*state_, *window_);
        dialog->folder_box()->setText(QString::fromStdString(save_.path().string()));
        dialog->start_button()->click();
    }
    ASSERT_EQ(list().item_count(), 5);
    EXPECT_EQ(running(), 3);
    for (int row : {3, 4}) {
        EXPECT_EQ(status(row), utf8_to_ansi("等待中"));
        EXPECT_EQ(state_->task_handles[static_cast<std::size_t>(row)], 0);
    }
    int most = 0;
    ASSERT_TRUE(tick_until([&] { return finished() == 5; }, [&] { most = std::max(most, running()); }));
    EXPECT_EQ(most, 3);
    for (int k = 1; k <= 5; ++k) {
        EXPECT_EQ(read_file(save_.path() / ("big" + std::to_string(k) + ".bin")), read_file(drive_dir_->path() / "big.bin"));
    }
    start_drive(0);
}

TEST_F(TransferQueue, TheListComesBackAfterSignInAndAVanishedFileIsSaidSo) {
    const Text folder = utf8_to_ansi(save_.path().string());
    fakedrive::write_pattern_file(drive_dir_->path() / "gone.bin", 5000, 9);
    ASSERT_TRUE(save_download_list(data_.path() / "tarrow" / "downloads.list",
                                   {{"/a.bin", "a.bin", folder, 1, false},
                                    {"/my files/notes.txt", "notes.txt", folder, 2, true},
                                    {"/gone.bin", "gone.bin", folder, 1, false}}));
    fs::remove(drive_dir_->path() / "gone.bin");
    make_program();  // a new start: the list file is read after the sign-in
    sign_in_directly();
    after_sign_in(*state_, *window_);
    ASSERT_TRUE(qt_wait_for([&] { return !robot_.messages.empty(); }, 10s));
    EXPECT_EQ(robot_.messages[0].text, "gone.bin 无法继续下载：网盘中已没有这个文件（/gone.bin），已从下载列表中移除。");
    ASSERT_EQ(list().item_count(), 2);
    EXPECT_EQ(list().cell_text(1, 0), "notes.txt");
    EXPECT_EQ(status(1), utf8_to_ansi("暂停中"));
    EXPECT_EQ(state_->task_handles[1], 0) << "a paused download is not started";
    EXPECT_EQ(window_->poll_timer()->period(), 1000);
    ASSERT_TRUE(tick_until([&] { return finished() == 1; }));
    EXPECT_EQ(read_file(save_.path() / "a.bin"), read_file(drive_dir_->path() / "a.bin"));
    ASSERT_EQ(records_on_disk().size(), 1u);
    EXPECT_TRUE(records_on_disk()[0].paused);

    // Continued, it asks for fresh addresses on its own line and finishes.
    const std::size_t mark = drive_->request_log().size();
    list().setCurrentItem(list().topLevelItem(0));
    window_->resume_action()->trigger();
    ASSERT_TRUE(tick_until([&] { return finished() == 2; }));
    EXPECT_EQ(read_file(save_.path() / "notes.txt"), read_file(drive_dir_->path() / "my files" / "notes.txt"));
    bool line_two = false;
    for (const auto& r : requests_since(mark)) line_two = line_two || r.find("line=2&") != std::string::npos;
    EXPECT_TRUE(line_two);
    EXPECT_TRUE(records_on_disk().empty());
}

TEST_F(TransferQueue, ADamagedListKeepsItsGoodRecordsAndIsKeptAside) {
    const fs::path file = data_.path() / "tarrow" / "downloads.list";
    fs::create_directories(file.parent_path());
    const std::string good = format_download_list({{"/my files/notes.txt", "notes.txt", "/tmp/x", 1, true}});
    std::ofstream(file) << good << "run\tgarbage\n";
    make_program();
    sign_in_directly();
    after_sign_in(*state_, *window_);
    ASSERT_EQ(list().item_count(), 1);
    ASSERT_FALSE(robot_.messages.empty());
    EXPECT_TRUE(robot_.messages[0].text.startsWith("下载列表中有 1 行无法读取")) << robot_.messages[0].text.toStdString();
    EXPECT_EQ(read_file(file.string() + ".bad"), good + "run\tgarbage\n");
}

}  // namespace

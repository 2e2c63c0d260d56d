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

// Every test here goes through the service, so selections and addresses come from the drive the
// same way the window gets them.
class TransferQueue : public ProgramFixture {
protected:
    void SetUp() override {
        ProgramFixture::SetUp();
        use_service();
    }

    // Counts per-file completion boxes only. The selection's "全部下载完成" has no space before 下载完成, so
    // the leading space leaves it out.
    int finished() const {
        return static_cast<int>(std::count_if(robot_.messages.begin(), robot_.messages.end(),
                                              [](const auto& m) { return m.text.endsWith(" 下载完成"); }));
    }
    // Rows showing "下载中" at this moment. It is sampled while waiting to find the highest number
    // running at once.
    int running() {
        int n = 0;
        for (int r = 0; r < list().item_count(); ++r) n += status(r) == utf8_to_ansi("下载中");
        return n;
    }
    // Lets the window run until `done` holds, checking `each` on the way.
    bool run_until(const std::function<bool()>& done, const std::function<void()>& each = {}) {
        return qt_wait_for([&] {
            if (each) each();
            return done();
        }, 60s);
    }
    // Adds the first row whose caption matches exactly to the selection, without clearing the rows
    // already selected. It returns false if no row matches.
    bool select(const Text& caption) {
        for (int r = 0; r < window_->file_list()->item_count(); ++r) {
            if (window_->file_list()->cell_text(r, 0) != caption) continue;
            window_->file_list()->topLevelItem(r)->setSelected(true);
            return true;
        }
        return false;
    }

    TempDir save_;
};

TEST_F(TransferQueue, ASelectionOfFilesAndFoldersDownloadsIntoTheSameTreeAndSaysSoOnce) {
    ASSERT_GT(list_and_wait(), 0);
    // The folder's caption is written through gbk, the way the file list shows it.
    ASSERT_TRUE(select(gbk("文档")));
    ASSERT_TRUE(select("a.bin"));
    window_->download_action()->trigger();
    ASSERT_TRUE(settle());
    auto* dialog = window_->findChild<DownloadDialog*>();
    ASSERT_NE(dialog, nullptr);
    // 文档 holds two files at two depths, and a.bin makes three.
    EXPECT_EQ(dialog->name_label()->text(), "名称：3 个文件");
    EXPECT_EQ(dialog->line_box()->count(), 4) << "the three lines and 全部线路";
    const fs::path out = save_.path() / "out";
    dialog->folder_box()->setText(QString::fromStdString(out.string()));
    // Index 1 is line "2". The scan below expects at least three requests on it, one per file.
    dialog->line_box()->setCurrentIndex(1);
    const std::size_t mark = drive_->request_log().size();
    dialog->start_button()->click();
    // One box for the whole selection, once its last file has ended.
    ASSERT_TRUE(run_until([&] { return !robot_.messages.empty(); }));
    EXPECT_EQ(robot_.messages[0].text, "所选的 3 个文件已全部下载完成");
    // A short extra wait to catch a late per-file box.
    qt_wait_for([] { return false; }, 300ms);
    EXPECT_EQ(robot_.messages.size(), 1u) << "no box per file";
    const fs::path drive = drive_dir_->path();
    // Files under 文档 keep their subfolders inside `out`.
    for (const char* file : {"a.bin", "文档/说明.txt", "文档/子目录/深.txt"}) {
        EXPECT_EQ(read_file(out / file), read_file(drive / file)) << file;
        EXPECT_FALSE(read_file(out / file).empty()) << file;
    }
    int line_two = 0;
    for (const auto& r : requests_since(mark)) line_two += r.find("line=2&") != std::string::npos;
    EXPECT_GE(line_two, 3) << "every file on the line chosen";
    EXPECT_TRUE(records_on_disk().empty()) << "finished downloads leave the list file";

    // An empty folder alone holds nothing to download: said so, no dialog.
    window_->file_list()->clearSelection();
    // A folder with no files makes a selection with nothing to download, so a message appears
    // instead of a dialog.
    ASSERT_TRUE(select(gbk("空文件夹")));
    const std::size_t seen = robot_.messages.size();
    window_->download_action()->trigger();
    EXPECT_EQ(wait_message(seen).text, "所选内容中没有可以下载的文件。");
}

TEST_F(TransferQueue, ASelectionWithAFailureListsItInItsOneBox) {
    // Every file fails with code 22 until links are allowed again.
    drive_->faults().refuse_links = true;
    ASSERT_GT(list_and_wait(), 0);
    ASSERT_TRUE(select("my files"));
    ASSERT_TRUE(select("a.bin"));
    window_->download_action()->trigger();
    ASSERT_TRUE(settle());
    auto* dialog = window_->findChild<DownloadDialog*>();
    ASSERT_NE(dialog, nullptr);
    dialog->folder_box()->setText(QString::fromStdString(save_.path().string()));
    dialog->start_button()->click();
    const auto box = wait_message(0);
    drive_->faults().refuse_links = false;
    EXPECT_EQ(box.title, "下载器提示");
    // The one box counts both failures and lists each file by name.
    EXPECT_TRUE(box.text.startsWith("所选的 2 个文件已下载结束：0 个下载完成，2 个已取消下载或下载失败")) << box.text.toStdString();
    EXPECT_TRUE(box.text.contains("\na.bin：下载失败，代码 22")) << box.text.toStdString();
    EXPECT_TRUE(box.text.contains("\nnotes.txt：")) << box.text.toStdString();
    EXPECT_EQ(list().item_count(), 2) << "both stay, to be continued or deleted";
}

TEST_F(TransferQueue, FiveStartedFilesRunThreeAtATime) {
    fs::create_directories(drive_dir_->path() / "five");
    for (int k = 1; k <= 5; ++k) {
        // Five files of 3 MiB each, filled with patterns 21 to 25.
        fakedrive::write_pattern_file(drive_dir_->path() / "five" / ("big" + std::to_string(k) + ".bin"), 3u << 20, 20 + k);
    }
    start_drive(1 << 20);
    // Called again because start_drive above came after SetUp's call.
    use_service();
    EXPECT_EQ(state_->max_downloads, 3);
    for (int k = 1; k <= 5; ++k) {
        const std::string path = "/five/big" + std::to_string(k) + ".bin";
        state_->download_urls = {drive_->link_for(path, 1)};
        state_->download_name = "big" + std::to_string(k) + ".bin";
        state_->download_path = path;
        DownloadDialog* dialog = open_download_dialog(*state_, *window_);
        dialog->folder_box()->setText(QString::fromStdString(save_.path().string()));
        dialog->start_button()->click();
    }
    ASSERT_TRUE(wait_rows(5));
    int most = 0;
    ASSERT_TRUE(run_until([&] { return finished() == 5; }, [&] { most = std::max(most, running()); }));
    // Equal to 3 means both that three ran at once and that no more ever did.
    EXPECT_EQ(most, 3) << "a row counted as running runs, and no more than the queue allows";
    for (int k = 1; k <= 5; ++k) {
        const std::string name = "big" + std::to_string(k) + ".bin";
        EXPECT_EQ(read_file(save_.path() / name), read_file(drive_dir_->path() / "five" / name));
    }
    start_drive(0);
}

TEST_F(TransferQueue, TheListComesBackAfterSignInAndAVanishedFileIsSaidSo) {
    // No program may read the list before the new start below, so the records written here are the
    // ones it restores.
    program_ = Program();  // no program reads the list before the new start
    const Text folder = utf8_to_ansi(save_.path().string());
    fs::create_directories(list_file().parent_path());
    ASSERT_TRUE(save_download_list(list_file(), {{"/a.bin", "a.bin", folder, 1, false},
                                                 {"/my files/notes.txt", "notes.txt", folder, 2, true},
                                                 {"/gone.bin", "gone.bin", folder, 1, false}}));
    make_program();  // a new start: the list file is read after the sign-in
    sign_in_directly();
    after_sign_in(*state_, *window_);
    ASSERT_TRUE(run_until([&] { return robot_.messages.size() >= 2; }));
    std::vector<QString> said;
    for (const auto& m : robot_.messages) said.push_back(m.text);
    // The two boxes can come in either order, so they are sorted before comparing.
    std::sort(said.begin(), said.end());
    EXPECT_EQ(said[0], "a.bin 下载完成");
    EXPECT_TRUE(said[1].startsWith("gone.bin 无法下载：网盘中已没有此文件")) << said[1].toStdString();
    EXPECT_EQ(read_file(save_.path() / "a.bin"), read_file(drive_dir_->path() / "a.bin"));
    ASSERT_TRUE(wait_rows(2)) << "the vanished one stays, to be deleted";
    const int notes = row_of("notes.txt");
    ASSERT_GE(notes, 0);
    EXPECT_EQ(status(notes), utf8_to_ansi("暂停中")) << "a paused download is not started";
    EXPECT_EQ(window_->poll_timer()->period(), 1000);

    // Continued, it asks for fresh addresses on its own line and finishes.
    const std::size_t mark = drive_->request_log().size();
    list().setCurrentItem(list().topLevelItem(notes));
    window_->resume_action()->trigger();
    ASSERT_TRUE(run_until([&] { return finished() == 2; }));
    EXPECT_EQ(read_file(save_.path() / "notes.txt"), read_file(drive_dir_->path() / "my files" / "notes.txt"));
    bool line_two = false;
    for (const auto& r : requests_since(mark)) line_two = line_two || r.find("line=2&") != std::string::npos;
    EXPECT_TRUE(line_two);
    // Finished records are removed; only the vanished file's record is left.
    ASSERT_EQ(records_on_disk().size(), 1u);
    EXPECT_EQ(records_on_disk()[0].name, "gone.bin");
}

TEST_F(TransferQueue, ADamagedListKeepsItsGoodRecordsAndSaysSo) {
    program_ = Program();  // no program reads the list before the new start
    fs::create_directories(list_file().parent_path());
    const std::string good = format_download_list({{"/my files/notes.txt", "notes.txt", "/tmp/x", 1, true}});
    // A valid record followed by a line the list format cannot read.
    std::ofstream(list_file()) << good << "run\tgarbage\n";
    make_program();
    sign_in_directly();
    after_sign_in(*state_, *window_);
    ASSERT_TRUE(wait_rows(1));
    const auto said = wait_message(0);
    // The good record is restored as a row, and the message counts the 1 line that could not be
    // read.
    EXPECT_TRUE(said.text.startsWith("下载列表中有 1 行无法读取")) << said.text.toStdString();
}

}  // namespace

// Downloads handed to a real aria2 daemon on loopback (aria2c --enable-rpc) through the
// same dialog, list, monitor and task menu as local ones, fetching from fakedrive.

#include "app/start_up.h"
#include "behaviours/download_dialog.h"
#include "behaviours/download_settings.h"
#include "behaviours/folder_listing.h"
#include "behaviours/task_control.h"
#include "remote/aria2_client.h"
#include "remote/aria2_daemon.h"
#include "support/program_fixture.h"
#include "transfers/download_list_file.h"

#include <sys/stat.h>

#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QPushButton>
#include <QRadioButton>

namespace {

using namespace std::chrono_literals;
using remote_testing::Aria2Daemon;
using testing_support::ProgramFixture;
using testing_support::qt_wait_for;
using testing_support::read_file;
using testing_support::TempDir;
namespace fs = std::filesystem;

constexpr const char* kSecret = "tarrow-daemon-secret";

class DaemonDownloads : public ProgramFixture {
protected:
    void SetUp() override {
        setenv("XDG_DATA_HOME", data_.path().c_str(), 1);
        ASSERT_TRUE(daemon_.start([](const std::string& address) {
            return remote::Aria2Client(address, kSecret, 1s).version().ok();
        })) << "aria2c did not start";
        ProgramFixture::SetUp();
        sign_in_directly();
        state_->engine.XL_Init();
        state_->save_folder = utf8_to_ansi(local_.path().string());
        state_->daemon = {daemon_.address(), kSecret, {}};
        ASSERT_TRUE(remote::save_daemon_settings(state_->settings, state_->daemon));
        ASSERT_TRUE(remote::save_download_target(state_->settings, remote::DownloadTarget::ThisMachine));
    }
    void TearDown() override { start_drive(0); }

    DownloadDialog* dialog_for(const std::string& drive_path, const Text& name) {
        state_->download_urls = {drive_->link_for(drive_path, 1)};
        state_->download_name = name;
        state_->download_path = utf8_to_ansi(drive_path);
        return open_download_dialog(*state_, *window_);
    }
    // Hands `drive_path` to the daemon, into `folder` on its machine, through the dialog.
    void start_on_daemon(const std::string& drive_path, const Text& name, const fs::path& folder) {
        DownloadDialog* dialog = dialog_for(drive_path, name);
        dialog->daemon_choice()->click();
        dialog->folder_box()->setText(QString::fromStdString(folder.string()));
        dialog->start_button()->click();
    }

    platform::ReportList& list() { return *window_->download_list(); }
    Text status(int row) { return list().cell_text(row, 5); }
    std::vector<DownloadRecord> records_on_disk() { return load_download_list(data_.path() / "tarrow" / "downloads.list").records; }
    remote::Aria2Client client() { return remote::Aria2Client(daemon_.address(), kSecret); }
    bool tick_until(const std::function<bool()>& done) {
        return qt_wait_for([&] {
            monitor_->on_tick();
            return done();
        }, 30s);
    }
    testing_support::SeenMessage tick_until_message() {
        const std::size_t before = robot_.messages.size();
        EXPECT_TRUE(tick_until([&] { return robot_.messages.size() > before; }));
        return robot_.messages.size() > before ? robot_.messages.back() : testing_support::SeenMessage{};
    }
    bool downloading(int row) { return status(row) == utf8_to_ansi("下载中") && list().cell_text(row, 2) != "0.00MB"; }

    // The settings dialog on show (a closed one may still wait for its deletion).
    DownloadSettingsDialog* open_settings_dialog() {
        for (auto* d : window_->findChildren<DownloadSettingsDialog*>()) {
            if (d->isVisible()) return d;
        }
        return nullptr;
    }

    TempDir data_;
    TempDir local_;
    Aria2Daemon daemon_{kSecret};
};

TEST_F(DaemonDownloads, AFileLandsInTheDaemonsFolderWhileTheListShowsItsProgress) {
    start_drive(1 << 20);  // about three seconds: the progress can be watched
    sign_in_directly();
    DownloadDialog* dialog = dialog_for("/big.bin", "big.bin");
    EXPECT_TRUE(dialog->local_choice()->isChecked());
    EXPECT_TRUE(dialog->browse_button()->isEnabled());
    dialog->daemon_choice()->click();
    EXPECT_FALSE(dialog->browse_button()->isEnabled()) << "no chooser for another machine's folders";
    EXPECT_EQ(dialog->folder_box()->text(), "") << "the daemon's folder is not this machine's";
    const fs::path there = daemon_.folder() / "电影";
    dialog->folder_box()->setText(QString::fromStdString(there.string()));
    dialog->start_button()->click();

    ASSERT_EQ(list().item_count(), 1);
    const std::vector<DownloadRecord> kept = records_on_disk();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].backend, DownloadBackend::daemon);
    EXPECT_EQ(kept[0].gid.size(), 16u);
    EXPECT_EQ(kept[0].folder, utf8_to_ansi(there.string()));
    ASSERT_TRUE(tick_until([&] { return downloading(0) || !robot_.messages.empty(); }));
    EXPECT_EQ(list().cell_text(0, 1), "3.00MB");
    EXPECT_NE(list().cell_text(0, 4), "0.00%");
    const auto message = tick_until_message();
    EXPECT_EQ(message.text, "big.bin 下载完成");
    EXPECT_EQ(read_file(there / "big.bin"), read_file(drive_dir_->path() / "big.bin"));
    EXPECT_TRUE(fs::is_empty(local_.path())) << "nothing on this machine";
    EXPECT_TRUE(records_on_disk().empty());
    EXPECT_EQ(list().item_count(), 0);

    // The choice and the daemon's folder are remembered; each choice keeps its own folder.
    EXPECT_EQ(remote::load_download_target(state_->settings), remote::DownloadTarget::Daemon);
    dialog = dialog_for("/a.bin", "a.bin");
    EXPECT_TRUE(dialog->daemon_choice()->isChecked());
    EXPECT_EQ(dialog->folder_box()->text().toStdString(), there.string());
    dialog->local_choice()->click();
    EXPECT_EQ(dialog->folder_box()->text().toStdString(), local_.path().string());
    EXPECT_TRUE(dialog->browse_button()->isEnabled());
    dialog->close();

    // Without an address the daemon is not offered.
    state_->daemon.address.clear();
    dialog = dialog_for("/a.bin", "a.bin");
    EXPECT_FALSE(dialog->daemon_choice()->isEnabled());
    EXPECT_TRUE(dialog->local_choice()->isChecked());
    dialog->close();
}

TEST_F(DaemonDownloads, AWholeFolderGoesIntoTheSameTreeOnTheDaemon) {
    Text root;
    list_folder(*state_, *window_, root);
    auto select = [&](const Text& caption) {
        window_->file_list()->clearSelection();
        for (int r = 0; r < window_->file_list()->item_count(); ++r) {
            if (window_->file_list()->cell_text(r, 0) == caption) window_->file_list()->topLevelItem(r)->setSelected(true);
        }
    };
    select(gbk("文档"));
    window_->download_action()->trigger();
    auto* dialog = window_->findChild<DownloadDialog*>();
    ASSERT_NE(dialog, nullptr);
    dialog->daemon_choice()->click();
    dialog->folder_box()->setText("");
    dialog->start_button()->click();
    ASSERT_FALSE(robot_.messages.empty());
    EXPECT_EQ(robot_.messages.back().text, "下载文件夹到 aria2 服务时，请填写它所在机器上的保存路径。");
    EXPECT_EQ(list().item_count(), 0);

    const fs::path tree = daemon_.folder() / "tree";
    dialog->folder_box()->setText(QString::fromStdString(tree.string() + "/"));
    dialog->start_button()->click();
    ASSERT_EQ(list().item_count(), 2);
    ASSERT_TRUE(tick_until([&] { return list().item_count() == 0; }));
    for (const char* file : {"文档/说明.txt", "文档/子目录/深.txt"}) {
        EXPECT_EQ(read_file(tree / file), read_file(drive_dir_->path() / file)) << file;
        EXPECT_FALSE(read_file(tree / file).empty()) << file;
    }
}

TEST_F(DaemonDownloads, PauseContinueAndDeleteActOnTheDaemonsTask) {
    start_drive(64 * 1024);
    sign_in_directly();
    start_on_daemon("/big.bin", "big.bin", daemon_.folder());
    ASSERT_TRUE(tick_until([&] { return downloading(0); }));
    const std::string gid = records_on_disk().at(0).gid;
    auto on_daemon = [&] {
        auto s = client().status(gid);
        return s ? s.value().stat : -1;
    };
    list().setCurrentItem(list().topLevelItem(0));
    window_->pause_action()->trigger();
    EXPECT_EQ(status(0), utf8_to_ansi("暂停中"));
    EXPECT_EQ(on_daemon(), remote::kStatPaused);
    EXPECT_TRUE(records_on_disk().at(0).paused);
    monitor_->on_tick();
    EXPECT_EQ(status(0), utf8_to_ansi("暂停中")) << "a refresh keeps the paused status";

    window_->resume_action()->trigger();
    EXPECT_EQ(status(0), utf8_to_ansi("下载中"));
    EXPECT_NE(on_daemon(), remote::kStatPaused);
    EXPECT_EQ(records_on_disk().at(0).gid, gid) << "the same task continues";

    window_->delete_action()->trigger();
    ASSERT_FALSE(robot_.messages.empty());
    EXPECT_EQ(robot_.messages.back().text, "big.bin 已取消下载或下载失败，如果下载失败，请尝试切换下载线路,代码：31");
    EXPECT_EQ(list().item_count(), 0);
    EXPECT_TRUE(records_on_disk().empty());
    auto gone = client().status(gid);
    ASSERT_FALSE(gone.ok());
    EXPECT_EQ(gone.error().kind, remote::RpcErrorKind::UnknownTask);
}

TEST_F(DaemonDownloads, ARestartFindsTheTaskOnTheDaemonByItsId) {
    start_drive(512 * 1024);
    sign_in_directly();
    start_on_daemon("/big.bin", "big.bin", daemon_.folder());
    ASSERT_TRUE(tick_until([&] { return downloading(0); }));
    const std::string gid = records_on_disk().at(0).gid;
    const std::size_t links = drive_->request_log().size();

    make_program();  // a new start: the list file is read after the sign-in
    sign_in_directly();
    after_sign_in(*state_, *window_);
    ASSERT_EQ(list().item_count(), 1);
    EXPECT_EQ(state_->task_queue.at(0), QueueState::running);
    EXPECT_EQ(records_on_disk().at(0).gid, gid) << "found again, not handed over a second time";
    const auto message = tick_until_message();
    EXPECT_EQ(message.text, "big.bin 下载完成");
    EXPECT_EQ(read_file(daemon_.folder() / "big.bin"), read_file(drive_dir_->path() / "big.bin"));
    for (const std::string& request : requests_since(links)) {
        EXPECT_EQ(request.find("locatedownload"), std::string::npos) << "no new address was needed: " << request;
    }
}

TEST_F(DaemonDownloads, AWrongSecretARefusedLinkAndAStoppedDaemonSayWhy) {
    state_->daemon.secret = "not-the-secret";
    start_on_daemon("/a.bin", "a.bin", daemon_.folder());
    ASSERT_FALSE(robot_.messages.empty());
    EXPECT_TRUE(robot_.messages.back().text.contains("Unauthorized")) << robot_.messages.back().text.toStdString();
    EXPECT_FALSE(robot_.messages.back().text.contains("not-the-secret"));
    EXPECT_EQ(status(0), utf8_to_ansi("暂停中"));
    EXPECT_TRUE(records_on_disk().at(0).paused);

    // The right secret: "继续" hands it over.
    state_->daemon.secret = kSecret;
    list().setCurrentItem(list().topLevelItem(0));
    window_->resume_action()->trigger();
    EXPECT_EQ(tick_until_message().text, "a.bin 下载完成");

    // A link the file's server refuses fails with aria2's code.
    drive_->faults().refuse_links = true;
    start_on_daemon("/a.bin", "a.bin", daemon_.folder() / "refused");
    EXPECT_EQ(tick_until_message().text, "a.bin 已取消下载或下载失败，如果下载失败，请尝试切换下载线路,代码：22");
    drive_->faults().refuse_links = false;

    // A daemon that stops under a running download: said once in its row, no message box.
    start_drive(32 * 1024);
    sign_in_directly();
    start_on_daemon("/big.bin", "big.bin", daemon_.folder());
    ASSERT_TRUE(tick_until([&] { return downloading(0); }));
    daemon_.stop();
    const std::size_t before = robot_.messages.size();
    monitor_->on_tick();
    monitor_->on_tick();
    EXPECT_EQ(status(0), utf8_to_ansi("无法连接"));
    EXPECT_EQ(robot_.messages.size(), before);

    // Handing a new download to the stopped daemon says why.
    start_on_daemon("/a.bin", "a.bin", daemon_.folder());
    ASSERT_EQ(robot_.messages.size(), before + 1);
    EXPECT_TRUE(robot_.messages.back().text.contains("无法连接 aria2 服务")) << robot_.messages.back().text.toStdString();
    EXPECT_EQ(status(1), utf8_to_ansi("暂停中"));
}

TEST_F(DaemonDownloads, TheSettingsDialogChecksTheDaemonAndKeepsTheSecretPrivately) {
    window_->tabs()->setCurrentIndex(1);
    window_->show();
    QPushButton* button = window_->settings_button();
    ASSERT_TRUE(button->isVisible());
    EXPECT_FALSE(button->geometry().intersects(window_->download_list()->geometry())) << "it covers nothing";
    button->click();
    auto* dialog = open_settings_dialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), "下载设置");
    EXPECT_EQ(dialog->address_box()->text().toStdString(), daemon_.address());
    EXPECT_EQ(dialog->secret_box()->echoMode(), QLineEdit::Password);
    EXPECT_FALSE(dialog->clear_text_warning()->isVisible()) << "the daemon is on this machine";
    dialog->address_box()->setText("http://192.0.2.7:6800/jsonrpc");
    EXPECT_TRUE(dialog->clear_text_warning()->isVisible()) << "plain http to another machine";
    dialog->secret_box()->setText("");
    EXPECT_FALSE(dialog->clear_text_warning()->isVisible()) << "no secret to read";
    dialog->secret_box()->setText(kSecret);
    dialog->address_box()->setText("https://192.0.2.7:6800/jsonrpc");
    EXPECT_FALSE(dialog->clear_text_warning()->isVisible());
    dialog->address_box()->setText(QString::fromStdString(daemon_.address()));

    dialog->secret_box()->setText("wrong");
    dialog->test_button()->click();
    EXPECT_TRUE(dialog->result_label()->text().contains("Unauthorized")) << dialog->result_label()->text().toStdString();
    dialog->secret_box()->setText(kSecret);
    dialog->test_button()->click();
    EXPECT_TRUE(dialog->result_label()->text().startsWith("连接成功：aria2 1.")) << dialog->result_label()->text().toStdString();
    const std::string moved = "http://127.0.0.1:" + std::to_string(remote_testing::free_port()) + "/jsonrpc";
    dialog->address_box()->setText(QString::fromStdString(moved));
    dialog->test_button()->click();
    EXPECT_TRUE(dialog->result_label()->text().startsWith("无法连接 aria2 服务")) << dialog->result_label()->text().toStdString();

    // "取消" keeps nothing; "确定" keeps both, in a file only the user can read.
    dialog->secret_box()->setText("new secret");
    dialog->cancel_button()->click();
    EXPECT_EQ(state_->daemon.address, daemon_.address());
    window_->settings_button()->click();
    dialog = open_settings_dialog();
    ASSERT_NE(dialog, nullptr);
    dialog->address_box()->setText(QString::fromStdString(" " + moved + " "));
    dialog->secret_box()->setText("new secret");
    dialog->ok_button()->click();
    EXPECT_EQ(state_->daemon.address, moved);
    const platform::Settings reread(state_->settings.file());
    EXPECT_EQ(remote::load_daemon_settings(reread).address, moved);
    EXPECT_EQ(remote::load_daemon_settings(reread).secret, "new secret");
    struct stat st {};
    ASSERT_EQ(::stat(state_->settings.file().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

}  // namespace

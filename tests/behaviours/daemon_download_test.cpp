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
#include "support/silent_server.h"
#include "transfers/download_list_file.h"

#include <sys/stat.h>

#include <QAction>
#include <QElapsedTimer>
#include <QLabel>
#include <QTimer>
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

// The same secret is given to the daemon and to every client the fixture makes.
constexpr const char* kSecret = "tarrow-daemon-secret";

class DaemonDownloads : public ProgramFixture {
protected:
    // The daemon is started before the base SetUp. It counts as up once a version request with a
    // one-second timeout succeeds. The settings are saved with ThisMachine as the target, so each
    // test's dialog opens with the local choice checked.
    void SetUp() override {
        ASSERT_TRUE(daemon_.start([](const std::string& address) {
            return remote::Aria2Client(address, kSecret, 1s).version().ok();
        })) << "aria2c did not start";
        ProgramFixture::SetUp();
        use_service();
        state_->save_folder = utf8_to_ansi(local_.path().string());
        use_daemon(daemon_.address(), kSecret);
        ASSERT_TRUE(remote::save_daemon_settings(state_->settings, state_->daemon));
        ASSERT_TRUE(remote::save_download_target(state_->settings, remote::DownloadTarget::ThisMachine));
    }
    // start_drive(0) comes before the base teardown, after tests that started the drive with a
    // byte rate.
    void TearDown() override {
        start_drive(0);
        ProgramFixture::TearDown();
    }

    // Both the state's daemon settings and the transfer manager's target are set, so the dialog
    // and the running tasks use the same address and secret.
    void use_daemon(const std::string& address, const std::string& secret) {
        state_->daemon = {address, secret, {}};
        state_->transfers->set_daemon(DaemonTarget{address, secret});
    }
    // Sets the link, name and drive path in the state before the dialog opens, since the dialog
    // takes its download from there.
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

    remote::Aria2Client client() { return remote::Aria2Client(daemon_.address(), kSecret); }
    bool wait(const std::function<bool()>& done) { return qt_wait_for(done, 30s); }
    // A row counts as downloading only when its status is the downloading one and column 2 no
    // longer shows "0.00MB". A task that has been accepted but has not yet received any data does
    // not count.
    bool downloading(int row) {
        return list().item_count() > row && status(row) == utf8_to_ansi("下载中") && list().cell_text(row, 2) != "0.00MB";
    }

    // The settings dialog on show (a closed one may still wait for its deletion).
    DownloadSettingsDialog* open_settings_dialog() {
        for (auto* d : window_->findChildren<DownloadSettingsDialog*>()) {
            if (d->isVisible()) return d;
        }
        return nullptr;
    }

    TempDir local_;
    Aria2Daemon daemon_{kSecret};
};

TEST_F(DaemonDownloads, AFileLandsInTheDaemonsFolderWhileTheListShowsItsProgress) {
    // The 3 MB file at 1 MB per second takes about three seconds.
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

    // Any message also ends the wait, so a failure is reported by the checks below instead of
    // waiting out the 30 seconds.
    ASSERT_TRUE(wait([&] { return downloading(0) || !robot_.messages.empty(); }));
    EXPECT_EQ(list().cell_text(0, 1), "3.00MB");
    EXPECT_NE(list().cell_text(0, 4), "0.00%");
    const std::vector<DownloadRecord> kept = records_on_disk();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].backend, DownloadBackend::daemon);
    // The record keeps the daemon's id for the task, 16 characters long as aria2 gives it.
    EXPECT_EQ(kept[0].gid.size(), 16u);
    EXPECT_EQ(kept[0].folder, utf8_to_ansi(there.string()));
    const auto message = wait_message(0);
    EXPECT_EQ(message.text, "big.bin 下载完成");
    EXPECT_EQ(read_file(there / "big.bin"), read_file(drive_dir_->path() / "big.bin"));
    EXPECT_TRUE(fs::is_empty(local_.path())) << "nothing on this machine";
    EXPECT_TRUE(records_on_disk().empty());
    EXPECT_TRUE(wait_rows(0));

    // The choice and the daemon's folder are remembered; each choice keeps its own folder.
    EXPECT_EQ(remote::load_download_target(state_->settings), remote::DownloadTarget::Daemon);
    // The daemon choice is checked again with its folder. Switching to local shows the local
    // folder, so each choice keeps its own.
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
    ASSERT_GT(list_and_wait(), 0);
    // Clears the selection, then selects every row whose first column equals the caption.
    auto select = [&](const Text& caption) {
        window_->file_list()->clearSelection();
        for (int r = 0; r < window_->file_list()->item_count(); ++r) {
            if (window_->file_list()->cell_text(r, 0) == caption) window_->file_list()->topLevelItem(r)->setSelected(true);
        }
    };
    select(gbk("文档"));
    window_->download_action()->trigger();
    ASSERT_TRUE(settle());
    auto* dialog = window_->findChild<DownloadDialog*>();
    ASSERT_NE(dialog, nullptr);
    dialog->daemon_choice()->click();
    // A folder sent to the daemon with no save path gives a message and adds nothing to the list.
    dialog->folder_box()->setText("");
    const std::size_t seen = robot_.messages.size();
    dialog->start_button()->click();
    EXPECT_EQ(wait_message(seen).text, "下载文件夹到 aria2 服务时，请填写它所在机器上的保存路径。");
    EXPECT_EQ(list().item_count(), 0);

    const fs::path tree = daemon_.folder() / "tree";
    // The trailing slash on the path still puts both files under tree/.
    dialog->folder_box()->setText(QString::fromStdString(tree.string() + "/"));
    dialog->start_button()->click();
    EXPECT_EQ(wait_message(seen + 1).text, "所选的 2 个文件已全部下载完成");
    EXPECT_EQ(list().item_count(), 0);
    for (const char* file : {"文档/说明.txt", "文档/子目录/深.txt"}) {
        EXPECT_EQ(read_file(tree / file), read_file(drive_dir_->path() / file)) << file;
        EXPECT_FALSE(read_file(tree / file).empty()) << file;
    }
}

TEST_F(DaemonDownloads, PauseContinueAndDeleteActOnTheDaemonsTask) {
    // At 64 KB per second the task is still running when it is paused and continued.
    start_drive(64 * 1024);
    use_service();
    start_on_daemon("/big.bin", "big.bin", daemon_.folder());
    ASSERT_TRUE(wait([&] { return downloading(0); }));
    const std::string gid = records_on_disk().at(0).gid;
    // Gives -1 when the daemon cannot report on the id, so the wait never mistakes a failed
    // request for a paused task.
    auto on_daemon = [&] {
        auto s = client().status(gid);
        return s ? s.value().stat : -1;
    };
    list().setCurrentItem(list().topLevelItem(0));
    window_->pause_action()->trigger();
    EXPECT_EQ(status(0), utf8_to_ansi("暂停中"));
    EXPECT_TRUE(wait([&] { return on_daemon() == remote::kStatPaused && records_on_disk().at(0).paused; }));
    // The 1.5 s wait lets several updates arrive, and none of them may replace the paused status.
    qt_wait_for([] { return false; }, 1500ms);
    EXPECT_EQ(status(0), utf8_to_ansi("暂停中")) << "the updates keep the paused status";

    window_->resume_action()->trigger();
    EXPECT_EQ(status(0), utf8_to_ansi("下载中"));
    EXPECT_TRUE(wait([&] { return on_daemon() != remote::kStatPaused; }));
    EXPECT_EQ(records_on_disk().at(0).gid, gid) << "the same task continues";

    // After the delete, the daemon no longer knows the id, and its status request fails with
    // UnknownTask.
    window_->delete_action()->trigger();
    EXPECT_TRUE(wait_message(0).text.startsWith("big.bin 已取消下载或下载失败，如果下载失败，请尝试切换下载线路,代码："));
    EXPECT_TRUE(wait_rows(0));
    EXPECT_TRUE(records_on_disk().empty());
    auto gone = client().status(gid);
    ASSERT_FALSE(gone.ok());
    EXPECT_EQ(gone.error().kind, remote::RpcErrorKind::UnknownTask);
}

TEST_F(DaemonDownloads, ARestartFindsTheTaskOnTheDaemonByItsId) {
    // At 512 KB per second the file is still under way when the program is made again. The count
    // of requests so far marks where the check for new addresses begins.
    start_drive(512 * 1024);
    use_service();
    start_on_daemon("/big.bin", "big.bin", daemon_.folder());
    ASSERT_TRUE(wait([&] { return downloading(0); }));
    const std::string gid = records_on_disk().at(0).gid;
    const std::size_t links = drive_->request_log().size();

    // The new state does not have the daemon, so use_daemon is called again before the sign-in.
    make_program();  // a new start: the list file is read after the sign-in
    use_daemon(daemon_.address(), kSecret);
    sign_in_directly();
    after_sign_in(*state_, *window_);
    ASSERT_TRUE(wait_rows(1));
    EXPECT_EQ(records_on_disk().at(0).gid, gid) << "found again, not handed over a second time";
    EXPECT_EQ(wait_message(0).text, "big.bin 下载完成");
    EXPECT_EQ(read_file(daemon_.folder() / "big.bin"), read_file(drive_dir_->path() / "big.bin"));
    // Each request since the mark is checked. Any request naming locatedownload would mean the
    // task was handed over again with a fresh address.
    for (const std::string& request : requests_since(links)) {
        EXPECT_EQ(request.find("locatedownload"), std::string::npos) << "no new address was needed: " << request;
    }
}

TEST_F(DaemonDownloads, AWrongSecretARefusedLinkAndAStoppedDaemonSayWhy) {
    use_daemon(daemon_.address(), "not-the-secret");
    start_on_daemon("/a.bin", "a.bin", daemon_.folder());
    const auto refused = wait_message(0);
    EXPECT_TRUE(refused.text.startsWith("a.bin 无法下载：无法连接 aria2 服务")) << refused.text.toStdString();
    // The refusal message must not show the secret that was used.
    EXPECT_FALSE(refused.text.contains("not-the-secret"));
    ASSERT_TRUE(wait_rows(1));
    EXPECT_EQ(status(0), utf8_to_ansi("连不上 aria2"));
    // A refused task stays in the list, paused, with its record on disk. This is why "继续" can hand
    // it over once the secret is right.
    EXPECT_TRUE(records_on_disk().at(0).paused);

    // The right secret: "继续" hands it over.
    use_daemon(daemon_.address(), kSecret);
    list().setCurrentItem(list().topLevelItem(0));
    window_->resume_action()->trigger();
    EXPECT_EQ(wait_message(1).text, "a.bin 下载完成");

    // A link the file's server refuses fails with aria2's code.
    drive_->faults().refuse_links = true;
    start_on_daemon("/a.bin", "a.bin", daemon_.folder() / "refused");
    EXPECT_EQ(wait_message(2).text, "a.bin 已取消下载或下载失败，如果下载失败，请尝试切换下载线路,代码：22");
    drive_->faults().refuse_links = false;
}

TEST_F(DaemonDownloads, ADaemonThatNeverAnswersLeavesTheWindowAnswering) {
    // The silent server accepts connections and never answers, so every request to the daemon is
    // held.
    testing_support::SilentServer silent;
    ASSERT_GT(silent.port(), 0);
    use_daemon("http://127.0.0.1:" + std::to_string(silent.port()) + "/jsonrpc", kSecret);
    // While the daemon holds every request, the window goes on handling its events: a
    // timer due every 10 ms never waits for long, and the task menu's commands return.
    QElapsedTimer since;
    qint64 longest = 0;
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, [&] {
        if (since.isValid()) longest = std::max(longest, since.elapsed());
        since.restart();
    });
    probe.start(10);
    start_on_daemon("/big.bin", "big.bin", daemon_.folder());
    ASSERT_TRUE(wait_rows(1));
    list().setCurrentItem(list().topLevelItem(0));
    // Pause, continue and delete must each return within 500 ms even though the daemon never
    // answers.
    for (QAction* action : {window_->pause_action(), window_->resume_action(), window_->delete_action()}) {
        QElapsedTimer took;
        took.start();
        action->trigger();
        EXPECT_LT(took.elapsed(), 500) << action->text().toStdString();
    }
    qt_wait_for([] { return false; }, 4s);  // several ticks of the manager meanwhile
    EXPECT_LT(longest, 1000) << "the window stopped handling events for " << longest << " ms";
}

TEST_F(DaemonDownloads, TheSettingsDialogChecksTheDaemonAndKeepsTheSecretPrivately) {
    // The settings button sits on tab 1, and the window must be shown for its geometry to be
    // checked.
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
    // The warning shows only for plain http to another machine with a secret set. An empty secret
    // or https hides it again.
    dialog->address_box()->setText("http://192.0.2.7:6800/jsonrpc");
    EXPECT_TRUE(dialog->clear_text_warning()->isVisible()) << "plain http to another machine";
    dialog->secret_box()->setText("");
    EXPECT_FALSE(dialog->clear_text_warning()->isVisible()) << "no secret to read";
    dialog->secret_box()->setText(kSecret);
    dialog->address_box()->setText("https://192.0.2.7:6800/jsonrpc");
    EXPECT_FALSE(dialog->clear_text_warning()->isVisible());
    dialog->address_box()->setText(QString::fromStdString(daemon_.address()));

    // The check runs on the worker: its answer comes into the result line.
    auto check = [&] {
        dialog->test_button()->click();
        EXPECT_EQ(dialog->result_label()->text(), "正在连接……");
        qt_wait_for([&] { return dialog->test_button()->isEnabled(); }, 10s);
        return dialog->result_label()->text().toStdString();
    };
    dialog->secret_box()->setText("wrong");
    EXPECT_NE(check().find("Unauthorized"), std::string::npos);
    dialog->secret_box()->setText(kSecret);
    EXPECT_EQ(check().rfind("连接成功：aria2 1.", 0), 0u);
    // free_port gives a port where nothing listens, so the check cannot connect.
    const std::string moved = "http://127.0.0.1:" + std::to_string(remote_testing::free_port()) + "/jsonrpc";
    dialog->address_box()->setText(QString::fromStdString(moved));
    EXPECT_EQ(check().rfind("无法连接 aria2 服务", 0), 0u);

    // "取消" keeps nothing; "确定" keeps both, in a file only the user can read.
    dialog->secret_box()->setText("new secret");
    // Cancel keeps neither the new secret nor anything else: the state's address is unchanged.
    dialog->cancel_button()->click();
    EXPECT_EQ(state_->daemon.address, daemon_.address());
    window_->settings_button()->click();
    dialog = open_settings_dialog();
    ASSERT_NE(dialog, nullptr);
    // The spaces around the address are trimmed before it is kept.
    dialog->address_box()->setText(QString::fromStdString(" " + moved + " "));
    dialog->secret_box()->setText("new secret");
    dialog->ok_button()->click();
    EXPECT_EQ(state_->daemon.address, moved);
    // Reading the file again proves both values reached the disk, not just the state. Mode 0600
    // lets only the owner read or write it.
    const platform::Settings reread(state_->settings.file());
    EXPECT_EQ(remote::load_daemon_settings(reread).address, moved);
    EXPECT_EQ(remote::load_daemon_settings(reread).secret, "new secret");
    struct stat st {};
    ASSERT_EQ(::stat(state_->settings.file().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

}  // namespace

#include "behaviours/download_dialog.h"

#include "ground/text.h"
#include "platform/qt/shell.h"
#include "platform/qt/ui.h"
#include "platform/system/user_folders.h"
#include "transfers/download_record.h"
#include "transfers/local_names.h"
#include "windows/app_state.h"
#include "windows/drive_window.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QButtonGroup>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace {

// The remembered line's value for 全部线路 (an older program reads it as no line: the last one).
constexpr const char* kEveryLineSetting = "all";

}  // namespace

DownloadDialog::DownloadDialog(AppState& state, DriveWindow& owner)
    : QDialog(&owner),
      state_(state),
      owner_(owner),
      urls_(state.download_urls),
      name_text_(state.download_name),
      drive_path_(state.download_path),
      size_(state.download_size) {
    build();
}

DownloadDialog::DownloadDialog(AppState& state, DriveWindow& owner, std::vector<FileToFetch> files,
                               std::vector<Text> urls, const Text& caption)
    : QDialog(&owner), state_(state), owner_(owner), urls_(std::move(urls)), name_text_(caption), files_(std::move(files)) {
    build();
}

void DownloadDialog::build() {
    setObjectName("DownloadDialog");
    setWindowTitle(QStringLiteral("文件下载"));
    setFixedSize(482, 228);
    setAttribute(Qt::WA_DeleteOnClose);

    name_ = new QLabel(QStringLiteral("名称："), this);
    name_->setGeometry(56, 13, 376, 32);
    (new QLabel(QStringLiteral("保存路径："), this))->setGeometry(24, 56, 56, 24);
    folder_ = new QLineEdit(this);
    folder_->setGeometry(88, 57, 320, 24);
    browse_ = new QPushButton(QStringLiteral("浏览"), this);
    browse_->setGeometry(408, 56, 32, 24);
    (new QLabel(QStringLiteral("下载线路："), this))->setGeometry(24, 95, 56, 24);
    lines_ = new QComboBox(this);
    lines_->setGeometry(88, 98, 168, 20);
    (new QLabel(QStringLiteral("如果下载异常请尝试切换线路"), this))->setGeometry(256, 100, 184, 16);
    start_ = new QPushButton(QStringLiteral("开始下载"), this);
    start_->setGeometry(112, 141, 96, 32);
    cancel_ = new QPushButton(QStringLiteral("取消下载"), this);
    cancel_->setGeometry(272, 141, 96, 32);
    // Below the buttons, in the room the dialog already had: the others keep their places.
    (new QLabel(QStringLiteral("下载到："), this))->setGeometry(24, 188, 56, 24);
    local_ = new QRadioButton(QStringLiteral("本机"), this);
    local_->setGeometry(88, 188, 72, 24);
    daemon_ = new QRadioButton(QStringLiteral("远程 aria2"), this);
    daemon_->setGeometry(168, 188, 120, 24);
    auto* targets = new QButtonGroup(this);
    targets->addButton(local_);
    targets->addButton(daemon_);

    connect(browse_, &QPushButton::clicked, this, &DownloadDialog::choose_save_folder);
    connect(start_, &QPushButton::clicked, this, &DownloadDialog::start_download);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::close);
    fill();
    connect(daemon_, &QRadioButton::toggled, this, [this](bool on) {
        choose_target(on ? remote::DownloadTarget::Daemon : remote::DownloadTarget::ThisMachine);
    });
}

void DownloadDialog::fill() {
    for (std::size_t k = 1; k <= urls_.size(); ++k) lines_->addItem(QString::number(k), static_cast<int>(k));
    platform::set_control_text(folder_, state_.save_folder);
    platform::set_control_text(name_, utf8_to_ansi("名称：") + name_text_);
    // The line chosen last, while the file has that many; the last line otherwise.
    const std::optional<std::string> last_line = state_.settings.get(kLineSetting);
    const long remembered = last_line ? std::strtol(last_line->c_str(), nullptr, 10) : 0;
    lines_->setCurrentIndex(remembered >= 1 && remembered <= lines_->count() ? static_cast<int>(remembered) - 1
                                                                             : lines_->count() - 1);
    // Every line at once comes after the numbered lines, chosen only when it was chosen last.
    if (!urls_.empty()) {
        lines_->addItem(QStringLiteral("全部线路"), kAllLines);
        if (last_line && *last_line == kEveryLineSetting) lines_->setCurrentIndex(lines_->count() - 1);
    }
    // The daemon is offered once its address is set (下载设置).
    const bool configured = remote::daemon_configured(state_.daemon);
    daemon_->setEnabled(configured);
    if (!configured) daemon_->setToolTip(QStringLiteral("请先在“下载管理”页的“下载设置”中填写 aria2 服务的地址"));
    local_->setChecked(true);
    other_folder_ = state_.daemon.folder;
    if (configured && remote::load_download_target(state_.settings) == remote::DownloadTarget::Daemon) {
        daemon_->setChecked(true);
        choose_target(remote::DownloadTarget::Daemon);
    }
}

remote::DownloadTarget DownloadDialog::target() const {
    return daemon_->isChecked() ? remote::DownloadTarget::Daemon : remote::DownloadTarget::ThisMachine;
}

void DownloadDialog::choose_target(remote::DownloadTarget target) {
    const bool daemon = target == remote::DownloadTarget::Daemon;
    if (daemon != !browse_->isEnabled()) {
        // Each choice keeps its own folder: a folder of this machine means nothing on the daemon's.
        const Text shown = platform::control_text(folder_);
        platform::set_control_text(folder_, other_folder_);
        other_folder_ = shown;
    }
    if (daemon_->isChecked() != daemon) (daemon ? daemon_ : local_)->setChecked(true);
    browse_->setEnabled(!daemon);
    folder_->setPlaceholderText(daemon ? QStringLiteral("aria2 所在机器上的文件夹；留空则用它自己的") : QString());
}

void DownloadDialog::choose_save_folder() {
    platform::choose_folder(this, utf8_to_ansi("请选择下载目录"), platform::control_text(folder_),
                            [this](const Text& folder) { platform::set_control_text(folder_, folder); });
}

void DownloadDialog::start_download() {
    const int s = lines_->currentIndex();
    if (s < 0 || urls_.empty()) return;  // no line: nothing to start
    const int line = lines_->currentData().toInt();  // a line's number, or kAllLines
    const bool daemon = target() == remote::DownloadTarget::Daemon;
    if (!daemon && !state_.engine.available()) {
        // A row for an engine that is not there would never move: say so instead.
        platform::open_message(utf8_to_ansi("找不到下载引擎 " + state_.engine.library_path().string() +
                                            "，无法下载：" + state_.engine.missing()));
        return;
    }
    const Text folder = platform::control_text(folder_);
    // A lost setting only costs a default.
    (void)remote::save_download_target(state_.settings, target());
    const bool sub_folders =
        std::any_of(files_.begin(), files_.end(), [](const FileToFetch& f) { return !f.sub_folders.empty(); });
    if (daemon && folder.empty() && sub_folders) {
        // The daemon's own folder is not known here, and its sub-folders must go below it.
        platform::open_message(utf8_to_ansi("下载文件夹到 aria2 服务时，请填写它所在机器上的保存路径。"));
        return;
    }
    if (daemon) {
        // The folder is on the daemon's machine: only the daemon can tell whether it can write there.
        state_.daemon.folder = folder;
        (void)remote::save_daemon_settings(state_.settings, state_.daemon);
    } else {
        if (!check_save_folder(folder)) return;  // the dialog stays open for another folder
        state_.save_folder = folder;
        (void)state_.settings.set(kSaveFolderSetting, ansi_to_utf8(folder));
    }
    const DownloadBackend backend = daemon ? DownloadBackend::daemon : DownloadBackend::engine;
    // A lost setting only costs a default.
    (void)state_.settings.set(kLineSetting, line == kAllLines ? std::string(kEveryLineSetting) : std::to_string(line));
    std::vector<NewTransfer> transfers;
    auto add = [&](const Text& drive_path, const Text& name, const Text& into, std::int64_t size) {
        NewTransfer t;
        t.drive_path = drive_path;
        t.name = local_names::clean_file_name(name);
        t.folder = into;
        t.line = line;
        t.backend = backend;
        t.expected_size = size;
        transfers.push_back(std::move(t));
    };
    if (files_.empty()) {
        add(drive_path_, name_text_, folder, size_);
    } else {
        for (const FileToFetch& file : files_) {
            add(file.drive_path, drive_name(file.drive_path), download_folder(folder, file.sub_folders), file.size);
        }
    }
    // The line the user chose is known already for the first file; the others ask when they start.
    // (With every line, it asks for them all when it starts.)
    if (line != kAllLines) transfers.front().url = urls_[static_cast<std::size_t>(line - 1)];
    // One batch: a selection hears once, at its end. A file already in the list is not added
    // twice; the monitor says so when the manager has answered.
    AddOptions options;
    options.continue_existing = false;
    (void)state_.transfers->add(std::move(transfers), options);
    close();
    owner_.tabs()->setCurrentIndex(1);
    if (owner_.poll_timer()->period() == 0) owner_.poll_timer()->set_period(1000);
}

bool DownloadDialog::check_save_folder(const Text& folder) {
    if (folder.empty()) {
        platform::open_message(utf8_to_ansi("请先选择保存路径：点击“浏览”选择一个文件夹。"));
        return false;
    }
    if (platform::can_write_into(std::filesystem::path(ansi_to_utf8(folder)))) return true;
    platform::open_message(utf8_to_ansi("无法保存到文件夹“") + folder +
                           utf8_to_ansi("”：它不存在且无法创建，或者没有写入权限。请点击“浏览”选择其他文件夹。"));
    return false;
}

DownloadDialog* open_download_dialog(AppState& state, DriveWindow& owner) {
    auto* dialog = new DownloadDialog(state, owner);  // owned by the drive window, freed on close
    dialog->setModal(false);
    dialog->show();
    return dialog;
}

/*
 * Builds the modeless dialog that edits the aria2 daemon's address and secret. The constructor
 * lays out fixed-position widgets filled from state.daemon. test_connection asks the daemon for
 * its version on the worker and posts the answer into the result line. save writes the boxes into
 * state.daemon, passes them to the transfer manager and stores them in the settings file before
 * closing.
 */
#include "behaviours/download_settings.h"

#include "ground/text.h"
#include "platform/qt/qt_text.h"
#include "platform/qt/ui.h"
#include "remote/aria2_client.h"
#include "remote/secret_exposure.h"
#include "windows/app_state.h"
#include "windows/drive_window.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

DownloadSettingsDialog::DownloadSettingsDialog(AppState& state, QWidget* owner) : QDialog(owner), state_(state) {
    setObjectName("DownloadSettingsDialog");
    setWindowTitle(QStringLiteral("下载设置"));
    setFixedSize(440, 226);
    // The dialog is freed when it closes, so the pointer that open_download_settings returns is
    // good only while the dialog is open.
    setAttribute(Qt::WA_DeleteOnClose);

    auto* intro = new QLabel(QStringLiteral("下载到另一台机器：填写那台机器上 aria2 服务（aria2c --enable-rpc）的地址和密钥。"),
                             this);
    intro->setGeometry(16, 10, 408, 36);
    intro->setWordWrap(true);
    (new QLabel(QStringLiteral("服务地址："), this))->setGeometry(16, 54, 72, 24);
    address_ = new QLineEdit(QString::fromStdString(state.daemon.address), this);
    address_->setGeometry(96, 54, 328, 24);
    address_->setPlaceholderText("http://192.168.1.2:6800/jsonrpc");
    (new QLabel(QStringLiteral("密钥："), this))->setGeometry(16, 86, 72, 24);
    secret_ = new QLineEdit(QString::fromStdString(state.daemon.secret), this);
    secret_->setGeometry(96, 86, 328, 24);
    secret_->setEchoMode(QLineEdit::Password);
    test_ = new QPushButton(QStringLiteral("测试连接"), this);
    test_->setGeometry(16, 120, 80, 26);
    result_ = new QLabel(this);
    result_->setObjectName("result_label");
    result_->setGeometry(104, 118, 320, 30);
    result_->setWordWrap(true);
    warning_ = new QLabel(QStringLiteral("注意：密钥将经 http 明文发往另一台机器，途经网络上的人可以看到；aria2 支持时请用 https。"),
                          this);
    warning_->setObjectName("clear_text_warning");
    warning_->setGeometry(16, 150, 408, 32);
    warning_->setWordWrap(true);
    warning_->setStyleSheet(QStringLiteral("color: #b00020;"));
    ok_ = new QPushButton(QStringLiteral("确定"), this);
    ok_->setGeometry(256, 186, 80, 28);
    ok_->setDefault(true);
    cancel_ = new QPushButton(QStringLiteral("取消"), this);
    cancel_->setGeometry(344, 186, 80, 28);
    // The warning's visibility follows secret_sent_in_clear for the trimmed address and the
    // secret. It is set once now and again on every edit of either box.
    auto show_warning = [this] {
        warning_->setVisible(remote::secret_sent_in_clear(address_->text().trimmed().toStdString(),
                                                          secret_->text().toStdString()));
    };
    show_warning();
    connect(address_, &QLineEdit::textChanged, this, show_warning);
    connect(secret_, &QLineEdit::textChanged, this, show_warning);

    connect(test_, &QPushButton::clicked, this, &DownloadSettingsDialog::test_connection);
    connect(ok_, &QPushButton::clicked, this, &DownloadSettingsDialog::save);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::close);
}

void DownloadSettingsDialog::test_connection() {
    result_->setText(QStringLiteral("正在连接……"));
    // The button stays disabled until the answer is posted back, so clicks cannot start a second
    // test meanwhile.
    test_->setEnabled(false);
    // On the worker: a daemon that does not answer holds the dialog's line, not the window.
    state_.worker.run(this, [this, address = address_->text().trimmed().toStdString(),
                             secret = secret_->text().toStdString()](const platform::BackgroundWorker::Job& job) {
        auto version = remote::Aria2Client(address, secret).version();
        // A version means the daemon answered and is shown after "aria2 "; an error is shown as
        // the text rpc_error_text gives it.
        const QString said = version ? QStringLiteral("连接成功：aria2 ") + QString::fromStdString(version.value())
                                     : platform::to_qstring(remote::rpc_error_text(version.error()));
        job.post.post([this, said] {
            result_->setText(said);
            test_->setEnabled(true);
        });
    });
}

void DownloadSettingsDialog::save() {
    state_.daemon.address = address_->text().trimmed().toStdString();
    state_.daemon.secret = secret_->text().toStdString();
    // The manager gets the new target before the file is written, so even when saving fails the
    // settings hold for this run, as the message says.
    state_.transfers->set_daemon(DaemonTarget{state_.daemon.address, state_.daemon.secret});
    if (!remote::save_daemon_settings(state_.settings, state_.daemon)) {
        platform::open_message(utf8_to_ansi("无法保存设置到 ") + state_.settings.file().string() +
                               utf8_to_ansi("：本次运行中有效，重新启动后需要再填写。"));
    }
    close();
}

DownloadSettingsDialog* open_download_settings(AppState& state, DriveWindow& owner) {
    auto* dialog = new DownloadSettingsDialog(state, &owner);
    dialog->setModal(false);
    dialog->show();
    return dialog;
}

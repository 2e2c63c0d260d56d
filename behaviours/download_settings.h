#pragma once
// "下载设置": the aria2 daemon's address and secret, with a check that reaches it.

#include <QDialog>

struct AppState;
class DriveWindow;
class QLabel;
class QLineEdit;
class QPushButton;

class DownloadSettingsDialog : public QDialog {
    Q_OBJECT
public:
    DownloadSettingsDialog(AppState& state, QWidget* owner);

    QLineEdit* address_box() const { return address_; }
    QLineEdit* secret_box() const { return secret_; }
    QPushButton* test_button() const { return test_; }
    QLabel* result_label() const { return result_; }
    QLabel* clear_text_warning() const { return warning_; }  // shown while the secret would go unencrypted
    QPushButton* ok_button() const { return ok_; }
    QPushButton* cancel_button() const { return cancel_; }

    // "测试连接": asks the daemon for its version with what the boxes hold; the answer or
    // the cause goes into the result line.
    void test_connection();
    // "确定": keeps address and secret in the settings file, then closes.
    void save();

private:
    AppState& state_;
    QLineEdit* address_;
    QLineEdit* secret_;
    QPushButton* test_;
    QLabel* result_;
    QLabel* warning_;
    QPushButton* ok_;
    QPushButton* cancel_;
};

// Opens the dialog, modeless and owned by the drive window.
DownloadSettingsDialog* open_download_settings(AppState& state, DriveWindow& owner);

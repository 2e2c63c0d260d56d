#pragma once
// The window in which the user confirms one download: this machine or the aria2 daemon,
// the save folder (on the daemon's machine for the daemon) and the line.

#include "ground/gbk_text.h"
#include "remote/daemon_settings.h"
#include "service/selection_files.h"

#include <QDialog>

#include <cstdint>
#include <vector>

struct AppState;
class DriveWindow;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

class DownloadDialog : public QDialog {
    Q_OBJECT
public:
    // For the last resolved file (state.download_urls, download_name, download_path).
    DownloadDialog(AppState& state, DriveWindow& owner);
    // For a whole selection: each file goes into its sub-folders under the chosen folder.
    // `urls` are the first file's lines, which give the choice of line for all of them.
    DownloadDialog(AppState& state, DriveWindow& owner, std::vector<FileToFetch> files, std::vector<Text> urls,
                   const Text& caption);

    QLineEdit* folder_box() const { return folder_; }
    QComboBox* line_box() const { return lines_; }
    QLabel* name_label() const { return name_; }
    QPushButton* browse_button() const { return browse_; }
    QPushButton* start_button() const { return start_; }
    QPushButton* cancel_button() const { return cancel_; }
    QRadioButton* local_choice() const { return local_; }
    QRadioButton* daemon_choice() const { return daemon_; }

    // The choice "本机" / "远程 aria2": the folder box shows the folder last used there.
    void choose_target(remote::DownloadTarget target);

    void choose_save_folder();  // "浏览"
    void start_download();      // "开始下载"

private:
    void build();
    void fill();
    // Whether the engine can write into `folder` (made when missing); says why not.
    bool check_save_folder(const Text& folder);
    remote::DownloadTarget target() const;

    AppState& state_;
    DriveWindow& owner_;
    // What the dialog was opened for: a later resolution must not change this dialog's file.
    std::vector<Text> urls_;
    Text name_text_;
    std::vector<FileToFetch> files_;  // empty: the one resolved file
    Text drive_path_;
    std::int64_t size_ = -1;  // the one file's size as listed
    QLabel* name_;
    QLineEdit* folder_;
    QPushButton* browse_;
    QComboBox* lines_;
    QPushButton* start_;
    QPushButton* cancel_;
    QRadioButton* local_;
    QRadioButton* daemon_;
    Text other_folder_;  // what the folder box held for the other choice, while this one is shown
};

// Opens a dialog for the last resolved file, modeless and owned by the drive window.
DownloadDialog* open_download_dialog(AppState& state, DriveWindow& owner);

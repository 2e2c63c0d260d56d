#include "platform/qt/shell.h"

#include "platform/qt/qt_text.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QStandardPaths>
#include <QUrl>

#include <cstdio>
#include <cstdlib>

namespace platform {

void set_clipboard_text(const Text& text) { QApplication::clipboard()->setText(to_qstring(text)); }

Text clipboard_text() { return from_qstring(QApplication::clipboard()->text()); }

Text choose_folder(QWidget* owner, const Text& title, const Text& start_folder) {
    QFileDialog dialog(owner, to_qstring(title), to_qstring(start_folder));
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    // Names only: the detail columns would show the system's own words ("Folder") and dates.
    dialog.setViewMode(QFileDialog::List);
    dialog.setObjectName("tarrow_folder_chooser");
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return from_qstring(dialog.selectedFiles().first());
}

void open_in_browser(const Text& url) { QDesktopServices::openUrl(QUrl(to_qstring(url))); }

Text program_folder() {
    QString folder = QCoreApplication::applicationDirPath();
    while (folder.size() > 1 && folder.endsWith('/')) folder.chop(1);
    return from_qstring(folder);
}

Text download_folder() {
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (folder.isEmpty()) folder = QDir::homePath();
    return from_qstring(folder);
}

void end_process(int exit_code) {
    std::fflush(nullptr);
    std::_Exit(exit_code);
}

}  // namespace platform

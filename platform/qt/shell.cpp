/*
 * Wraps the desktop's clipboard, folder dialog, URL opening and standard folders, converting every
 * path and text between GBK Text and QString at the edge. The folder chooser does not block: it
 * answers later through a callback hung on its finished signal.
 */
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

void choose_folder(QWidget* owner, const Text& title, const Text& start_folder,
                   std::function<void(const Text&)> chosen) {
    // The owner's child: it goes with the owner, and its answer with it.
    auto* dialog = new QFileDialog(owner, to_qstring(title), to_qstring(start_folder));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly, true);
    // Names only: the detail columns would show the system's own words ("Folder") and dates.
    dialog->setViewMode(QFileDialog::List);
    dialog->setObjectName("tarrow_folder_chooser");
    // With the dialog as the connection's context, the answer goes when the dialog goes: an owner
    // destroyed first takes its child dialog along, and `chosen` never runs. Cancelling, or an
    // empty selection, gives an empty Text.
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog, chosen = std::move(chosen)](int result) {
        const QStringList files = dialog->selectedFiles();
        chosen(result == QDialog::Accepted && !files.isEmpty() ? from_qstring(files.first()) : Text{});
    });
    dialog->open();
}

void open_in_browser(const Text& url) { QDesktopServices::openUrl(QUrl(to_qstring(url))); }

Text program_folder() {
    // Trailing slashes are cut, but a bare root "/" stays whole because the loop stops at one
    // character.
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
    // _Exit skips atexit handlers and static destructors, so every C stream is flushed by hand
    // just before.
    std::_Exit(exit_code);
}

}  // namespace platform

#include "behaviours/download_selection.h"

#include "behaviours/download_dialog.h"
#include "ground/text.h"
#include "platform/qt/ui.h"
#include "service/download_lines.h"
#include "service/selection_files.h"
#include "windows/app_state.h"
#include "windows/drive_window.h"

#include <QCursor>
#include <QMenu>

void show_file_menu(AppState&, DriveWindow& window) {
    if (window.file_list()->first_selected_row() < 0) return;
    window.file_menu()->popup(QCursor::pos());
}

DownloadDialog* download_selection(AppState& state, DriveWindow& window) {
    // Listing lets window events run: no navigation may change the entries meanwhile.
    if (state.navigating) return nullptr;
    state.navigating = true;
    std::vector<DriveEntry> selection;
    for (const int row : window.file_list()->selected_rows()) {
        if (row >= 0 && static_cast<std::size_t>(row) < state.entries.size()) {
            selection.push_back(state.entries[static_cast<std::size_t>(row)]);
        }
    }
    SelectionFiles found = expand_selection(state.config, state.bdstoken, selection, [] {
        platform::process_window_events();
        return true;
    });
    state.navigating = false;
    if (!found.unlisted_folders.empty()) {
        Text names;
        for (const Text& folder : found.unlisted_folders) names += "\n" + folder;
        platform::show_message(utf8_to_ansi("以下文件夹无法列出，其中的文件不会下载：") + names);
    }
    if (found.files.empty()) {
        if (!selection.empty()) platform::show_message(utf8_to_ansi("所选内容中没有可以下载的文件。"));
        return nullptr;
    }
    DownloadLines lines = locate_download(state.config, found.files.front().drive_path);
    if (lines.urls.empty()) {
        platform::show_message(utf8_to_ansi("无法下载！可能是因为文件是空的或者是个空的文件夹！错误代码 :") + lines.answer);
        return nullptr;
    }
    const Text caption = found.files.size() == 1 && found.files.front().sub_folders.empty()
                             ? drive_name(found.files.front().drive_path)
                             : std::to_string(found.files.size()) + utf8_to_ansi(" 个文件");
    auto* dialog = new DownloadDialog(state, window, std::move(found.files), std::move(lines.urls), caption);
    dialog->setModal(false);
    dialog->show();
    return dialog;
}

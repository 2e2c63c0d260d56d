/*
 * Turns the file list's selection into one download dialog. download_selection copies the selected
 * entries, sets state.navigating and hands the work to the worker. There, folders are expanded
 * into files and the first file's lines are requested. The result is posted back, where navigating
 * is cleared and offer_selection reports folders it could not list, an empty result or failed
 * lines before it opens a modeless dialog. show_file_menu pops the file menu only when a row is
 * selected.
 */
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

namespace {

// What the worker found: the files, the folders it could not list, the first file's lines.
struct Expanded {
    SelectionFiles found;
    DownloadLines lines;
};

void offer_selection(AppState& state, DriveWindow& window, bool selected_any, Expanded expanded) {
    SelectionFiles& found = expanded.found;
    if (!found.unlisted_folders.empty()) {
        Text names;
        for (const Text& folder : found.unlisted_folders) names += "\n" + folder;
        platform::open_message(utf8_to_ansi("以下文件夹无法列出，其中的文件不会下载：") + names);
    }
    if (found.files.empty()) {
        if (selected_any) platform::open_message(utf8_to_ansi("所选内容中没有可以下载的文件。"));
        return;
    }
    if (expanded.lines.urls.empty()) {
        platform::open_message(utf8_to_ansi("无法下载！可能是因为文件是空的或者是个空的文件夹！错误代码 :") +
                               expanded.lines.answer);
        return;
    }
    // A lone file that was itself selected shows its drive name. Anything else shows a count, e.g.
    // "3 个文件", and so does one file found inside a chosen folder.
    const Text caption = found.files.size() == 1 && found.files.front().sub_folders.empty()
                             ? drive_name(found.files.front().drive_path)
                             : std::to_string(found.files.size()) + utf8_to_ansi(" 个文件");
    auto* dialog = new DownloadDialog(state, window, std::move(found.files), std::move(expanded.lines.urls), caption);
    dialog->setModal(false);
    dialog->show();
}

}  // namespace

void download_selection(AppState& state, DriveWindow& window) {
    // While the folders are listed no navigation may change the entries.
    if (state.navigating) return;
    std::vector<DriveEntry> selection;
    // Rows beyond state.entries are skipped, so a list that no longer matches the entries is never
    // indexed past their end.
    for (const int row : window.file_list()->selected_rows()) {
        if (row >= 0 && static_cast<std::size_t>(row) < state.entries.size()) {
            selection.push_back(state.entries[static_cast<std::size_t>(row)]);
        }
    }
    state.navigating = true;
    AppState* s = &state;
    DriveWindow* w = &window;
    state.worker.run(w, [s, w, config = state.config, token = state.bdstoken,
                         selection = std::move(selection)](const platform::BackgroundWorker::Job& job) {
        Expanded expanded;
        expanded.found = expand_selection(config, token, selection, [&job] { return !job.stopping.load(); });
        // The request is also skipped when the job is stopping. The empty lines then lead to the
        // failure message in offer_selection.
        if (!expanded.found.files.empty() && !job.stopping) {
            expanded.lines = locate_download(config, expanded.found.files.front().drive_path);
        }
        job.post.post([s, w, selected_any = !selection.empty(), expanded = std::move(expanded)]() mutable {
            s->navigating = false;
            offer_selection(*s, *w, selected_any, std::move(expanded));
        });
    });
}

/*
 * Resolves one file entry's download lines on the worker. Back on the interface thread, it stores
 * them in AppState with the entry's name, path and listed size, then opens the dialog. When no
 * line came back, it shows the service's answer instead.
 */
#include "behaviours/resolve_download.h"

#include "behaviours/download_dialog.h"
#include "ground/text.h"
#include "platform/qt/ui.h"
#include "service/download_lines.h"
#include "windows/app_state.h"
#include "windows/drive_window.h"

void resolve_download(AppState& state, DriveWindow& window, int k, int r, std::function<void()> done) {
    // The folder may have changed since it was shown: without entry k there is nothing to do.
    if (k < 1 || static_cast<std::size_t>(k) > state.entry_paths.size()) {
        if (done) done();
        return;
    }
    const Text path = state.entry_paths[static_cast<std::size_t>(k - 1)];
    // The name comes from row r's cell and the path from entry k; activate_entry passes k = r + 1.
    const Text name = window.file_list()->cell_text(r, 0);  // as shown when the user picked it
    const std::size_t entry = static_cast<std::size_t>(k - 1);
    const std::int64_t size = entry < state.entries.size() ? state.entries[entry].size : -1;
    AppState* s = &state;
    DriveWindow* w = &window;
    state.worker.run(w, [s, w, config = state.config, path, name, size, done = std::move(done)](
                            const platform::BackgroundWorker::Job& job) {
        DownloadLines lines = locate_download(config, path);
        job.post.post([s, w, path, name, size, done, lines = std::move(lines)]() mutable {
            // download_urls is replaced even on failure, so an empty answer also clears the
            // previous file's lines.
            s->download_urls = std::move(lines.urls);
            if (done) done();
            if (!s->download_urls.empty()) {
                s->download_name = name;
                s->download_path = path;
                s->download_size = size;
                open_download_dialog(*s, *w);
                return;
            }
            platform::open_message(utf8_to_ansi("无法下载！可能是因为文件是空的或者是个空的文件夹！错误代码 :") +
                                   lines.answer);
        });
    });
}

#include "behaviours/resolve_download.h"

#include "behaviours/download_dialog.h"
#include "ground/text.h"
#include "platform/qt/ui.h"
#include "service/download_lines.h"
#include "windows/app_state.h"
#include "windows/drive_window.h"

void resolve_download(AppState& state, DriveWindow& window, int k, int r) {
    // The folder may have changed since it was shown: without entry k there is nothing to do.
    if (k < 1 || static_cast<std::size_t>(k) > state.entry_paths.size()) return;
    const Text path = state.entry_paths[static_cast<std::size_t>(k - 1)];
    DownloadLines lines = locate_download(state.config, path);
    state.download_urls = std::move(lines.urls);
    if (!state.download_urls.empty()) {
        state.download_name = window.file_list()->cell_text(r, 0);
        state.download_path = path;
        open_download_dialog(state, window);
        return;
    }
    platform::show_message(utf8_to_ansi("无法下载！可能是因为文件是空的或者是个空的文件夹！错误代码 :") + lines.answer);
}

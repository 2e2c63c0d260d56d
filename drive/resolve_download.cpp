/*
 * Finds download addresses for one drive entry. locating_url builds the request, resolve_download
 * sends it, and extract_download_urls scans the raw answer for every "url" string value. Found
 * addresses go to state.download_urls, with the row's caption as the name, before the download
 * dialog opens; otherwise a message shows the whole answer.
 */
#include "drive/resolve_download.h"

#include "app/app_state.h"
#include "app/drive_window.h"
#include "download/download_dialog.h"
#include "http/text.h"
#include "http/wininet_request.h"
#include "platform/ui.h"

namespace {

constexpr const char* kLocatePath =
    "/rest/2.0/pcs/file?method=locatedownload&app_id=508012&ver=2.0&dtype=0&esl=1&ehps=0&check_blue=1"
    "&clienttype=1&path=";

}  // namespace

Text locating_url(const AppState& state, const Text& entry_path) {
    return state.config.pcs_base + kLocatePath + url_encode(entry_path, true, true);
}

std::vector<Text> extract_download_urls(const Text& answer) {
    static const Text kOpen = "{\"url\":\"";
    std::vector<Text> urls;
    std::size_t from = 1;
    // Positions from gbk::find are used as 1-based, with 0 for none, so the loop stops when no
    // further "url" object follows.
    while (const std::size_t at = gbk::find(answer, kOpen, static_cast<std::ptrdiff_t>(from))) {
        // The value runs to its closing quote: the first one no backslash escapes.
        std::size_t i = at - 1 + kOpen.size();
        const std::size_t start = i;
        bool closed = false;
        for (; i < answer.size(); i += gbk::char_length(answer, i)) {
            if (answer[i] == '\\') {
                ++i;
                continue;
            }
            if (answer[i] == '"') {
                closed = true;
                break;
            }
        }
        // An unterminated value ends the scan; addresses found before it are kept.
        if (!closed) break;
        const Text url = gbk::trim_blanks(answer.substr(start, i - start));
        if (!url.empty()) urls.push_back(url);
        // i is the 0-based index of the closing quote, so i + 2 is the 1-based position just past
        // it, where the next search starts.
        from = i + 2;
    }
    return urls;
}

void resolve_download(AppState& state, DriveWindow& window, int k, int r) {
    // The folder may have changed since it was shown: without entry k there is nothing to do.
    if (k < 1 || static_cast<std::size_t>(k) > state.entry_paths.size()) return;
    const Text& path = state.entry_paths[static_cast<std::size_t>(k - 1)];
    const Text body = gbk::text_from_bytes(wininet_request(locating_url(state, path)));
    state.download_urls = extract_download_urls(body);
    if (!state.download_urls.empty()) {
        // The name is the caption of list row r, not the full path.
        state.download_name = window.file_list()->cell_text(r, 0);
        open_download_dialog(state, window);
        return;
    }
    platform::show_message(utf8_to_ansi("无法下载！可能是因为文件是空的或者是个空的文件夹！错误代码 :") + body);
}

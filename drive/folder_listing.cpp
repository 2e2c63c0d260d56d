/*
 * Lists a drive folder in the window's file list. list_folder fetches the folder's JSON listing,
 * serialises the parsed document again and pulls each entry's path out of that text into
 * state.entry_paths, whose order matches the list rows. The folder shown is kept as the list's
 * header text. activate_entry opens a folder row, or, when listing the entry yields no rows, goes
 * back up and passes that entry to resolve_download; go_up relists the parent taken from the
 * header text.
 */
#include "drive/folder_listing.h"

#include "app/app_state.h"
#include "app/drive_window.h"
#include "drive/extract_all_between.h"
#include "drive/resolve_download.h"
#include "http/text.h"
#include "http/wininet_request.h"
#include "platform/ui.h"

namespace {

constexpr const char* kListingQuery =
    "&logid=QJL0NUTpHGd3BEK1JJYbTHj2FXHfGxTmNfglBwZ6Oj==&num=100&order=time&desc=1&clienttype=0&showempty=0"
    "&web=1&page=1&channel=chunlei&web=1&app_id=508012";

// The serialised document keeps a path's quotes and backslashes escaped; a name holding
// them must be shown and opened as it is.
Text unescape_path(const Text& escaped) {
    Text out;
    out.reserve(escaped.size());
    // Steps by whole GBK characters, so a second byte that equals a backslash is never read as an
    // escape.
    for (std::size_t i = 0; i < escaped.size(); i += gbk::char_length(escaped, i)) {
        if (escaped[i] == '\\' && i + 1 < escaped.size() && (escaped[i + 1] == '"' || escaped[i + 1] == '\\')) {
            out += escaped[++i];
            continue;
        }
        out.append(escaped, i, gbk::char_length(escaped, i));
    }
    return out;
}

}  // namespace

Text listing_url(const AppState& state, const Text& encoded_path) {
    return state.config.api_base + "/api/list?dir=" + encoded_path + "&bdstoken=" + state.bdstoken + kListingQuery;
}

int list_folder(AppState& state, DriveWindow& window, Text& path) {
    // An empty path lists the root.
    if (path.empty()) path = url_encode("/", false, false);
    window.show();
    const Text answer = wininet_get_text(listing_url(state, path));
    (void)state.json.parse(answer);
    const Text folder = url_decode(path, true);
    platform::ReportList& list = *window.file_list();
    list.set_header_text(0, folder);
    const Text serialised = state.json.to_text();
    // Each entry's path is the text between its "path" key and the local_ctime key that follows it
    // in the serialised document.
    extract_all_between(serialised, "\"path\":\"", "\",\"local_ctime", state.entry_paths);
    for (Text& entry : state.entry_paths) entry = unescape_path(entry);
    list.delete_all();
    const int count = static_cast<int>(state.entry_paths.size());
    for (int k = 1; k <= count; ++k) {
        const Text& entry = state.entry_paths[static_cast<std::size_t>(k - 1)];
        // Captions drop the folder's prefix: in "/a", "/a/b.txt" shows as "b.txt"; at the root
        // every slash is removed.
        const Text caption = folder != "/" ? gbk::replace_all(entry, folder + "/", "") : gbk::replace_all(entry, "/", "");
        list.insert_item(k - 1, caption);
    }
    return count;
}

void activate_entry(AppState& state, DriveWindow& window) {
    const int r = window.file_list()->first_selected_row();
    if (r < 0 || static_cast<std::size_t>(r) >= state.entry_paths.size()) return;
    const Text entry = state.entry_paths[static_cast<std::size_t>(r)];
    Text encoded = url_encode(entry, false, true);
    list_folder(state, window, encoded);
    // An entry counts as a folder when listing it gives at least one row; otherwise the parent is
    // listed again, which rebuilds entry_paths, and row r is resolved as the 1-based entry r + 1.
    if (window.file_list()->item_count() >= 1) return;  // a folder with content: now inside it
    go_up(state, window);
    resolve_download(state, window, r + 1, r);
}

void go_up(AppState& state, DriveWindow& window) {
    const Text folder = window.file_list()->header_text(0);
    const std::size_t slash = folder.rfind('/');
    // "/a/b" gives "/a"; a header without a slash is listed again as it is.
    const Text parent = slash == Text::npos ? folder : folder.substr(0, slash);
    Text encoded = url_encode(parent, false, true);
    list_folder(state, window, encoded);
}

void refresh_root(AppState& state, DriveWindow& window) {
    Text root;
    list_folder(state, window, root);
}

#include "behaviours/folder_listing.h"

#include "behaviours/resolve_download.h"
#include "ground/text.h"
#include "platform/qt/ui.h"
#include "service/drive_listing.h"
#include "windows/app_state.h"
#include "windows/drive_window.h"

namespace {

// One navigation at a time: reading a listing lets window events run, and a click taken
// then would start a second navigation inside the first, mixing two folders in one list.
class Navigation {
public:
    explicit Navigation(AppState& state) : state_(state), started_(!state.navigating) { state.navigating = true; }
    ~Navigation() {
        if (started_) state_.navigating = false;
    }
    Navigation(const Navigation&) = delete;
    Navigation& operator=(const Navigation&) = delete;
    bool started() const { return started_; }

private:
    AppState& state_;
    bool started_;
};

void list_parent(AppState& state, DriveWindow& window) {
    const Text folder = window.file_list()->header_text(0);
    const std::size_t slash = folder.rfind('/');
    const Text parent = slash == Text::npos ? folder : folder.substr(0, slash);
    Text encoded = url_encode(parent, false, true);
    list_folder(state, window, encoded);
}

}  // namespace

int list_folder(AppState& state, DriveWindow& window, Text& path) {
    if (path.empty()) path = url_encode("/", false, false);
    window.show();
    const Text folder = url_decode(path, true);
    platform::ReportList& list = *window.file_list();
    // The folder shown stays, rows and entries together, until the first page is in.
    bool replaced = false;
    auto replace = [&] {
        if (replaced) return;
        replaced = true;
        list.set_header_text(0, folder);
        list.delete_all();
        state.entry_paths.clear();
        state.entries.clear();
    };
    // The window runs between pages and rows appear page by page, so a large folder
    // neither freezes it nor shows nothing until the end.
    (void)fetch_whole_listing(state.config, state.bdstoken, path, [&](const FolderListing& so_far) {
        platform::process_window_events();
        replace();
        std::vector<Text> captions;
        std::vector<bool> folders;
        captions.reserve(so_far.entries.size() - state.entries.size());
        for (std::size_t k = state.entries.size(); k < so_far.entries.size(); ++k) {
            state.entries.push_back(so_far.entries[k]);
            state.entry_paths.push_back(so_far.entries[k].path);
            captions.push_back(entry_caption(so_far.entries[k].path, folder));
            folders.push_back(so_far.entries[k].is_dir);
        }
        list.append_items(captions, folders);
        return true;
    });
    replace();
    return static_cast<int>(state.entry_paths.size());
}

void activate_entry(AppState& state, DriveWindow& window) {
    const Navigation navigation(state);
    if (!navigation.started()) return;
    const int r = window.file_list()->first_selected_row();
    if (r < 0 || static_cast<std::size_t>(r) >= state.entry_paths.size()) return;
    const Text entry = state.entry_paths[static_cast<std::size_t>(r)];
    Text encoded = url_encode(entry, false, true);
    list_folder(state, window, encoded);
    if (window.file_list()->item_count() >= 1) return;  // a folder with content: now inside it
    list_parent(state, window);
    resolve_download(state, window, r + 1, r);
}

void go_up(AppState& state, DriveWindow& window) {
    const Navigation navigation(state);
    if (navigation.started()) list_parent(state, window);
}

void refresh_root(AppState& state, DriveWindow& window) {
    const Navigation navigation(state);
    if (!navigation.started()) return;
    Text root;
    list_folder(state, window, root);
}

#include "behaviours/folder_listing.h"

#include "behaviours/resolve_download.h"
#include "ground/text.h"
#include "platform/qt/ui.h"
#include "platform/system/free_memory.h"
#include "service/drive_listing.h"
#include "windows/app_state.h"
#include "windows/drive_window.h"

#include <memory>
#include <utility>

namespace {

// Shows one page of a listing. The folder shown before stays, rows and entries together,
// until the first page of the new one is in.
void show_page(AppState& state, DriveWindow& window, const Text& folder, bool first, std::vector<DriveEntry> page) {
    platform::ReportList& list = *window.file_list();
    if (first) {
        list.set_header_text(0, folder);
        list.delete_all();
        state.entry_paths.clear();
        state.entries.clear();
    }
    std::vector<Text> captions;
    std::vector<bool> folders;
    captions.reserve(page.size());
    for (DriveEntry& entry : page) {
        captions.push_back(entry_caption(entry.path, folder));
        folders.push_back(entry.is_dir);
        state.entry_paths.push_back(entry.path);
        state.entries.push_back(std::move(entry));
    }
    list.append_items(captions, folders);
}

void list_parent(AppState& state, DriveWindow& window, std::function<void(int)> done) {
    const Text folder = window.file_list()->header_text(0);
    const std::size_t slash = folder.rfind('/');
    const Text parent = slash == Text::npos ? folder : folder.substr(0, slash);
    list_folder(state, window, url_encode(parent, false, true), std::move(done));
}

// One navigation at a time: a click taken while a listing is read would mix two folders
// in one list. False when one is under way: the click is ignored.
bool begin_navigation(AppState& state) {
    if (state.navigating) return false;
    state.navigating = true;
    return true;
}

}  // namespace

void list_folder(AppState& state, DriveWindow& window, Text path, std::function<void(int)> done) {
    if (path.empty()) path = url_encode("/", false, false);
    window.show();
    const Text folder = url_decode(path, true);
    AppState* s = &state;
    DriveWindow* w = &window;
    state.worker.run(w, [s, w, config = state.config, token = state.bdstoken, path, folder,
                         done = std::move(done)](const platform::BackgroundWorker::Job& job) {
        // Rows appear page by page, so a large folder does not show nothing until the end.
        std::size_t sent = 0;
        bool first = true;
        const FolderListing listing = fetch_whole_listing(config, token, path, [&](const FolderListing& so_far) {
            std::vector<DriveEntry> page(so_far.entries.begin() + static_cast<std::ptrdiff_t>(sent), so_far.entries.end());
            job.post.post([s, w, folder, first, page = std::move(page)]() mutable {
                show_page(*s, *w, folder, first, std::move(page));
            });
            sent = so_far.entries.size();
            first = false;
            return !job.stopping;
        });
        const bool refused = listing.error == kListingNotSignedIn;
        const bool complete = listing.complete;
        job.post.post([s, w, folder, none = first, done, refused, complete] {
            // No page at all (a refusal, a file, an empty folder): the list is emptied under
            // the requested header.
            if (none) show_page(*s, *w, folder, true, {});
            // The service no longer takes the session: "登录" offers a new one. A listing it
            // took shows there is one.
            if (refused) w->offer_sign_in(true);
            if (complete) w->offer_sign_in(false);
            if (done) done(static_cast<int>(s->entry_paths.size()));
            // A big folder's answer and pages are gone by now: give their memory back.
            platform::release_free_memory();
        });
    });
}

void activate_entry(AppState& state, DriveWindow& window) {
    const int r = window.file_list()->first_selected_row();
    if (state.navigating || r < 0 || static_cast<std::size_t>(r) >= state.entry_paths.size()) return;
    state.navigating = true;
    const Text entry = state.entry_paths[static_cast<std::size_t>(r)];
    AppState* s = &state;
    DriveWindow* w = &window;
    list_folder(state, window, url_encode(entry, false, true), [s, w, r](int count) {
        if (count >= 1) {  // a folder with content: now inside it
            s->navigating = false;
            return;
        }
        list_parent(*s, *w, [s, w, r](int) {
            resolve_download(*s, *w, r + 1, r, [s] { s->navigating = false; });
        });
    });
}

void go_up(AppState& state, DriveWindow& window) {
    if (!begin_navigation(state)) return;
    list_parent(state, window, [s = &state](int) { s->navigating = false; });
}

void refresh_root(AppState& state, DriveWindow& window) {
    if (!begin_navigation(state)) return;
    list_folder(state, window, {}, [s = &state](int) { s->navigating = false; });
}

/*
 * Expands a selection depth first: visit records a file or descends into a folder, and folder
 * lists that folder whole and visits each of its entries in listing order. The names vector works
 * as a stack, pushed before and popped after each descent, so each file copies the folder names
 * that lead to it. A path already in seen is skipped.
 */
#include "service/selection_files.h"

#include "ground/text.h"
#include "service/drive_listing.h"

#include <set>

namespace {

struct Expander {
    const ServiceConfig& config;
    const Text& bdstoken;
    const ExpansionProgress& keep_going;
    SelectionFiles out;
    std::set<Text> seen;

    bool go_on() {
        if (out.stopped) return false;
        // Once keep_going refuses, stopped latches and keep_going is never asked again.
        if (keep_going && !keep_going()) out.stopped = true;
        return !out.stopped;
    }

    void folder(const Text& path, std::vector<Text>& names, int depth) {
        if (!seen.insert(path).second) return;
        // A selected folder is listed at depth 1, so the 65th nested level is reported unlisted
        // without a fetch.
        if (depth > kMaxFolderDepth) {
            out.unlisted_folders.push_back(path);
            return;
        }
        const FolderListing listing = fetch_whole_listing(config, bdstoken, url_encode(path, false, true),
                                                          [this](const FolderListing&) { return go_on(); });
        if (!listing.complete) {
            // A listing cut short by a stop is not reported as unlisted.
            if (!out.stopped) out.unlisted_folders.push_back(path);
            return;
        }
        for (const DriveEntry& entry : listing.entries) {
            if (!go_on()) return;
            visit(entry, names, depth);
        }
    }

    void visit(const DriveEntry& entry, std::vector<Text>& names, int depth) {
        if (!entry.is_dir) {
            out.files.push_back(FileToFetch{entry.path, names, entry.size});
            return;
        }
        names.push_back(drive_name(entry.path));
        folder(entry.path, names, depth + 1);
        names.pop_back();
    }
};

}  // namespace

SelectionFiles expand_selection(const ServiceConfig& config, const Text& bdstoken,
                                const std::vector<DriveEntry>& selection, const ExpansionProgress& keep_going) {
    Expander expander{config, bdstoken, keep_going, {}, {}};
    std::vector<Text> names;
    for (const DriveEntry& entry : selection) {
        if (!expander.go_on()) break;
        expander.visit(entry, names, 0);
    }
    return std::move(expander.out);
}

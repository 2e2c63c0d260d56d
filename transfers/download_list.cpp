/*
 * Keeps records_ in memory and rewrites the whole file through save after every change; load
 * replaces memory with what the file holds. Indices are positions in records_, so a remove shifts
 * every later record down by one.
 */
#include "transfers/download_list.h"

LoadedDownloads DownloadList::load() {
    LoadedDownloads loaded = load_download_list(file_);
    records_ = loaded.records;
    return loaded;
}

bool DownloadList::add(DownloadRecord record) {
    records_.push_back(std::move(record));
    return save();
}

bool DownloadList::remove(std::size_t index) {
    // An index past the end changes nothing, so there is nothing to write and this reports
    // success.
    if (index >= records_.size()) return true;
    records_.erase(records_.begin() + static_cast<std::ptrdiff_t>(index));
    return save();
}

bool DownloadList::set_paused(std::size_t index, bool paused) {
    // An unchanged value skips the write; only a real change touches the file.
    if (index >= records_.size() || records_[index].paused == paused) return true;
    records_[index].paused = paused;
    return save();
}

bool DownloadList::set_gid(std::size_t index, const std::string& gid) {
    if (index >= records_.size() || records_[index].gid == gid) return true;
    records_[index].gid = gid;
    return save();
}

// A linear scan that returns the first match; the path, the folder and the backend must all be
// equal.
std::optional<std::size_t> DownloadList::find(const Text& drive_path, const Text& folder,
                                             DownloadBackend backend) const {
    for (std::size_t i = 0; i < records_.size(); ++i) {
        if (records_[i].drive_path == drive_path && records_[i].folder == folder && records_[i].backend == backend) {
            return i;
        }
    }
    return std::nullopt;
}

std::optional<std::size_t> DownloadList::find_target(const Text& name, const Text& folder,
                                                   DownloadBackend backend) const {
    for (std::size_t i = 0; i < records_.size(); ++i) {
        if (records_[i].name == name && records_[i].folder == folder && records_[i].backend == backend) return i;
    }
    return std::nullopt;
}

bool DownloadList::save() const { return save_download_list(file_, records_); }

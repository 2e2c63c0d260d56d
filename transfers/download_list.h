#pragma once
// The download list kept in step with its file: every change is written at once, so a
// crash loses nothing. Records stay in list order (the order of the rows).

#include "transfers/download_list_file.h"

#include <filesystem>
#include <optional>
#include <vector>

class DownloadList {
public:
    explicit DownloadList(std::filesystem::path file = default_download_list_file()) : file_(std::move(file)) {}

    // Replaces the records with the file's (see load_download_list).
    LoadedDownloads load();

    const std::vector<DownloadRecord>& records() const { return records_; }
    std::size_t size() const { return records_.size(); }
    const std::filesystem::path& file() const { return file_; }

    // Each change is kept in memory even when the file could not be written; false then.
    [[nodiscard]] bool add(DownloadRecord record);
    [[nodiscard]] bool remove(std::size_t index);
    [[nodiscard]] bool set_paused(std::size_t index, bool paused);
    // The daemon's id of a daemon record's task (empty: the daemon no longer has it).
    [[nodiscard]] bool set_gid(std::size_t index, const std::string& gid);

    // The record fetching this drive path into this folder by `backend`, if there is one.
    std::optional<std::size_t> find(const Text& drive_path, const Text& folder,
                                    DownloadBackend backend = DownloadBackend::engine) const;
    // The record saved as `name` into `folder` by `backend`: two of them would write one file.
    std::optional<std::size_t> find_target(const Text& name, const Text& folder,
                                           DownloadBackend backend = DownloadBackend::engine) const;

private:
    [[nodiscard]] bool save() const;

    std::filesystem::path file_;
    std::vector<DownloadRecord> records_;
};

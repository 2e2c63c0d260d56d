#pragma once
// The drive as a folder on disk: drive paths ("/a/b", UTF-8) mapped safely below the root.

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace fakedrive {

struct DriveEntry {
    std::string path;  // drive path, UTF-8, "/" separated
    std::string name;
    bool is_dir = false;
    std::uint64_t size = 0;
    std::int64_t mtime = 0;  // seconds since the epoch
};

// A drive path percent-encoded for an address: unreserved bytes and "/" stay as they are.
std::string encode_drive_path(const std::string& drive_path);

class DriveFolder {
public:
    explicit DriveFolder(std::filesystem::path root) : root_(std::move(root)) {}

    // The file-system path of a drive path, or nothing when it would leave the root
    // (a ".." component, a NUL) or is not absolute. A backslash is an ordinary character.
    std::optional<std::filesystem::path> locate(const std::string& drive_path) const;

    // Entries of a folder, newest first when `newest_first`, else oldest first; nothing
    // when the folder does not exist or is a file.
    std::optional<std::vector<DriveEntry>> list(const std::string& drive_path, bool newest_first) const;

    const std::filesystem::path& root() const { return root_; }

private:
    // Large folders are read once per change of the folder (its own modification time), as
    // the service pages a folder it has indexed: without it every page of a 10 000-entry
    // folder would read all 10 000 files again.
    struct Cached {
        std::filesystem::file_time_type changed;
        std::vector<DriveEntry> entries;  // in the order asked for
    };
    static constexpr std::size_t kCacheFrom = 1000;

    std::filesystem::path root_;
    mutable std::mutex cache_mutex_;
    mutable std::map<std::string, Cached> cache_;
};

}  // namespace fakedrive

/*
 * Maps drive paths to files below a root folder, percent-encodes drive paths for links, and lists
 * folders sorted by modification time. list() resolves its folder through locate(), so every path
 * rule applies to listings as well. It keeps listings of large folders in a cache shared across
 * threads under cache_mutex_. The cache is keyed by folder and sort order and checked against the
 * folder's own modification time.
 */
#include "fakedrive/drive_folder.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <system_error>

namespace fakedrive {

// Each byte is judged alone, so every byte of a multibyte UTF-8 character becomes its own %XX; "/a
// b.txt" becomes "/a%20b.txt".
std::string encode_drive_path(const std::string& drive_path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char ch : drive_path) {
        const auto c = static_cast<unsigned char>(ch);
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
            out += ch;
        } else {
            out += '%';
            // The high nibble comes first, then the low one.
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        }
    }
    return out;
}

std::optional<std::filesystem::path> DriveFolder::locate(const std::string& drive_path) const {
    if (drive_path.empty() || drive_path[0] != '/') return std::nullopt;
    if (drive_path.find('\0') != std::string::npos) return std::nullopt;
    std::filesystem::path result = root_;
    std::size_t start = 1;
    // The loop runs once past the last slash so the final part is taken. "/a//./b/" resolves to
    // root/a/b, because empty parts and "." parts are skipped.
    while (start <= drive_path.size()) {
        std::size_t end = drive_path.find('/', start);
        if (end == std::string::npos) end = drive_path.size();
        const std::string part = drive_path.substr(start, end - start);
        // A ".." anywhere refuses the whole path rather than being resolved.
        if (part == "..") return std::nullopt;
        if (!part.empty() && part != ".") result /= part;
        start = end + 1;
    }
    return result;
}

std::optional<std::vector<DriveEntry>> DriveFolder::list(const std::string& drive_path, bool newest_first) const {
    const auto folder = locate(drive_path);
    std::error_code ec;
    if (!folder || !std::filesystem::is_directory(*folder, ec)) return std::nullopt;
    // The folder's time is read before the cache is consulted and is stored with the listing; an
    // error gives file_time_type::min().
    const auto changed = std::filesystem::last_write_time(*folder, ec);
    {
        const std::lock_guard<std::mutex> lock(cache_mutex_);
        const auto hit = cache_.find(folder->string() + (newest_first ? "|newest" : "|oldest"));
        // A hit returns a copy of the stored vector.
        if (hit != cache_.end() && hit->second.changed == changed) return hit->second.entries;
    }
    std::vector<DriveEntry> entries;
    // Trailing slashes are dropped, so the children of "/a/" read "/a/x". The root, and a path
    // made only of slashes, give an empty prefix and children like "/x".
    const std::string prefix = drive_path == "/" ? "" : drive_path.substr(0, drive_path.find_last_not_of('/') + 1);
    for (const auto& item : std::filesystem::directory_iterator(*folder, ec)) {
        DriveEntry entry;
        entry.name = item.path().filename().string();
        // rfind(".", 0) matches only at position 0, that is, a leading dot.
        if (entry.name.rfind(".", 0) == 0) continue;  // hidden bookkeeping files
        entry.path = prefix + "/" + entry.name;
        entry.is_dir = item.is_directory(ec);
        entry.size = entry.is_dir ? 0 : item.file_size(ec);
        const auto time = item.last_write_time(ec);
        // Converted to system-clock seconds since the epoch.
        entry.mtime = std::chrono::duration_cast<std::chrono::seconds>(
                          std::chrono::file_clock::to_sys(time).time_since_epoch())
                          .count();
        entries.push_back(std::move(entry));
    }
    // Equal times fall back to name order, which gives the same order on every call.
    std::sort(entries.begin(), entries.end(), [newest_first](const DriveEntry& a, const DriveEntry& b) {
        if (a.mtime != b.mtime) return newest_first ? a.mtime > b.mtime : a.mtime < b.mtime;
        return a.name < b.name;
    });
    // Only listings of kCacheFrom (1000) entries or more are cached; smaller folders are read
    // again on every call.
    if (entries.size() >= kCacheFrom) {
        const std::lock_guard<std::mutex> lock(cache_mutex_);
        cache_[folder->string() + (newest_first ? "|newest" : "|oldest")] = Cached{changed, entries};
    }
    return entries;
}

}  // namespace fakedrive

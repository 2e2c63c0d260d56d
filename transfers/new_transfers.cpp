/*
 * Packs each NewTransfer into one PackedQueue entry: a fixed Head copied as raw bytes, then the
 * drive path, name, folder and URL back to back, with their lengths kept in the Head. When a
 * file's folder equals the one pushed just before, it is stored empty and same_folder is set. pop
 * then restores it from the last folder it read, which is the same one, since the queue is
 * first-in first-out.
 */
#include "transfers/new_transfers.h"

#include <cstring>
#include <string>
#include <string_view>

namespace {

// A file's fixed fields, then the lengths of its texts; the texts follow.
struct Head {
    std::int64_t expected_size;
    std::int32_t line;
    std::uint32_t path, name, folder, url;
    std::uint8_t daemon;
    std::uint8_t same_folder;  // the folder is the one of the file before: not repeated
};

}  // namespace

void NewTransfers::push(const NewTransfer& f) {
    // The first file after an empty queue always carries its folder in full.
    const bool same = !queue_.empty() && f.folder == pushed_folder_;
    Head head{f.expected_size,
              f.line,
              static_cast<std::uint32_t>(f.drive_path.size()),
              static_cast<std::uint32_t>(f.name.size()),
              static_cast<std::uint32_t>(same ? 0 : f.folder.size()),
              static_cast<std::uint32_t>(f.url.size()),
              static_cast<std::uint8_t>(f.backend == DownloadBackend::daemon),
              static_cast<std::uint8_t>(same)};
    queue_.push({std::string_view(reinterpret_cast<const char*>(&head), sizeof head), f.drive_path, f.name,
                 same ? std::string_view() : std::string_view(f.folder), f.url});
    if (!same) pushed_folder_ = f.folder;
}

NewTransfer NewTransfers::pop() {
    std::string_view bytes = queue_.front();
    Head head{};
    // memcpy, not a cast: the Head starts at whatever byte offset the entry has in its piece.
    std::memcpy(&head, bytes.data(), sizeof head);
    bytes.remove_prefix(sizeof head);
    auto take = [&bytes](std::size_t n) {
        Text text(bytes.substr(0, n));
        bytes.remove_prefix(n);
        return text;
    };
    NewTransfer f;
    f.drive_path = take(head.path);
    f.name = take(head.name);
    if (head.same_folder == 0) popped_folder_ = take(head.folder);
    f.folder = popped_folder_;
    f.url = take(head.url);
    f.line = head.line;
    f.backend = head.daemon != 0 ? DownloadBackend::daemon : DownloadBackend::engine;
    f.expected_size = head.expected_size;
    queue_.pop();
    return f;
}

#pragma once
// The download list shared by every program of the user (the window, any number of
// terminals), in its file beside a lock file. No writer loses another's change: every
// change is appended to the file under an exclusive flock, after reading what others
// appended since, and reaches the disk (fdatasync) before the lock is let go. A change
// costs in proportion to itself, not to the list; now and then the file is compacted
// (rewritten whole under a unique temporary name, flushed, renamed, its folder flushed).
//
// The file (UTF-8), one entry a line, later entries overriding earlier ones:
//
//   tarrow-downloads 2
//   put<TAB>STATE<TAB>LINE<TAB>DRIVE PATH<TAB>NAME<TAB>FOLDER<TAB>BACKEND<TAB>GID<TAB>SIZE<TAB>OWNER<TAB>PROBLEM<TAB>CODE
//   del<TAB>FOLDER/NAME
//
// STATE is "run" or "paused"; LINE the download line chosen, 1 to 999, or 0 for every line
// at once (a reader from before that choice skips such an entry and keeps the file aside); BACKEND "engine" or "aria2" (GID: the daemon's task id, or
// empty); SIZE the listed size or -1; OWNER the id of the program running it (empty: none,
// see owner_lock.h); PROBLEM a word for why it is paused ("none", "engine_failed", ...)
// with its CODE. A record is known by its destination, FOLDER/NAME: a put replaces the
// record of that destination in place, del removes it. Field escapes are those of the
// first format. A file of that first format ("tarrow-downloads 1", records only) is read
// as it is and rewritten in this one at the first change. Unreadable lines are skipped and
// the file as it was is copied beside it as downloads.list.bad.

#include "transfers/download_record.h"
#include "transfers/record_store.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

struct ListChange {
    Text key;                               // destination_key(folder, name)
    std::optional<DownloadRecord> record;   // nothing: delete
};

class TransferList {
public:
    explicit TransferList(std::filesystem::path file);
    ~TransferList();
    TransferList(const TransferList&) = delete;
    TransferList& operator=(const TransferList&) = delete;

    const std::filesystem::path& file() const { return file_; }

    // Reads what others changed since the last read (under a shared lock). False when the
    // file could not be read; the records then stay as they were.
    [[nodiscard]] bool refresh();

    // Under the exclusive lock: reads what others changed, lets `decide` look at the records
    // as they now are and name the changes, and writes them in one append. False when they
    // could not be written: nothing of them is kept then, in memory or on disk.
    [[nodiscard]] bool change(const std::function<std::vector<ListChange>(const TransferList&)>& decide);

    // A copy of the record of that destination key, built for the call.
    std::optional<DownloadRecord> find(const Text& key) const { return records_.find(key); }
    bool contains(const Text& key) const { return records_.contains(key); }
    std::size_t size() const { return records_.size(); }
    // Every record in list order (first put first); `owner`: only that program's records.
    void for_each(const std::function<void(const Text& key, const DownloadRecord&)>& visit,
                  const std::optional<std::string_view>& owner = std::nullopt) const {
        records_.for_each(visit, owner);
    }

    // Keys changed (by anyone) since the last call, each once; after a reload: every key,
    // old and new.
    std::vector<Text> take_touched();

    int skipped_lines() const { return skipped_; }            // lines the last full read could not use
    const std::filesystem::path& kept_aside() const { return kept_aside_; }
    std::uint64_t bytes_written() const { return bytes_written_; }  // for the bench: the cost of changes

private:
    bool read_tail(int fd, bool exclusive);
    void reset();
    void apply(const ListChange& change);
    bool compact(int lock_fd);
    void touch(const Text& key);

    std::filesystem::path file_;
    int lock_fd_ = -1;
    RecordStore records_;
    std::uint64_t inode_ = 0;
    std::uint64_t offset_ = 0;       // bytes of the file read and applied (whole lines)
    std::size_t entries_ = 0;        // entries in the file now: what compaction saves
    bool old_format_ = false;        // read from the first format: rewritten at the first change
    bool have_header_ = false;
    int skipped_ = 0;
    std::filesystem::path kept_aside_;
    std::vector<Text> touched_;
    std::unordered_map<Text, bool> touched_set_;
    std::uint64_t bytes_written_ = 0;
};

// One record as an entry line ("put...", with its newline), and a deletion.
std::string format_put(const DownloadRecord& record);
std::string format_del(const Text& key);

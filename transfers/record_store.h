#pragma once
// The download list's records in memory, kept small: a list of a 100 000-file folder is
// held by every program that runs it. A record is one 32-byte slot and one block of its
// own texts; its folder and owner, which many records share, are kept once; the key
// (folder + "/" + name) is not kept apart but worked out from them. Records keep the order
// of their first put; a put of a listed destination replaces that record in place.

#include "transfers/download_record.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class RecordStore {
public:
    RecordStore();
    ~RecordStore();
    RecordStore(const RecordStore&) = delete;
    RecordStore& operator=(const RecordStore&) = delete;

    // Stores `record` under its destination key (destination_key(folder, name)).
    void put(const DownloadRecord& record);
    // False when no record has that key.
    bool erase(std::string_view key);
    void clear();

    std::size_t size() const { return live_; }
    bool contains(std::string_view key) const { return lookup(key) != kNone; }
    std::optional<DownloadRecord> find(std::string_view key) const;

    // Every record in order, each built for the call. `owner`: only the records that
    // program owns, the others not even built.
    void for_each(const std::function<void(const Text& key, const DownloadRecord&)>& visit,
                  const std::optional<std::string_view>& owner = std::nullopt) const;

private:
    // One string kept once for the records that share it, while any does.
    class Shared {
    public:
        std::uint32_t hold(std::string_view text);
        void let_go(std::uint32_t id);
        std::string_view at(std::uint32_t id) const { return texts_[id]; }
        std::optional<std::uint32_t> id_of(std::string_view text) const;
        void clear();

    private:
        std::deque<std::string> texts_;  // stable: the map views them
        std::vector<std::uint32_t> uses_;
        std::vector<std::uint32_t> unused_;
        std::unordered_map<std::string_view, std::uint32_t> ids_;
    };

    struct Slot {
        std::unique_ptr<char[]> text;  // drive path, name and gid, each after its length; null: deleted
        std::int64_t expected_size = -1;
        std::uint32_t folder = 0;
        std::uint32_t owner = 0;
        std::int32_t problem_code = 0;
        std::int16_t line = 0;
        std::uint8_t problem = 0;
        std::uint8_t flags = 0;
    };
    static constexpr std::uint32_t kNone = UINT32_MAX;

    struct Texts {
        std::string_view drive_path, name, gid;
    };
    static Texts texts_of(const Slot& slot);
    std::string_view folder_of(const Slot& slot) const { return folders_.at(slot.folder); }
    std::uint64_t hash_of(const Slot& slot) const;
    bool has_key(const Slot& slot, std::string_view key) const;
    DownloadRecord record_of(const Slot& slot) const;
    void fill(Slot& slot, const DownloadRecord& record);
    void empty_slot(Slot& slot);

    // Open addressing over slot numbers: position of `key` in slots_, or kNone.
    std::uint32_t lookup(std::string_view key) const;
    void index_insert(std::uint32_t slot);
    void rebuild_index(std::size_t capacity);
    void drop_deleted_slots();

    std::deque<Slot> slots_;
    std::vector<std::uint32_t> index_;  // slot + 1; 0 empty; kNone a deleted place
    std::size_t index_used_ = 0;        // places not empty (live and deleted)
    std::size_t live_ = 0;
    Shared folders_;
    Shared owners_;
};

/*
 * Keeps download records as compact slots in a deque, found by destination key through an
 * open-addressing hash index. Each slot holds its drive path, name and gid in one buffer, and its
 * folder and owner as ids into reference-counted Shared tables, so records in one folder store
 * that folder once. The index stores a slot number plus one, 0 for a never-used place and kNone
 * for a deleted one. put and erase rebuild it to keep it at most half full, and erase compacts the
 * slots once deleted ones pile up. A slot with no text buffer is deleted.
 */
#include "transfers/record_store.h"

#include "transfers/local_names.h"

#include <cstring>

namespace {

constexpr std::uint8_t kLive = 1, kPaused = 2, kDaemon = 4;

// FNV-1a over the key's bytes, fed in pieces: a slot's key is never put together to be hashed.
struct KeyHash {
    // FNV-1a runs byte by byte, so feeding folder, separator and name in turn gives the same value
    // as hashing the joined key. hash_of and hash_of_key must agree for lookup to find what
    // index_insert placed.
    std::uint64_t value = 14695981039346656037ull;
    void add(std::string_view bytes) {
        for (const char c : bytes) {
            value ^= static_cast<unsigned char>(c);
            value *= 1099511628211ull;
        }
    }
};

std::uint64_t hash_of_key(std::string_view key) {
    KeyHash h;
    h.add(key);
    return h.value;
}

void put_length(char*& at, std::size_t n) {
    const auto v = static_cast<std::uint32_t>(n);
    std::memcpy(at, &v, sizeof v);
    at += sizeof v;
}

std::size_t take_length(const char*& at) {
    std::uint32_t v = 0;
    std::memcpy(&v, at, sizeof v);
    at += sizeof v;
    return v;
}

}  // namespace

// ---- shared strings ----

std::uint32_t RecordStore::Shared::hold(std::string_view text) {
    if (const auto at = ids_.find(text); at != ids_.end()) {
        ++uses_[at->second];
        return at->second;
    }
    std::uint32_t id;
    // Ids freed by let_go are reused before the tables grow.
    if (!unused_.empty()) {
        id = unused_.back();
        unused_.pop_back();
        texts_[id] = std::string(text);
        uses_[id] = 1;
    } else {
        id = static_cast<std::uint32_t>(texts_.size());
        texts_.emplace_back(text);
        uses_.push_back(1);
    }
    // The index key views the stored copy in texts_[id], not the caller's text.
    ids_.emplace(std::string_view(texts_[id]), id);
    return id;
}

void RecordStore::Shared::let_go(std::uint32_t id) {
    if (--uses_[id] != 0) return;
    // The index entry goes before the text is emptied, while its view still reads the old bytes.
    ids_.erase(std::string_view(texts_[id]));
    std::string().swap(texts_[id]);
    unused_.push_back(id);
}

std::optional<std::uint32_t> RecordStore::Shared::id_of(std::string_view text) const {
    const auto at = ids_.find(text);
    if (at == ids_.end()) return std::nullopt;
    return at->second;
}

void RecordStore::Shared::clear() {
    ids_.clear();
    texts_.clear();
    uses_.clear();
    unused_.clear();
}

// ---- records ----

RecordStore::RecordStore() = default;
RecordStore::~RecordStore() = default;

RecordStore::Texts RecordStore::texts_of(const Slot& slot) {
    const char* at = slot.text.get();
    const std::size_t path = take_length(at);
    const std::size_t name = take_length(at);
    const std::size_t gid = take_length(at);
    // Buffer layout: three uint32 lengths, then the bytes. E.g. path "a/b" (3), name "b" (1) and
    // an empty gid give lengths 3,1,0, the path at offset 12, the name at 15 and the gid at 16.
    return {std::string_view(at, path), std::string_view(at + path, name), std::string_view(at + path + name, gid)};
}

std::uint64_t RecordStore::hash_of(const Slot& slot) const {
    const auto k = local_names::destination_key_parts(folder_of(slot), texts_of(slot).name);
    KeyHash h;
    h.add(k.folder);
    h.add(k.separator);
    h.add(k.name);
    return h.value;
}

bool RecordStore::has_key(const Slot& slot, std::string_view key) const {
    const auto k = local_names::destination_key_parts(folder_of(slot), texts_of(slot).name);
    // Compares piece by piece, so the slot's key is never built; the length check first rules out
    // a key that merely starts the same.
    if (key.size() != k.folder.size() + k.separator.size() + k.name.size()) return false;
    if (key.substr(0, k.folder.size()) != k.folder) return false;
    key.remove_prefix(k.folder.size());
    if (key.substr(0, k.separator.size()) != k.separator) return false;
    return key.substr(k.separator.size()) == k.name;
}

DownloadRecord RecordStore::record_of(const Slot& slot) const {
    const Texts t = texts_of(slot);
    DownloadRecord r;
    r.drive_path = Text(t.drive_path);
    r.name = Text(t.name);
    r.folder = Text(folder_of(slot));
    r.line = slot.line;
    r.paused = (slot.flags & kPaused) != 0;
    r.backend = (slot.flags & kDaemon) != 0 ? DownloadBackend::daemon : DownloadBackend::engine;
    r.gid = std::string(t.gid);
    r.expected_size = slot.expected_size;
    r.owner = std::string(owners_.at(slot.owner));
    r.problem = static_cast<ProblemKind>(slot.problem);
    r.problem_code = slot.problem_code;
    return r;
}

void RecordStore::fill(Slot& slot, const DownloadRecord& r) {
    const std::size_t size = 3 * sizeof(std::uint32_t) + r.drive_path.size() + r.name.size() + r.gid.size();
    auto text = std::make_unique_for_overwrite<char[]>(size);
    char* at = text.get();
    put_length(at, r.drive_path.size());
    put_length(at, r.name.size());
    put_length(at, r.gid.size());
    for (const std::string_view part : {std::string_view(r.drive_path), std::string_view(r.name), std::string_view(r.gid)}) {
        std::memcpy(at, part.data(), part.size());
        at += part.size();
    }
    // Held before the old ones are let go: a shared text both use stays.
    const std::uint32_t folder = folders_.hold(r.folder);
    const std::uint32_t owner = owners_.hold(r.owner);
    // A slot without text is fresh from put and has no folder or owner to let go.
    if (slot.text) {
        folders_.let_go(slot.folder);
        owners_.let_go(slot.owner);
    }
    slot.text = std::move(text);
    slot.folder = folder;
    slot.owner = owner;
    slot.expected_size = r.expected_size;
    slot.problem_code = r.problem_code;
    slot.line = static_cast<std::int16_t>(r.line);
    slot.problem = static_cast<std::uint8_t>(r.problem);
    slot.flags = static_cast<std::uint8_t>(kLive | (r.paused ? kPaused : 0) |
                                           (r.backend == DownloadBackend::daemon ? kDaemon : 0));
}

void RecordStore::empty_slot(Slot& slot) {
    if (!slot.text) return;
    folders_.let_go(slot.folder);
    owners_.let_go(slot.owner);
    // Resetting clears text, which marks the slot deleted for rebuild_index, drop_deleted_slots
    // and for_each.
    slot = Slot{};
}

// ---- the index ----

std::uint32_t RecordStore::lookup(std::string_view key) const {
    if (index_.empty()) return kNone;
    // A non-empty index_ always has a size of 64 doubled, a power of two, so the mask wraps the
    // probe.
    const std::size_t mask = index_.size() - 1;
    for (std::size_t at = hash_of_key(key) & mask;; at = (at + 1) & mask) {
        const std::uint32_t entry = index_[at];
        // A never-used place ends the probe; a deleted place does not, as the key may lie beyond
        // it.
        if (entry == 0) return kNone;
        if (entry != kNone && has_key(slots_[entry - 1], key)) return entry - 1;
    }
}

void RecordStore::index_insert(std::uint32_t slot) {
    const std::size_t mask = index_.size() - 1;
    std::size_t at = hash_of(slots_[slot]) & mask;
    while (index_[at] != 0 && index_[at] != kNone) at = (at + 1) & mask;
    if (index_[at] == 0) ++index_used_;
    index_[at] = slot + 1;
}

void RecordStore::rebuild_index(std::size_t capacity) {
    std::vector<std::uint32_t>(capacity, 0).swap(index_);
    index_used_ = 0;
    for (std::size_t i = 0; i < slots_.size(); ++i) {
        if (slots_[i].text) index_insert(static_cast<std::uint32_t>(i));
    }
}

// Moving slots changes their numbers, so the index must be rebuilt after this.
void RecordStore::drop_deleted_slots() {
    std::deque<Slot> kept;
    for (Slot& s : slots_) {
        if (s.text) kept.push_back(std::move(s));
    }
    slots_.swap(kept);
}

void RecordStore::put(const DownloadRecord& record) {
    const Text key = local_names::destination_key(record.folder, record.name);
    const std::uint32_t at = lookup(key);
    // Same destination: the record is replaced in place, and its key is unchanged.
    if (at != kNone) {
        fill(slots_[at], record);
        return;
    }
    // At most half the places in use, deleted ones counted: a lookup stays a few probes.
    if (2 * (index_used_ + 1) > index_.size()) {
        std::size_t capacity = 64;
        while (capacity < 4 * (live_ + 1)) capacity *= 2;
        rebuild_index(capacity);
    }
    slots_.emplace_back();
    fill(slots_.back(), record);
    index_insert(static_cast<std::uint32_t>(slots_.size() - 1));
    ++live_;
}

bool RecordStore::erase(std::string_view key) {
    if (index_.empty()) return false;
    const std::size_t mask = index_.size() - 1;
    for (std::size_t at = hash_of_key(key) & mask;; at = (at + 1) & mask) {
        const std::uint32_t entry = index_[at];
        if (entry == 0) return false;
        // Probing goes on past deleted places and other keys that share the start place.
        if (entry == kNone || !has_key(slots_[entry - 1], key)) continue;
        empty_slot(slots_[entry - 1]);
        // Marked kNone, not 0, so probes for keys placed after it still go on.
        index_[at] = kNone;
        --live_;
        break;
    }
    // Deleted slots are dropped once they outnumber the records.
    if (slots_.size() > 2 * live_ + 1024) {
        // E.g. with 100 live records, compaction starts once more than 1224 slots exist.
        drop_deleted_slots();
        std::size_t capacity = 64;
        while (capacity < 4 * (live_ + 1)) capacity *= 2;
        rebuild_index(capacity);
    }
    return true;
}

void RecordStore::clear() {
    slots_.clear();
    std::vector<std::uint32_t>().swap(index_);
    index_used_ = 0;
    live_ = 0;
    folders_.clear();
    owners_.clear();
}

std::optional<DownloadRecord> RecordStore::find(std::string_view key) const {
    const std::uint32_t at = lookup(key);
    if (at == kNone) return std::nullopt;
    return record_of(slots_[at]);
}

void RecordStore::for_each(const std::function<void(const Text&, const DownloadRecord&)>& visit,
                           const std::optional<std::string_view>& owner) const {
    std::optional<std::uint32_t> owner_id;
    if (owner) {
        // Owner filtering then compares ids, not strings.
        owner_id = owners_.id_of(*owner);
        if (!owner_id) return;  // nobody's record
    }
    for (const Slot& s : slots_) {
        if (!s.text || (owner_id && s.owner != *owner_id)) continue;
        const DownloadRecord r = record_of(s);
        // The key is rebuilt for each record, as the slot does not store it.
        visit(local_names::destination_key(r.folder, r.name), r);
    }
}

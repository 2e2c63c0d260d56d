/*
 * Builds a flat record in one heap block. create allocates a zeroed block and sets the alignment,
 * fill byte and growth step; add_field appends each field at the current end, pads it and records
 * its offset, size and name CRC. read_field and write_field find a field by that CRC and copy
 * bytes out or in. When an add_field grows the block, the used bytes move into a larger zeroed
 * block, so pointers from create or address() taken earlier no longer point at the record.
 */
#include "engine_binding/record_buffer.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>

namespace {

std::unique_ptr<std::uint8_t[]> zeroed_block(std::int32_t size) {
    if (size < 0) return nullptr;
    // Nothrow new returns null instead of throwing, and the trailing () zero-fills the bytes.
    return std::unique_ptr<std::uint8_t[]>(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(size)]());
}

// The first bytes of `value` into a field of `size` bytes. An empty value has no storage
// (its data() may be null), and memcpy from null is undefined even for zero bytes.
void copy_value(std::uint8_t* field, std::int32_t size, const Bytes& value) {
    const std::size_t count = std::min(value.size(), static_cast<std::size_t>(size));
    // A longer value is cut to the field; a shorter one leaves the field's later bytes as they
    // were, which after add_field are zero but after write_field are the old contents.
    if (count > 0) std::memcpy(field, value.data(), count);
}

}  // namespace

// The reflected CRC-32 with polynomial 0xEDB88320; e.g. "123456789" gives 0xCBF43926. The table is
// built once, on the first call.
std::uint32_t RecordBuffer::crc32(const Text& bytes) {
    static const auto table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    std::uint32_t crc = 0xFFFFFFFFu;  // a previous value of 0, inverted
    for (const char ch : bytes) crc = table[(crc ^ static_cast<std::uint8_t>(ch)) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

std::uint8_t* RecordBuffer::create(std::int32_t alignment, std::uint8_t fill_byte, std::int32_t initial_capacity,
                                   std::int32_t growth) {
    // Frees the old block and forgets its fields before the new settings are taken.
    release();
    alignment_ = alignment;
    growth_ = growth;
    fill_bytes_ = Bytes{fill_byte};
    block_ = zeroed_block(initial_capacity);
    if (!block_) return nullptr;
    // Capacity is set only once the block exists; a failed create leaves capacity 0 and later
    // add_field calls fail.
    capacity_ = initial_capacity;
    return block_.get();
}

void RecordBuffer::release() {
    used_ = 0;
    entries_.clear();
    block_.reset();
    capacity_ = 0;
}

bool RecordBuffer::add_field(const Text& name, std::int32_t size, const Bytes& value) {
    // The duplicate test compares CRCs, so a different name with the same CRC is refused too.
    if (!block_ || size < 0 || find_field(name) != 0) return false;
    // Pads the field's size, not its offset; since every field is padded and the first starts at
    // 0, each offset stays a multiple of the alignment. E.g. size 5 with alignment 4 gives 3
    // padding bytes, 8 in all.
    std::int32_t padding = alignment_ > 0 ? size % alignment_ : 0;
    if (padding != 0) padding = alignment_ - padding;
    // Computed in 64 bits so the sum cannot overflow before it is checked.
    const std::int64_t needed = static_cast<std::int64_t>(used_) + size + padding;
    if (needed > capacity_) {
        if (growth_ <= 0) return false;
        std::int64_t grown = capacity_;
        while (grown < needed) grown += growth_;
        if (grown > INT32_MAX) return false;
        auto bigger = zeroed_block(static_cast<std::int32_t>(grown));
        if (!bigger) return false;
        // Only the used bytes are copied; everything after them in the new block is zero.
        if (used_ > 0) std::memcpy(bigger.get(), block_.get(), static_cast<std::size_t>(used_));
        block_ = std::move(bigger);
        capacity_ = static_cast<std::int32_t>(grown);
    }
    // Every failure returns before this point, so a refused field leaves the record as it was.
    const std::int32_t offset = used_;
    entries_.push_back({name, offset, size, crc32(name)});
    copy_value(block_.get() + offset, size, value);
    // Padding takes the fill byte, not zero, so it is told apart from field contents.
    for (std::int32_t i = 0; i < padding; ++i) block_[static_cast<std::size_t>(offset + size + i)] = fill_bytes_[0];
    used_ += size + padding;
    return true;
}

std::int32_t RecordBuffer::find_field(const Text& name) const {
    const std::uint32_t crc = crc32(name);
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        // Entries are searched in order and the first CRC match wins; the 1-based result keeps 0
        // free for absent.
        if (entries_[i].name_crc == crc) return static_cast<std::int32_t>(i + 1);
    }
    return 0;
}

Bytes RecordBuffer::read_field(const Text& name) const {
    const std::int32_t position = find_field(name);
    if (position == 0) return {};
    const FieldEntry& e = entries_[static_cast<std::size_t>(position - 1)];
    // A copy of the field's bytes; changing it does not change the record.
    return Bytes(block_.get() + e.offset, block_.get() + e.offset + e.size);
}

bool RecordBuffer::write_field(const Text& name, const Bytes& value) {
    const std::int32_t position = find_field(name);
    if (position == 0) return false;
    const FieldEntry& e = entries_[static_cast<std::size_t>(position - 1)];
    // Fields keep the size they were added with; a value is only cut or written over the start.
    copy_value(block_.get() + e.offset, e.size, value);
    return true;
}

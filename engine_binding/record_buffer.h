#pragma once
// A flat record laid out one named field after another in one zero-filled block, so the
// engine can be handed records whose layout it fixes, and values read back by name.
// Fields are found by the CRC-32 of their name. Not copyable.

#include "ground/gbk_text.h"

#include <cstdint>
#include <memory>
#include <vector>

class RecordBuffer {
public:
    RecordBuffer() = default;
    ~RecordBuffer() { release(); }
    RecordBuffer(const RecordBuffer&) = delete;
    RecordBuffer& operator=(const RecordBuffer&) = delete;

    // Starts a new empty record; the previous one is freed. Null when memory cannot be had.
    std::uint8_t* create(std::int32_t alignment = 1, std::uint8_t fill_byte = 0xCC,
                         std::int32_t initial_capacity = 1024, std::int32_t growth = 1024);
    void release();

    // Appends a field of `size` bytes holding `value` (cut to the field, the rest zero),
    // padded with the fill byte to the alignment. False for a name already present (by
    // CRC) or when the block cannot grow; the record is then unchanged.
    [[nodiscard]] bool add_field(const Text& name, std::int32_t size, const Bytes& value = {});
    std::int32_t find_field(const Text& name) const;  // 1-based, 0 when absent
    Bytes read_field(const Text& name) const;
    [[nodiscard]] bool write_field(const Text& name, const Bytes& value);

    std::int32_t length() const { return used_; }
    std::uint8_t* address() const { return block_.get(); }
    std::int32_t capacity() const { return capacity_; }

    static std::uint32_t crc32(const Text& bytes);

private:
    struct FieldEntry {
        Text name;
        std::int32_t offset = 0;
        std::int32_t size = 0;
        std::uint32_t name_crc = 0;
    };

    Bytes fill_bytes_{0xCC};
    std::int32_t used_ = 0;
    std::unique_ptr<std::uint8_t[]> block_;
    std::vector<FieldEntry> entries_;
    std::int32_t alignment_ = 1;
    std::int32_t growth_ = 1024;
    std::int32_t capacity_ = 0;
};

/*
 * Stores each string as a 4-byte length followed by its bytes, appended to the last piece. front
 * and pop walk the first piece from read_, and a piece is dropped once read_ reaches its end.
 */
#include "transfers/packed_queue.h"

#include <cstdint>
#include <cstring>

namespace {

constexpr std::size_t kPiece = 64 * 1024;

std::size_t length_at(const std::string& piece, std::size_t at) {
    std::uint32_t n = 0;
    std::memcpy(&n, piece.data() + at, sizeof n);
    return n;
}

}  // namespace

void PackedQueue::push(std::initializer_list<std::string_view> parts) {
    std::size_t size = 0;
    for (const std::string_view part : parts) size += part.size();
    const std::size_t need = sizeof(std::uint32_t) + size;
    // A new piece starts when the string would pass the last piece's reserved capacity; a string
    // larger than 64 KiB gets a piece reserved to its own size.
    if (pieces_.empty() || pieces_.back().size() + need > pieces_.back().capacity()) {
        pieces_.emplace_back();
        pieces_.back().reserve(need > kPiece ? need : kPiece);
    }
    const auto n = static_cast<std::uint32_t>(size);
    std::string& piece = pieces_.back();
    piece.append(reinterpret_cast<const char*>(&n), sizeof n);
    for (const std::string_view part : parts) piece.append(part);
    ++count_;
}

std::string_view PackedQueue::front() const {
    const std::string& piece = pieces_.front();
    return std::string_view(piece).substr(read_ + sizeof(std::uint32_t), length_at(piece, read_));
}

void PackedQueue::pop() {
    read_ += sizeof(std::uint32_t) + length_at(pieces_.front(), read_);
    --count_;
    if (read_ == pieces_.front().size()) {
        pieces_.pop_front();
        read_ = 0;
    }
}

void PackedQueue::clear() {
    pieces_.clear();
    read_ = 0;
    count_ = 0;
}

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

void PackedQueue::push(std::string_view bytes) {
    const std::size_t need = sizeof(std::uint32_t) + bytes.size();
    if (pieces_.empty() || pieces_.back().size() + need > pieces_.back().capacity()) {
        pieces_.emplace_back();
        pieces_.back().reserve(need > kPiece ? need : kPiece);
    }
    const auto n = static_cast<std::uint32_t>(bytes.size());
    std::string& piece = pieces_.back();
    piece.append(reinterpret_cast<const char*>(&n), sizeof n);
    piece.append(bytes);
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

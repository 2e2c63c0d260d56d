/*
 * Decides whether a partial download may continue. It compares a remote file's length, ETag and
 * Last-Modified, and keeps them as four text lines in a sidecar file. It also reads an aria2
 * version-1 control file to learn its total and completed bytes. Reader walks the control file's
 * big-endian fields in order, and any failed check turns the whole read into nothing.
 */
#include "engine/resume_record.h"

#include <algorithm>
#include <bit>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

namespace xldl {
namespace {

namespace fs = std::filesystem;

constexpr const char* kIdentityMagic = "tarrow-remote-file 1";
constexpr std::int64_t kBlock = 16 * 1024;  // aria2's unit inside a piece

// Big-endian fields of a control file, with a cursor that stops at the end.
class Reader {
public:
    explicit Reader(std::string bytes) : bytes_(std::move(bytes)) {}
    // Reads n bytes (at most 8) as one big-endian number and advances; with too few bytes left it
    // fails without moving the cursor.
    bool take(std::size_t n, std::uint64_t& value) {
        if (n > 8 || bytes_.size() - at_ < n) return false;
        value = 0;
        for (std::size_t i = 0; i < n; ++i) value = (value << 8) | static_cast<unsigned char>(bytes_[at_ + i]);
        at_ += n;
        return true;
    }
    bool skip(std::uint64_t n, std::string* into = nullptr) {
        if (bytes_.size() - at_ < n) return false;
        if (into != nullptr) *into = bytes_.substr(at_, static_cast<std::size_t>(n));
        at_ += static_cast<std::size_t>(n);
        return true;
    }

private:
    std::string bytes_;
    std::size_t at_ = 0;
};

std::int64_t bits_set(const std::string& bitfield) {
    std::int64_t n = 0;
    for (const char c : bitfield) n += std::popcount(static_cast<unsigned char>(c));
    return n;
}

// Bit 0 is the most significant bit of the first byte; the index must lie within the bitfield.
bool bit_set(const std::string& bitfield, std::uint64_t index) {
    return (static_cast<unsigned char>(bitfield[index / 8]) >> (7 - index % 8)) & 1;
}

}  // namespace

bool same_version(const RemoteIdentity& a, const RemoteIdentity& b) {
    if (a.length < 0 || a.length != b.length) return false;
    // An ETag on either side decides alone; without one, two empty Last-Modified values also
    // match, so then only the lengths agree.
    if (!a.etag.empty() || !b.etag.empty()) return a.etag == b.etag;
    return a.last_modified == b.last_modified;
}

bool same_remote_file(const RemoteIdentity& saved, const RemoteIdentity& now) {
    // A saved record naming no version is refused, so a match on length alone is never used to
    // resume.
    if (saved.etag.empty() && saved.last_modified.empty()) return false;
    return same_version(saved, now);
}

bool write_identity(const fs::path& file, const RemoteIdentity& identity) {
    const fs::path temporary = file.string() + ".new";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << kIdentityMagic << '\n'
            << identity.length << '\n'
            << identity.etag << '\n'
            << identity.last_modified << '\n';
        if (!out.flush()) {
            std::error_code ec;
            fs::remove(temporary, ec);
            return false;
        }
    }
    std::error_code ec;
    fs::rename(temporary, file, ec);
    if (ec) fs::remove(temporary, ec);
    return !ec;
}

std::optional<RemoteIdentity> read_identity(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::string magic, length;
    RemoteIdentity identity;
    if (!std::getline(in, magic) || magic != kIdentityMagic || !std::getline(in, length) ||
        !std::getline(in, identity.etag) || !std::getline(in, identity.last_modified)) {
        return std::nullopt;
    }
    try {
        std::size_t used = 0;
        // The length line must be a whole number: stoll throws on empty or out-of-range text, and
        // used catches trailing bytes, so 12a is rejected.
        identity.length = std::stoll(length, &used);
        if (used != length.size()) return std::nullopt;
    } catch (...) {
        return std::nullopt;
    }
    return identity;
}

std::optional<ControlSummary> read_control_file(const fs::path& file) {
    std::error_code ec;
    const auto size = fs::file_size(file, ec);
    if (ec || size == 0 || size > (64u << 20)) return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    Reader r({std::istreambuf_iterator<char>(in), {}});
    std::uint64_t version, extension, hash_length, piece_length, total, uploaded, bitfield_length, in_flight;
    std::string bitfield;
    // Fields in order: version (2 bytes, must be 1), extension (4), hash length (4, must be 0),
    // piece length (4, nonzero), total (8, at most 2^62), uploaded (8), bitfield length (4).
    if (!r.take(2, version) || version != 1 || !r.take(4, extension) || !r.take(4, hash_length) ||
        hash_length != 0 || !r.take(4, piece_length) || piece_length == 0 || !r.take(8, total) ||
        total > (1ull << 62) || !r.take(8, uploaded) || !r.take(4, bitfield_length)) {
        return std::nullopt;
    }
    // Pieces are rounded up: a total of 2,500,000 with 1 MiB pieces gives 3, and so a bitfield of
    // 1 byte.
    const std::uint64_t pieces = (total + piece_length - 1) / piece_length;
    if (bitfield_length != (pieces + 7) / 8 || !r.skip(bitfield_length, &bitfield) || !r.take(4, in_flight)) {
        return std::nullopt;
    }
    ControlSummary summary;
    summary.total = static_cast<std::int64_t>(total);
    // The last piece may be short: here 2,500,000 − 2 × 1,048,576 = 402,848 bytes.
    const auto last_piece = static_cast<std::int64_t>(total - (pieces == 0 ? 0 : (pieces - 1) * piece_length));
    summary.completed = bits_set(bitfield) * static_cast<std::int64_t>(piece_length);
    // Each set bit counts a full piece, so a finished last piece gives back its missing part: 3 ×
    // 1,048,576 − 645,728 = 2,500,000.
    if (pieces > 0 && bit_set(bitfield, pieces - 1)) summary.completed -= static_cast<std::int64_t>(piece_length) - last_piece;
    for (std::uint64_t i = 0; i < in_flight; ++i) {
        std::uint64_t index, length, blocks_length;
        std::string blocks;
        if (!r.take(4, index) || index >= pieces || !r.take(4, length) || length > piece_length ||
            !r.take(4, blocks_length) || blocks_length > piece_length || !r.skip(blocks_length, &blocks)) {
            return std::nullopt;
        }
        // Finished blocks of the piece, counted at 16 KiB each and capped at its length so a short
        // piece is not overcounted.
        summary.completed += std::min<std::int64_t>(bits_set(blocks) * kBlock, static_cast<std::int64_t>(length));
    }
    summary.completed = std::min(summary.completed, summary.total);
    return summary;
}

}  // namespace xldl

/*
 * Writes a fixed tree of folders and pseudo-random files under a root, each file's bytes derived
 * from a seed so they can be regenerated and compared. make_sample_drive walks its list in order.
 * It creates each folder, or writes each file through write_pattern_file with the entry's position
 * as its seed, and gives each entry a modification time one minute later than the entry before.
 */
#include "fakedrive/sample_drive.h"

#include <chrono>
#include <fstream>
#include <system_error>
#include <vector>

namespace fakedrive {

bool write_pattern_file(const std::filesystem::path& file, std::uint64_t size, std::uint32_t seed) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    std::vector<char> block(1 << 20);
    // The seed is multiplied by an odd constant and 1 is added, so seed 1 starts at 2654435762.
    // Each byte is the low eight bits of the next xorshift state.
    std::uint32_t state = seed * 2654435761u + 1;
    // Written in blocks of at most 1 MiB; a size of 0 leaves an empty file.
    for (std::uint64_t written = 0; written < size;) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), size - written));
        for (std::size_t i = 0; i < n; ++i) {
            state ^= state << 13;  // xorshift: cheap and not periodic over a few hundred MiB
            state ^= state >> 17;
            state ^= state << 5;
            block[i] = static_cast<char>(state);
        }
        out.write(block.data(), static_cast<std::streamsize>(n));
        written += n;
    }
    return static_cast<bool>(out);
}

bool make_sample_drive(const std::filesystem::path& root) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // Parents come before their children in the list, since files are written without creating
    // their folders.
    struct Item {
        const char* path;  // UTF-8, below the root
        std::uint64_t size;  // files only
        bool folder;
    } items[] = {
        {"文档", 0, true},
        {"文档/说明.txt", 4096, false},
        {"文档/报告 2026.pdf", 2u << 20, false},
        {"照片", 0, true},
        {"照片/2017", 0, true},
        {"照片/2017/海边.jpg", 3u << 20, false},
        {"空文件夹", 0, true},
        {"my files", 0, true},
        {"my files/notes.txt", 1500, false},
        {"readme.txt", 300, false},
        {"big.bin", 64u << 20, false},
    };
    const auto base = std::chrono::file_clock::now() - std::chrono::hours(24);
    std::uint32_t seed = 1;
    for (const auto& item : items) {
        // The cast to char8_t makes the filesystem library read the name as UTF-8 rather than in
        // the narrow locale encoding.
        const fs::path target = root / fs::path(reinterpret_cast<const char8_t*>(item.path));
        if (item.folder) {
            fs::create_directories(target, ec);
            if (ec) return false;
        } else if (!write_pattern_file(target, item.size, seed)) {
            return false;
        }
        // Distinct times give a stable newest-first order.
        fs::last_write_time(target, base + std::chrono::minutes(seed), ec);
        ++seed;
    }
    return true;
}

}  // namespace fakedrive

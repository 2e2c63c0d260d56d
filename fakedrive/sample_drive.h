#pragma once
// A small drive to browse and download from: nested folders, Chinese names, a name with
// spaces, an empty folder, a few files of a few MiB and one of 64 MiB.

#include <cstdint>
#include <filesystem>
#include <string>

namespace fakedrive {

// Fills `root` with the sample drive. Returns false when it cannot be written.
bool make_sample_drive(const std::filesystem::path& root);

// Writes a file of `size` bytes whose content depends on `seed` and the offset, so a
// download can be checked against it byte for byte.
bool write_pattern_file(const std::filesystem::path& file, std::uint64_t size, std::uint32_t seed);

}  // namespace fakedrive

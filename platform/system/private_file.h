#pragma once
// Writing a whole file so that a crash or a full disk never leaves it half written: the
// bytes go to a file beside it, reach the disk, and only then take its name.

#include <filesystem>
#include <string_view>

#include <sys/types.h>

namespace platform {

// Writes `bytes` as `file` with permissions `mode`, making missing folders (0700) first.
// False when anything failed; the old file, if any, is then left as it was.
[[nodiscard]] bool write_file_atomically(const std::filesystem::path& file, std::string_view bytes,
                                         mode_t mode = 0600);

}  // namespace platform

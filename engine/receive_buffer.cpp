/*
 * Reads the limit from the given file and returns kReceiveBuffer only when that limit reaches it.
 */
#include "engine/receive_buffer.h"

#include <fstream>

namespace xldl {

std::optional<std::int64_t> receive_buffer(const std::filesystem::path& rmem_max) {
    std::ifstream in(rmem_max);
    std::int64_t allowed = 0;
    if (!(in >> allowed) || allowed < kReceiveBuffer) return std::nullopt;
    return kReceiveBuffer;
}

}  // namespace xldl

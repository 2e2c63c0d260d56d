#pragma once
// The receive buffer each of aria2's connections asks for. Left to itself, the kernel grows
// a connection's buffer up to net.ipv4.tcp_rmem's limit (32 MiB on some systems): sixteen
// connections then queue hundreds of MiB that are copied out long after they came, cold in
// the cache, and a fast download costs a third more CPU. A fixed 2 MiB still leaves each
// connection a window of about 2 MiB (20 MiB/s at 100 ms), far above what the service's
// lines give one connection. Where the system would cut the request down
// (net.core.rmem_max below it, 208 KiB by default), the kernel's own tuning is kept: a
// smaller window would slow far servers.

#include <cstdint>
#include <filesystem>
#include <optional>

namespace xldl {

inline constexpr std::int64_t kReceiveBuffer = 2 << 20;

// kReceiveBuffer when `rmem_max` (the file holding the largest buffer a program may ask
// for) allows it; nothing when it is smaller or cannot be read.
[[nodiscard]] std::optional<std::int64_t> receive_buffer(
    const std::filesystem::path& rmem_max = "/proc/sys/net/core/rmem_max");

}  // namespace xldl

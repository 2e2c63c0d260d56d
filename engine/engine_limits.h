#pragma once
// How long the engine waits on a server that sends nothing, or next to nothing, before it
// gives a task up. TARROW_ENGINE_STALL_SECONDS shortens the wait for tests.

#include <chrono>
#include <cstdint>

namespace xldl {

inline constexpr std::int64_t kLowestSpeed = 1024;  // bytes per second, over the whole stall window

// The stall window: 60 s unless the environment asks for 1 to 3600 s. Read when the engine starts.
std::chrono::seconds stall_window();

}  // namespace xldl

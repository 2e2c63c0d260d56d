/*
 * Reads the stall window from TARROW_ENGINE_STALL_SECONDS. A value that is unset, unparsable or
 * outside 1 to 3600 falls back to 60 seconds.
 */
#include "engine/engine_limits.h"

#include <cstdlib>
#include <string>

namespace xldl {

std::chrono::seconds stall_window() {
    constexpr std::chrono::seconds kDefault{60};
    const char* text = std::getenv("TARROW_ENGINE_STALL_SECONDS");
    if (text == nullptr) return kDefault;
    try {
        const long seconds = std::stol(text);
        return seconds >= 1 && seconds <= 3600 ? std::chrono::seconds(seconds) : kDefault;
    } catch (...) {
        return kDefault;
    }
}

}  // namespace xldl

#pragma once
// Watches one running transfer for a server that has gone silent (no data for the stall
// window: XL_FAIL_TIMEOUT) or that trickles (under kLowestSpeed over the whole window:
// XL_FAIL_TOO_SLOW). aria2's completed length moves in 16 KiB blocks and its speed fades
// over several seconds after the last byte, so neither tells alone that data still
// arrives: a write to the partial file does.

#include <chrono>
#include <cstdint>
#include <deque>

namespace xldl {

class ProgressWatch {
public:
    using Clock = std::chrono::steady_clock;

    explicit ProgressWatch(std::chrono::seconds window = std::chrono::seconds(60)) : window_(window) {}

    void restart(Clock::time_point now);
    // One look at the transfer (`wrote`: its file was written since the last look); the
    // fail code it has earned, or 0.
    [[nodiscard]] std::int32_t check(Clock::time_point now, std::int64_t done, std::int64_t speed, bool wrote);

private:
    struct Sample {
        Clock::time_point at;
        std::int64_t done;
        std::int64_t speed;
    };
    std::chrono::seconds window_;
    Clock::time_point started_{};
    Clock::time_point last_data_{};
    std::int64_t last_done_ = -1;
    std::deque<Sample> samples_;
};

}  // namespace xldl

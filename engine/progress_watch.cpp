/*
 * Each look records the transfer's completed length and speed in a deque trimmed to about one
 * window, after restart has set the clock. check reports a timeout for silence before it judges
 * speed, and it judges speed only once a full window has been watched.
 */
#include "engine/progress_watch.h"

#include "engine/engine_limits.h"
#include "engine/xldl.h"

#include <algorithm>

namespace xldl {

void ProgressWatch::restart(Clock::time_point now) {
    started_ = last_data_ = now;
    // -1 marks that no look has happened yet, so the first look's length does not count as new
    // data.
    last_done_ = -1;
    samples_.clear();
}

std::int32_t ProgressWatch::check(Clock::time_point now, std::int64_t done, std::int64_t speed, bool wrote) {
    // A change in length or a write counts as data, and each one resets the silence clock.
    if ((last_done_ >= 0 && done != last_done_) || wrote) last_data_ = now;
    last_done_ = done;
    // The loop below drops old samples but keeps one at or before the window's start, so the span
    // it measures reaches a full window.
    samples_.push_back({now, done, speed});
    while (samples_.size() > 1 && now - samples_[1].at >= window_) samples_.pop_front();

    if (now - last_data_ >= window_) return XL_FAIL_TIMEOUT;
    // Within the first window, or before the samples span one, the speed cannot yet be judged.
    if (now - started_ < window_ || now - samples_.front().at < window_) return 0;
    // Over the whole window: what arrived, by either measure.
    const double seconds = std::chrono::duration<double>(now - samples_.front().at).count();
    double speed_sum = 0;
    for (const auto& s : samples_) speed_sum += static_cast<double>(s.speed);
    const double mean_speed = speed_sum / static_cast<double>(samples_.size());
    const double arrived = static_cast<double>(done - samples_.front().done) / seconds;
    return std::max(mean_speed, arrived) < static_cast<double>(kLowestSpeed) ? XL_FAIL_TOO_SLOW : 0;
}

}  // namespace xldl

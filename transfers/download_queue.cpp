#include "transfers/download_queue.h"

#include "platform/system/settings.h"

#include <algorithm>
#include <charconv>
#include <string>

int max_downloads(const platform::Settings& settings) {
    const auto value = settings.get(kMaxDownloadsSetting);
    if (!value) return kDefaultMaxDownloads;
    int n = 0;
    const auto [end, ec] = std::from_chars(value->data(), value->data() + value->size(), n);
    if (ec != std::errc{} || end != value->data() + value->size() || n < 1 || n > kMostMaxDownloads) {
        return kDefaultMaxDownloads;
    }
    return n;
}

std::vector<std::size_t> due_to_start(const std::vector<QueueState>& states, int limit) {
    const auto running = std::count(states.begin(), states.end(), QueueState::running);
    std::ptrdiff_t free = std::max(1, limit) - running;
    std::vector<std::size_t> due;
    for (std::size_t i = 0; i < states.size() && free > 0; ++i) {
        if (states[i] != QueueState::waiting) continue;
        due.push_back(i);
        --free;
    }
    return due;
}

bool has_free_place(const std::vector<QueueState>& states, int limit) {
    return std::count(states.begin(), states.end(), QueueState::running) < std::max(1, limit);
}

#pragma once
// The queue: at most N downloads transfer at once; the others wait, in list order, and
// start as others finish. Pure decisions over states, no engine and no window, so the
// program and the terminal program schedule the same way.

#include <cstddef>
#include <vector>

namespace platform {
class Settings;
}

enum class QueueState {
    waiting,  // wants to transfer, not started yet (the list shows "等待中")
    running,  // handed to the engine and transferring
    paused,   // held by the user: takes no place and is never started by the queue
    ended,    // finished, failed or deleted: takes no place
};

// The settings key of N, and its default and bounds.
inline constexpr const char* kMaxDownloadsSetting = "max_downloads";
inline constexpr int kDefaultMaxDownloads = 3;
inline constexpr int kMostMaxDownloads = 16;

// N from the settings: a whole number 1 to 16, else the default.
int max_downloads(const platform::Settings& settings);

// The waiting entries to start now, first in list order first, as many as there are free
// places (limit minus running). A limit below 1 counts as 1.
std::vector<std::size_t> due_to_start(const std::vector<QueueState>& states, int limit);

// Whether one more download may start now without waiting.
bool has_free_place(const std::vector<QueueState>& states, int limit);

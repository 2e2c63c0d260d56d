#pragma once
// The queue's limit: at most N large downloads transfer at once (the transfer manager
// schedules); N is a setting the window and the terminal share.

namespace platform {
class Settings;
}

// The settings key of N, and its default and bounds.
inline constexpr const char* kMaxDownloadsSetting = "max_downloads";
inline constexpr int kDefaultMaxDownloads = 3;
inline constexpr int kMostMaxDownloads = 16;

// N from the settings: a whole number 1 to 16, else the default.
int max_downloads(const platform::Settings& settings);

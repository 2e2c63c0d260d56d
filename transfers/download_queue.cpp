/*
 * Reads the queue limit from the settings, falling back to the default when the value is absent or
 * out of form.
 */
#include "transfers/download_queue.h"

#include "platform/system/settings.h"

#include <charconv>
#include <string>

int max_downloads(const platform::Settings& settings) {
    const auto value = settings.get(kMaxDownloadsSetting);
    if (!value) return kDefaultMaxDownloads;
    int n = 0;
    const auto [end, ec] = std::from_chars(value->data(), value->data() + value->size(), n);
    // "4" gives 4; "0", "17", "4 " or "four" all give the default 3.
    if (ec != std::errc{} || end != value->data() + value->size() || n < 1 || n > kMostMaxDownloads) {
        return kDefaultMaxDownloads;
    }
    return n;
}

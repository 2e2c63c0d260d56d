#pragma once
// A download on the daemon as the progress list shows it: the same stat values and
// failure codes as the engine's task records, so both kinds of download share one list.

#include "ground/gbk_text.h"

#include <cstdint>
#include <string>

namespace remote {

// The engine's stat values (engine/xldl.h).
inline constexpr std::int32_t kStatFailed = 1;
inline constexpr std::int32_t kStatPaused = 2;
inline constexpr std::int32_t kStatDownloading = 3;
inline constexpr std::int32_t kStatFinished = 4;
inline constexpr std::int32_t kStatWaiting = 5;
// The failure code of a deleted task: the engine's, and aria2 reports a removed task with it too.
inline constexpr std::int32_t kFailRemoved = 31;

struct RemoteTaskState {
    std::string gid;                  // aria2's id of the task: 16 hex digits
    std::int32_t stat = kStatWaiting;
    std::int32_t fail_code = 0;       // aria2's errorCode when failed (the engine's codes are aria2's)
    std::int64_t total_bytes = 0;     // 0 while the size is not known yet
    std::int64_t done_bytes = 0;
    std::int32_t bytes_per_second = 0;
    Text file;                        // the first file's full path on the daemon's machine (GBK); may be empty
    Text failure;                     // aria2's errorMessage (GBK), empty unless failed

    // Done as a fraction from 0 to 1, as the engine's fPercent.
    float fraction() const {
        return total_bytes > 0 ? static_cast<float>(static_cast<double>(done_bytes) / static_cast<double>(total_bytes))
                               : 0.0f;
    }
};

}  // namespace remote

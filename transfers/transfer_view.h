#pragma once
// One download as its row shows it: what it fetches and where to (shared, never changed),
// and where it stands now. Views are values: a caller keeps them as long as it likes.

#include "transfers/download_record.h"
#include "transfers/transfer_state.h"

#include <cstdint>
#include <memory>

using TransferId = std::uint64_t;  // a download within one manager's life; never reused
using BatchId = std::uint64_t;     // one add() call; 0: restored from the list, not added here

// What a download fetches and where it lands. The key of a download is its destination
// path (folder + "/" + name): no two records of the list share one.
struct TransferTarget {
    Text drive_path;                  // GBK, "/a/b.txt"
    Text name;                        // the local file name actually used (may be "b (1).txt"), GBK
    Text folder;                      // the local folder (the daemon's: a folder on its machine), GBK
    DownloadBackend backend = DownloadBackend::engine;
    std::int64_t expected_size = -1;  // from the listing; -1 when not known

    Text key() const;                 // folder + "/" + name
};

struct TransferView {
    TransferId id = 0;
    BatchId batch = 0;
    std::shared_ptr<const TransferTarget> target;
    TransferState state = TransferState::waiting;
    TransferProblem problem;          // set when paused or blocked by a problem, or ended failed
    int line = 1;                     // the line the user chose, 1-based
    int line_used = 0;                // the line it runs on (0: not asked yet); differs when `line` was missing
    std::int64_t total = 0;           // bytes; 0 while unknown
    std::int64_t done = 0;
    std::int32_t speed = 0;           // bytes per second
    float fraction = 0;               // 0 to 1
    Text file_name;                   // the name the backend reports it writes (GBK); empty until known

    bool operator==(const TransferView& other) const;
};

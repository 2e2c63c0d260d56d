#pragma once
// The files of an add, as the caller hands them over and the manager takes them a slice
// at a time. Packed (transfers/packed_queue.h): a folder of 100 000 files waits as its
// names, not as 100 000 records of strings; files in a row with one folder keep it once.

#include "transfers/download_record.h"
#include "transfers/packed_queue.h"

#include <cstdint>

struct NewTransfer {
    Text drive_path;                  // GBK
    Text name;                        // the name wished for (already a safe local name), GBK
    Text folder;                      // GBK
    int line = 1;                     // the line the user chose
    DownloadBackend backend = DownloadBackend::engine;
    std::int64_t expected_size = -1;  // from the listing
    Text url;                         // an address already known (used once); empty: asked when its turn comes
};

class NewTransfers {
public:
    void push(const NewTransfer& file);
    // The first file, taken out. Not on an empty queue.
    NewTransfer pop();
    std::size_t size() const { return queue_.size(); }
    bool empty() const { return queue_.empty(); }

private:
    PackedQueue queue_;
    Text pushed_folder_;  // the folder of the last file pushed
    Text popped_folder_;  // ... and popped
};

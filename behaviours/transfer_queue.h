#pragma once
// The download list's rows and their records: adding a download, starting those whose
// turn has come, bringing back the list a previous run left, and dropping a row. Every
// change reaches the list file at once (transfers/download_list.h).

#include "ground/gbk_text.h"
#include "transfers/download_record.h"

#include <cstddef>

struct AppState;
class DriveWindow;

// Appends a row for `record` and keeps it in the list file. `url` is an address already
// known for it (empty: asked from the service when its turn comes). It starts at once
// when fewer than max_downloads transfer, else it waits ("等待中"). False when a download
// of the same name into the same folder is already in the list: nothing is added.
bool add_download(AppState& state, DriveWindow& window, const DownloadRecord& record, const Text& url = {});

// Starts waiting downloads while there is room. One without a known address first asks
// the service for fresh ones (only once signed in). A file the drive no longer has ends
// with a message and leaves the list; one whose addresses cannot be had now is paused.
void start_due_downloads(AppState& state, DriveWindow& window);

// Starts, or continues, the download of `row` now: with its engine task when it has one,
// else a new task (IsResume: a partial file from before is continued). False when it
// could not start (the row may then be gone, see start_due_downloads).
bool begin_transfer(AppState& state, DriveWindow& window, std::size_t row);

// The list a previous run left: a row for each record, paused ones paused ("暂停中"), the
// others waiting for their turn; then starts those that may. Rows already shown stay.
void restore_downloads(AppState& state, DriveWindow& window);

// Removes row `row` everywhere: the list, the handles, the queue and the list file.
void drop_download_row(AppState& state, DriveWindow& window, std::size_t row);

#pragma once
// The bench's actions that go through the program's download calls.

#include "behaviours/folder_listing.h"
#include "behaviours/transfer_queue.h"
#include "fakedrive/fake_drive.h"
#include "windows/app_state.h"
#include "windows/drive_window.h"

namespace bench {

inline void list_root(AppState& state, DriveWindow& window) { refresh_root(state, window); }

// A download of a.bin handed to the daemon in the settings.
inline void add_daemon_download(AppState& state, DriveWindow& window, const fakedrive::FakeDrive& drive) {
    (void)add_download(state, window, DownloadRecord{"/a.bin", "a.bin", "/tmp", 1, false, DownloadBackend::daemon},
                       drive.link_for("/a.bin"));
}

}  // namespace bench

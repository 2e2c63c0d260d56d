#pragma once
// The bench's actions that go through the program's download calls.

#include "behaviours/folder_listing.h"
#include "fakedrive/fake_drive.h"
#include "windows/app_state.h"
#include "windows/drive_window.h"

namespace bench {

inline void list_root(AppState& state, DriveWindow& window) { refresh_root(state, window); }

// A download of a.bin handed to the daemon in the settings.
inline void add_daemon_download(AppState& state, DriveWindow&, const fakedrive::FakeDrive& drive) {
    state.transfers->set_daemon(DaemonTarget{state.daemon.address, state.daemon.secret});
    NewTransfer t;
    t.drive_path = "/a.bin";
    t.name = "a.bin";
    t.folder = "/tmp";
    t.backend = DownloadBackend::daemon;
    t.url = drive.link_for("/a.bin");
    (void)state.transfers->add({t});
}

}  // namespace bench

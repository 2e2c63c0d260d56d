#pragma once
// Asks the download-locating service where a file can be fetched from, and opens the
// download dialog with one line per address.

#include "ground/gbk_text.h"

#include <functional>

struct AppState;
class DriveWindow;

// k: the 1-based entry of entry_paths; r: the file-list row that shows it. The request
// runs on the worker; returns at once. `done` runs on the interface thread once the
// answer is in, before the dialog or the message shows (also when there was nothing to ask).
void resolve_download(AppState& state, DriveWindow& window, int k, int r, std::function<void()> done = {});

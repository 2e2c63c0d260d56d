#pragma once
// Asks the download-locating service where a file can be fetched from, and opens the
// download dialog with one line per address.

#include "ground/gbk_text.h"

struct AppState;
class DriveWindow;

// k: the 1-based entry of entry_paths; r: the file-list row that shows it.
void resolve_download(AppState& state, DriveWindow& window, int k, int r);

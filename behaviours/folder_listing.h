#pragma once
// Listing a folder of the drive in the file list, and moving between folders. The
// listing is read on the worker; the rows come back page by page to the interface thread.

#include "ground/gbk_text.h"

#include <functional>

struct AppState;
class DriveWindow;

// Lists the folder whose percent-encoded path is `path` (empty for the root, "%2F") and
// shows the window. Returns at once; `done` runs on the interface thread with the number
// of entries shown once the listing has ended (never when the window is gone by then).
void list_folder(AppState& state, DriveWindow& window, Text path, std::function<void(int)> done = {});

// The file list's double-click: opens a folder, or resolves a file's download lines.
// While it runs (state.navigating) further clicks are ignored.
void activate_entry(AppState& state, DriveWindow& window);

// "返回上一页": lists the parent of the folder shown.
void go_up(AppState& state, DriveWindow& window);

// "刷新": lists the root.
void refresh_root(AppState& state, DriveWindow& window);

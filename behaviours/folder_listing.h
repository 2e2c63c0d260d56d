#pragma once
// Listing a folder of the drive in the file list, and moving between folders.

#include "ground/gbk_text.h"

struct AppState;
class DriveWindow;

// Lists the folder whose percent-encoded path is `path` (empty, and then set to "%2F",
// for the root) and shows the window. Returns the number of entries shown.
int list_folder(AppState& state, DriveWindow& window, Text& path);

// The file list's double-click: opens a folder, or resolves a file's download lines.
void activate_entry(AppState& state, DriveWindow& window);

// "返回上一页": lists the parent of the folder shown.
void go_up(AppState& state, DriveWindow& window);

// "刷新": lists the root.
void refresh_root(AppState& state, DriveWindow& window);

#pragma once
// "下载" in the file list's menu: the selected files and folders, folders with everything
// in them, into one save folder through one dialog.

struct AppState;
class DriveWindow;

// Right-click in the file list: the file menu at the cursor when a row is selected.
void show_file_menu(AppState& state, DriveWindow& window);

// Lists the selected folders recursively and asks for the first file's lines, on the
// worker, then opens the dialog for the whole selection. Says so when the selection holds
// no file, or when a folder could not be listed (its files are then left out). Returns at
// once; no navigation runs meanwhile (state.navigating).
void download_selection(AppState& state, DriveWindow& window);

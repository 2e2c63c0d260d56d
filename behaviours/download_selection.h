#pragma once
// "下载" in the file list's menu: the selected files and folders, folders with everything
// in them, into one save folder through one dialog.

struct AppState;
class DriveWindow;
class DownloadDialog;

// Right-click in the file list: the file menu at the cursor when a row is selected.
void show_file_menu(AppState& state, DriveWindow& window);

// Lists the selected folders recursively, asks for the first file's lines and opens the
// dialog for the whole selection. Says so when the selection holds no file, or when a
// folder could not be listed (its files are then left out). Returns the dialog, or null.
DownloadDialog* download_selection(AppState& state, DriveWindow& window);

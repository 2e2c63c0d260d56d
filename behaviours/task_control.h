#pragma once
// The task menu of the download list: pause, continue and delete the selected download.
// Each reads the selection when it runs and acts on the download that row shows, by its
// id, through the transfer manager; none waits.

struct AppState;
class DriveWindow;

// Right-click in the download list: the task menu at the cursor when a row is selected.
void show_task_menu(AppState& state, DriveWindow& window);

void pause_task(AppState& state, DriveWindow& window);
void resume_task(AppState& state, DriveWindow& window);
void delete_task(AppState& state, DriveWindow& window);

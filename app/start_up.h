#pragma once
// From process start to the first visible window, and the end of the program.

struct AppState;
class DriveWindow;

// Creates the state and the drive window, runs the window loop; returns the exit code.
int start_up(int& argc, char** argv);

// The drive window's creation: sign-in, the engine, the update check, the root listing.
void on_drive_window_created(AppState& state, DriveWindow& window);

// A drive window for `state`, with its addresses filled in.
DriveWindow* make_drive_window(const AppState& state);

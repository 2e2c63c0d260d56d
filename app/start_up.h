#pragma once
// From process start to the first visible window, and the end of the program.

#include <memory>

struct AppState;
class DriveWindow;
class ProgressMonitor;

// The program's objects, made and wired together as start_up makes them.
struct Program {
    Program();
    Program(Program&&) noexcept;
    Program& operator=(Program&&) noexcept;
    ~Program();
    std::unique_ptr<AppState> state;
    std::unique_ptr<DriveWindow> window;  // hidden until the first listing
    std::unique_ptr<ProgressMonitor> monitor;
};

Program make_program();

// Creates the state and the drive window, runs the window loop; returns the exit code.
// With --sign-in-only it shows only the sign-in window (for `tarrow-cli login`).
int start_up(int& argc, char** argv);

// The sign-in window alone: 0 once signed in, 1 when it was closed without signing in.
int sign_in_only(AppState& state);

// The drive window's creation: sign-in, the update check, then after_sign_in.
void on_drive_window_created(AppState& state, DriveWindow& window);

// What follows the sign-in: the save folder, the root listing, the service as the source
// of fresh addresses, and the download list a previous run left.
void after_sign_in(AppState& state, DriveWindow& window);

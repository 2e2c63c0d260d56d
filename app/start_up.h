#pragma once
// From process start to the first visible window, and the end of the program.

#include <memory>

struct AppState;
class DriveWindow;
class ProgressMonitor;
class SignInFlow;

// The program's objects, made and wired together as start_up makes them.
struct Program {
    Program();
    Program(Program&&) noexcept;
    Program& operator=(Program&&) noexcept;
    ~Program();
    std::unique_ptr<AppState> state;
    std::unique_ptr<DriveWindow> window;  // hidden until the first listing
    std::unique_ptr<ProgressMonitor> monitor;
    std::unique_ptr<SignInFlow> sign_in;
};

Program make_program();

// Creates the state and the drive window, runs the window loop; returns the exit code.
int start_up(int& argc, char** argv);

// The drive window's creation: the sign-in (the one kept from before, else the sign-in
// program, without holding up the window loop), then the message when there is none,
// the update check and after_sign_in.
void on_drive_window_created(Program& program);

// What follows the sign-in: the save folder, the root listing, the service as the source
// of fresh addresses, and the download list a previous run left.
void after_sign_in(AppState& state, DriveWindow& window);

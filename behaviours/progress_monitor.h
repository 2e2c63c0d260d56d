#pragma once
// Keeps the download list up to date: once a second each task's state, row by row.

struct AppState;
class DriveWindow;

class ProgressMonitor {
public:
    ProgressMonitor(AppState& state, DriveWindow& window) : state_(state), window_(window) {}

    // One poll of every task. A tick that starts while another is still running (yielding
    // between rows or showing its message) does nothing, so rows and handles stay paired.
    void on_tick();

private:
    AppState& state_;
    DriveWindow& window_;
    bool ticking_ = false;
};

#pragma once
// Every event of the windows to its operation.

struct AppState;
class DriveWindow;
class LoginWindow;
class ProgressMonitor;

void wire_drive_window(AppState& state, DriveWindow& window, ProgressMonitor& monitor);
void wire_login_window(AppState& state, LoginWindow& window);

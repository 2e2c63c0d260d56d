#pragma once
// Every event of the windows to its operation.

struct AppState;
class DriveWindow;
class ProgressMonitor;
class SignInFlow;

void wire_drive_window(AppState& state, DriveWindow& window, ProgressMonitor& monitor, SignInFlow& sign_in);

#pragma once
// `tarrow-cli login`: the windows program beside this one, showing only its sign-in window.

#include <filesystem>

// The folder this program runs from (the windows program and the engine stand there).
std::filesystem::path own_folder();

// Runs `tarrow --sign-in-only` and waits: 0 when signed in, 2 when the window was closed
// without signing in, 1 when the windows program cannot be run.
int run_login();

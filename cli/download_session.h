#pragma once
// Files downloaded with the engine while the download list keeps them: each is in the
// list before it starts, leaves it when complete, and stays (paused) when it failed or
// Ctrl-C stopped it, so `resume` or the windows continue it.

#include "cli/download_run.h"

#include <vector>

struct SignedIn;

// Runs `jobs`; the exit status: 0 when every file is complete and has its size, 130 after
// Ctrl-C, else 1.
int download_and_keep(const SignedIn& session, const std::vector<FileJob>& jobs);

#pragma once
// Files handed to an aria2 daemon (`get --rpc`): each in the download list (as a daemon
// record with the daemon's id) while it runs, a few handed over at a time as the queue
// allows, watched with the same progress lines as local files. Ctrl-C only stops the
// watching: the daemon goes on, and the windows find its tasks again by their ids.

#include "cli/download_run.h"

#include <string>
#include <vector>

struct SignedIn;

struct DaemonTarget {
    std::string address;  // the daemon's JSON-RPC address
    std::string secret;   // never printed
};

// 0 when every file is complete on the daemon, 130 after Ctrl-C, else 1.
int download_on_daemon(const SignedIn& session, const std::vector<FileJob>& jobs, const DaemonTarget& daemon);

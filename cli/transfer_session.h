#pragma once
// The terminal on the transfer manager: the files of one batch downloaded (by this
// machine's engine or an aria2 daemon) while the shared download list keeps them, with a
// progress line each. What the manager decides (queue, lines, completion, failures kept
// paused in the list) is the window's too; only the showing is the terminal's.

#include "ground/gbk_text.h"
#include "transfers/download_record.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct SignedIn;
struct NewTransfer;

struct DaemonTarget;

// One file to fetch.
struct FileJob {
    Text drive_path;                  // GBK
    Text folder;                      // the local folder (or the daemon's), GBK
    Text name;                        // GBK file name inside it
    int line = 1;                     // the download line, 1-based
    std::int64_t expected_size = -1;  // from the listing; -1 when not known
};

// Where the files go: this machine's engine, or a daemon at `address`.
struct SessionTarget {
    bool on_daemon = false;
    std::string address;
    std::string secret;
    std::size_t already_there = 0;  // files of the run found complete on disk before it started
};

// `get`: adds the jobs as one batch and waits until each has ended. 0 when every file is
// complete on disk (or on the daemon), 130 after Ctrl-C, else 1.
int download_jobs(const SignedIn& session, std::vector<FileJob> jobs, const SessionTarget& target);

// `resume`: continues every record of the engine that no other program runs, as one batch.
int resume_jobs(const SignedIn& session);

// The engine's fail code in words.
std::string fail_text(std::int32_t code);

// Runs `work` on a thread of its own while the terminal waits, so that Ctrl-C stops the
// program within a second even while `work` waits on the network (a name lookup, a
// request): the program then ends at once with 130.
void run_interruptibly(const std::function<void()>& work);

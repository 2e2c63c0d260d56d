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
class NewTransfers;

struct DaemonTarget;

// Where the files go: this machine's engine, or a daemon at `address`.
struct SessionTarget {
    bool on_daemon = false;
    std::string address;
    std::string secret;
    std::size_t already_there = 0;  // files of the run found complete on disk before it started
    bool overwrite = false;         // files already there under the clean name are replaced
};

// `get`: adds the files as one batch and waits until each has ended. 0 when every file is
// complete on disk (or on the daemon), 130 after Ctrl-C, else 1.
int download_jobs(const SignedIn& session, NewTransfers files, const SessionTarget& target);

// `resume`: continues every record of the engine that no other program runs, as one batch.
int resume_jobs(const SignedIn& session);

// The engine's fail code in words.
std::string fail_text(std::int32_t code);

// Runs `work` on a thread of its own while the terminal waits, so that Ctrl-C stops the
// program within a second even while `work` waits on the network (a name lookup, a
// request): the program then ends at once with 130.
void run_interruptibly(const std::function<void()>& work);

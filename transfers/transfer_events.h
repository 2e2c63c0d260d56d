#pragma once
// What a manager tells its caller: after every tick (and after a command that changed
// something), one TransferUpdate with what changed since the last. The listener is called
// on the manager's own worker thread and must not block: a window posts the update to its
// own thread with a queued call; a terminal wakes its waiting thread.

#include "transfers/transfer_view.h"

#include <string>
#include <vector>

// One file of an add() as the manager took it.
struct AddedFile {
    BatchId batch = 0;
    std::size_t index = 0;   // its place in the add() call
    TransferId id = 0;       // its row (0 when refused)
    enum class Outcome {
        added,               // a new record under the name asked for
        renamed,             // a new record under another name ("x (1).bin"): the asked one was taken
        existing,            // the same drive file into the same place was already listed: that row joins the batch
        refused,             // already listed and AddOptions::continue_existing is false; or the list could not be written
    } outcome = Outcome::added;
    TransferProblem problem;  // why it was refused, when it was (bad_path, list_unwritable)
};

// A batch (one add() call) whose every file has ended: finished, paused by a problem, or deleted.
struct BatchEnded {
    BatchId batch = 0;
    std::size_t files = 0;
    std::size_t finished = 0;
    std::vector<TransferView> failed;  // the files that ended with a problem, in add order
};

// Something about the list as a whole, said once.
struct TransferNotice {
    enum class Kind {
        lines_kept_aside,    // unreadable lines of the list file were copied aside (detail: that file)
        list_unwritable,     // the list file could not be written (detail: the file and the cause)
    } kind = Kind::list_unwritable;
    int count = 0;
    std::string detail;      // UTF-8 (a file path and a cause)
};

struct TransferUpdate {
    std::vector<AddedFile> added;
    std::vector<TransferView> changed;  // rows new or changed since the last update, in list order
    std::vector<TransferView> ended;    // rows that ended now: finished, deleted, or newly held by a problem
    std::vector<TransferId> removed;    // rows that left the list (finished, deleted, here or in another program)
    std::vector<BatchEnded> batches;
    std::vector<TransferNotice> notices;
    bool idle = false;                  // nothing of this manager is waiting, starting or running

    bool empty() const {
        return added.empty() && changed.empty() && ended.empty() && removed.empty() && batches.empty() &&
               notices.empty();
    }
};

class TransferListener {
public:
    virtual ~TransferListener() = default;
    // On the manager's worker thread; never while a command of the caller waits.
    virtual void on_update(const TransferUpdate& update) = 0;
};

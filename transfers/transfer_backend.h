#pragma once
// Who moves the bytes of a download: this machine's engine, or an aria2 daemon. The
// manager chooses one per record and calls it only from its worker thread, so a backend
// may block, within short bounds. The daemon's backend answers poll() for all its tasks
// with one batched request; a daemon that does not answer costs one bounded request.

#include "transfers/transfer_state.h"
#include "transfers/transfer_view.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// A backend's own id of a task: the engine's handle in decimal, or the daemon's gid.
using TaskHandle = std::string;

// A task's state as the backend reports it, in the engine's stat values
// (1 failed, 2 paused, 3 downloading, 4 finished, 5 waiting).
struct TaskProgress {
    std::int32_t stat = 5;
    std::int32_t fail_code = 0;
    std::int64_t total = 0;
    std::int64_t done = 0;
    std::int32_t speed = 0;
    float fraction = 0;
    Text file_name;  // the name being written (GBK); may be empty
    Text failure;    // the backend's own words for a failure (GBK); may be empty
};

struct StartResult {
    TaskHandle handle;        // empty when it could not start
    TransferProblem problem;  // why, when it could not
};

struct PollResult {
    // One entry per handle asked, in order; nothing where the backend does not know the task.
    std::vector<std::optional<TaskProgress>> tasks;
    TransferProblem whole;    // the backend as a whole did not answer (tasks then all empty)
};

class TransferBackend {
public:
    virtual ~TransferBackend() = default;

    // Why nothing can start on this backend now (no engine, XL_Init failed); none when it can.
    virtual TransferProblem unavailable() = 0;
    // The parallel downloads the backend itself allows, when the queue's limit changes.
    virtual void set_limit(int) {}

    // A new task fetching `url` to `target`, continuing a partial file from before; or,
    // for a daemon task another run handed over, `previous` found again (and continued).
    virtual StartResult start(const TransferTarget& target, const Text& url, const TaskHandle& previous) = 0;
    // The same with every line of the file: `urls` (not empty) are addresses of one file, the
    // first one's version the one that counts. A backend that fetches from one address only
    // uses the first.
    virtual StartResult start_on_lines(const TransferTarget& target, const std::vector<Text>& urls,
                                       const TaskHandle& previous) {
        return start(target, urls.empty() ? Text() : urls.front(), previous);
    }
    // Whether a task of an earlier run (`previous`, from the list) can be found again
    // without a fresh address; the engine's cannot, the daemon's may.
    virtual bool can_find_again(const TaskHandle& /*previous*/) const { return false; }
    // Pauses a running task (its partial file and resume state stay).
    virtual void pause(const TaskHandle& task) = 0;
    // Continues a task paused by pause(); false when the backend no longer has it.
    [[nodiscard]] virtual bool proceed(const TaskHandle& task) = 0;
    // Deletes: stops the task and removes its partial file (a complete file stays).
    // `task` may be empty: nothing runs, only what an earlier run left of `target` goes.
    virtual void remove(const TaskHandle& task, const TransferTarget& target) = 0;
    // Lets go of a task that has been seen in its final state.
    virtual void forget(const TaskHandle& task) = 0;
    // The states of `tasks`, all in one go.
    virtual PollResult poll(const std::vector<TaskHandle>& tasks) = 0;
    // Stops every task so that it continues next time (the engine saves their resume state).
    virtual void shut_down() = 0;
};

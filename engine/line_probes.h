#pragma once
// The server's answers about one file on every line of a task, one probe thread per line
// (see remote_probe.h). Each answer can be read as soon as it is there: nobody waits for
// the slowest line. When the task's own address (line 0) asks for the file whole, the
// other lines hold back until it is known that they are needed (its answer holds no whole
// file, or it keeps silent for a second): a small file costs them no request. An own address
// that keeps silent for a few seconds is overdue: the task may start on another line.

#include "engine/remote_probe.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace xldl {

class LineProbes {
public:
    using Wake = std::function<void()>;  // called from a probe thread after each answer

    // requests[0] is the task's own address; `wake` also tells of a whole file's progress.
    LineProbes(std::vector<ProbeRequest> requests, Wake wake);
    ~LineProbes();  // cancels and joins
    LineProbes(const LineProbes&) = delete;
    LineProbes& operator=(const LineProbes&) = delete;

    // Ends the waits and the requests within a tenth of a second; returns at once.
    void cancel();

    std::size_t size() const { return urls_.size(); }
    const std::string& url(std::size_t line) const { return urls_[line]; }
    bool answered(std::size_t line) const { return answered_[line].load(); }
    const RemoteFile& answer(std::size_t line) const { return answers_[line]; }  // once answered
    bool all_answered() const { return pending_ == 0; }
    // Of a file coming whole with line 0's answer.
    const BodyProgress& progress() const { return progress_; }
    // Line 0 has not answered within its patience (told with a wake; only with other lines).
    bool own_line_overdue() const { return own_overdue_.load(); }

    // One more question about the file on a thread beside the lines' (it counts in
    // all_answered, is cancelled with them, and wakes the engine thread when done).
    void run_beside(std::function<void(const std::atomic<bool>& cancel)> job);

    // The engine thread's own bookkeeping of the answers.
    std::vector<bool> weighed;  // looked at already
    bool decided = false;       // the version is chosen and the transfer under way
    // Whether the own address takes pipelined requests: -1 not asked, -2 asking, 0 or 1.
    std::atomic<int> pipelined{-1};
    ProbeRequest check;  // how it is asked

private:
    void run(std::size_t line, ProbeRequest request);
    void release_others();
    void watch_own_line();

    std::vector<std::string> urls_;
    std::vector<RemoteFile> answers_;  // answers_[i] is written by thread i before answered_[i] is set
    std::unique_ptr<std::atomic<bool>[]> answered_;
    std::atomic<int> pending_{0};
    std::atomic<bool> cancel_{false};
    std::atomic<bool> own_overdue_{false};
    BodyProgress progress_;
    Wake wake_;
    std::mutex mutex_;
    std::condition_variable go_;
    bool others_go_ = false;  // under mutex_
    std::vector<std::thread> threads_;  // last: started once everything above is there
};

}  // namespace xldl

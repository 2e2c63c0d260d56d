#pragma once
// Work that may wait on the network, off the interface thread: one thread of its own runs
// the jobs in turn, and each job hands its results back to the interface thread by queued
// calls aimed at a context object. A call whose context is gone by then is dropped, so a
// result that outlives its window or dialog does nothing.

#include <QObject>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace platform {

// Queues `call` to run on `context`'s thread; callable from any thread. Made on the
// interface thread while `context` lives; afterwards it outlives `context` safely.
class QueuedCalls {
public:
    explicit QueuedCalls(QObject* context);
    void post(std::function<void()> call) const;

private:
    struct Target;
    std::shared_ptr<Target> target_;
};

class BackgroundWorker {
public:
    // What a job gets: `post` queues a call to the context's thread (any number of times),
    // `stopping` turns true once the worker is being destroyed: long jobs give up then.
    struct Job {
        QueuedCalls post;
        const std::atomic<bool>& stopping;
    };

    BackgroundWorker();
    // Waits for the job that runs (told to stop) and drops those not yet started.
    ~BackgroundWorker();
    BackgroundWorker(const BackgroundWorker&) = delete;
    BackgroundWorker& operator=(const BackgroundWorker&) = delete;

    // Runs `work` on the worker thread after the jobs queued before it. Call it from the
    // interface thread.
    void run(QObject* context, std::function<void(const Job&)> work);

private:
    void loop();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

}  // namespace platform

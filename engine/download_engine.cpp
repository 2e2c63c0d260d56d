/*
 * Runs download tasks around aria2's library on a thread of its own. Callers on other threads
 * create tasks, post commands and query states under one mutex. create_task and post only queue
 * work and wake the thread, while query reads published_, the last state the thread published for
 * each handle. Each round, the thread moves the queues into a TransferWorker, lets it run while it
 * is busy and sleeps on the condition variable when it is not. stop joins the thread and forgets
 * every task.
 */
#include "engine/download_engine.h"

#include "engine/transfer_worker.h"
#include "engine/xldl.h"

#include <aria2/aria2.h>

#include <csignal>

namespace xldl {

DownloadEngine::DownloadEngine() = default;

DownloadEngine::~DownloadEngine() { stop(); }

bool DownloadEngine::start() {
    // The library is initialised once per process; a failure is remembered, so every later start
    // returns false.
    static const int initialised = [] {
        std::signal(SIGPIPE, SIG_IGN);  // a peer closing a socket must not end the program
        return aria2::libraryInit();
    }();
    if (initialised != 0) return false;
    {
        std::lock_guard lock(mutex_);
        if (running_) return true;
        stopping_ = false;
    }
    thread_ = std::thread([this] { run_thread(); });
    std::lock_guard lock(mutex_);
    running_ = true;
    return true;
}

void DownloadEngine::stop() {
    {
        std::lock_guard lock(mutex_);
        if (!running_) return;
        stopping_ = true;
        running_ = false;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
    std::lock_guard lock(mutex_);
    // Cleared after the join, so queries for handles given out before the stop return false.
    commands_.clear();
    new_tasks_.clear();
    published_.clear();
    lines_.clear();
}

std::int32_t DownloadEngine::create_task(TaskDescription description) {
    TaskState initial = state_before_start(description);  // reads a file: not under the lock
    std::lock_guard lock(mutex_);
    // 0 is the failure value: no task is created while the engine is not running.
    if (!running_) return 0;
    const std::int32_t handle = next_handle_++;
    // The state is published at once, so query and post find the task before the thread has
    // adopted it.
    published_[handle] = std::move(initial);
    // Counts the lines added so far: at most 15 may be added, and only until Start.
    lines_[handle] = 0;
    new_tasks_.emplace(handle, std::move(description));
    wake_.notify_all();
    return handle;
}

namespace {

bool is_final(const TaskState& state) { return state.stat == XL_STAT_FAILED || state.stat == XL_STAT_FINISHED; }

}  // namespace

bool DownloadEngine::post(std::int32_t task, Command command, std::string url) {
    {
        std::lock_guard lock(mutex_);
        if (!running_) return false;
        const auto it = published_.find(task);
        if (it == published_.end()) return false;
        if (command == Command::AddLine) {
            constexpr int kMaxExtraLines = 15;
            const auto lines = lines_.find(task);
            if (lines == lines_.end() || lines->second >= kMaxExtraLines) return false;
            ++lines->second;
        } else if (command == Command::Start) {
            // After Start the count is gone, so a later AddLine finds no entry and returns false.
            lines_.erase(task);  // its lines are fixed from now on
        }
        commands_.push_back({task, command, std::move(url)});
        // Deleting a task that has already ended changes nothing that queries see.
        if (command == Command::Delete && !is_final(it->second)) {
            // Queries report the removal at once, before the thread gets to it.
            TaskState& s = it->second;
            s.stat = XL_STAT_FAILED;
            s.fail_code = XL_FAIL_REMOVED;
            s.speed = 0;
        }
    }
    wake_.notify_all();
    return true;
}

bool DownloadEngine::start_task(std::int32_t task) { return post(task, Command::Start); }
bool DownloadEngine::stop_task(std::int32_t task) { return post(task, Command::Stop); }
bool DownloadEngine::delete_task(std::int32_t task) { return post(task, Command::Delete); }
bool DownloadEngine::add_line(std::int32_t task, std::string url) {
    if (url.empty()) return false;
    return post(task, Command::AddLine, std::move(url));
}

bool DownloadEngine::query(std::int32_t task, TaskState& state) {
    std::lock_guard lock(mutex_);
    const auto it = published_.find(task);
    if (it == published_.end()) return false;
    state = it->second;
    if (is_final(state)) {
        // Reported in its end state: nothing more will change, so nothing more is kept.
        published_.erase(it);
        lines_.erase(task);
    }
    return true;
}

void DownloadEngine::run_thread() {
    TransferWorker worker(
        [this](const std::map<std::int32_t, TaskState>& states) {
            std::lock_guard lock(mutex_);
            for (const auto& [handle, state] : states) {
                // A handle whose end was read already stays forgotten, and an end (a delete
                // answered at once) is never undone by a state from before it.
                const auto it = published_.find(handle);
                if (it != published_.end() && !is_final(it->second)) it->second = state;
            }
        },
        [this] {
            {
                std::lock_guard lock(mutex_);
                // answered_ wakes the loop when the worker has an answer, even while it is idle.
                answered_ = true;
            }
            wake_.notify_all();
        });
    worker.begin_session();
    while (true) {
        std::deque<Order> commands;
        std::map<std::int32_t, TaskDescription> fresh;
        bool stopping = false;
        const bool busy = worker.busy();
        {
            std::unique_lock lock(mutex_);
            // busy is read before the lock; while busy, the thread does not wait and takes
            // whatever is queued.
            if (!busy) {
                // Idle: aria2 would sit in its own one-second wait, which nothing can cut short.
                wake_.wait(lock, [this] { return stopping_ || answered_ || !commands_.empty() || !new_tasks_.empty(); });
            }
            answered_ = false;
            commands.swap(commands_);
            fresh.swap(new_tasks_);
            stopping = stopping_;
        }
        // New tasks are adopted before commands are applied, since a Start may be queued in the
        // same round as its task's creation.
        worker.adopt(fresh);
        for (const Order& order : commands) worker.apply(order.task, order.command, order.url);
        // On stop, the commands taken are still applied, then the loop ends without another run
        // and close_session follows.
        if (stopping) break;
        worker.take_answers();
        if (worker.busy()) worker.run_once();
        // Each round publishes the worker's states through the callback above.
        worker.publish(false);
    }
    worker.close_session();
}

}  // namespace xldl

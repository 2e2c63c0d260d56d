#include "engine/download_engine.h"

#include "engine/transfer_worker.h"
#include "engine/xldl.h"

#include <aria2/aria2.h>

#include <csignal>

namespace xldl {

DownloadEngine::DownloadEngine() = default;

DownloadEngine::~DownloadEngine() { stop(); }

bool DownloadEngine::start() {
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
    std::promise<bool> started;
    auto result = started.get_future();
    thread_ = std::thread([this, &started] { run_thread(&started); });
    if (!result.get()) {
        thread_.join();
        return false;
    }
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
    commands_.clear();
    new_tasks_.clear();
    published_.clear();
}

std::int32_t DownloadEngine::create_task(TaskDescription description) {
    TaskState initial = state_before_start(description);  // reads a file: not under the lock
    std::lock_guard lock(mutex_);
    if (!running_) return 0;
    const std::int32_t handle = next_handle_++;
    published_[handle] = std::move(initial);
    new_tasks_.emplace(handle, std::move(description));
    wake_.notify_all();
    return handle;
}

bool DownloadEngine::post(std::int32_t task, Command command) {
    {
        std::lock_guard lock(mutex_);
        if (!running_ || published_.count(task) == 0) return false;
        commands_.emplace_back(task, command);
        if (command == Command::Delete) {
            // Queries report the removal at once, before the thread gets to it.
            TaskState& s = published_[task];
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

bool DownloadEngine::query(std::int32_t task, TaskState& state) const {
    std::lock_guard lock(mutex_);
    const auto it = published_.find(task);
    if (it == published_.end()) return false;
    state = it->second;
    return true;
}

void DownloadEngine::run_thread(std::promise<bool>* started) {
    TransferWorker worker(
        [this](const std::map<std::int32_t, TaskState>& states) {
            std::lock_guard lock(mutex_);
            for (const auto& [handle, state] : states) published_[handle] = state;
        },
        [this] {
            {
                std::lock_guard lock(mutex_);
                answered_ = true;
            }
            wake_.notify_all();
        });
    const bool ok = worker.open_session();
    started->set_value(ok);
    if (!ok) return;
    while (true) {
        std::deque<std::pair<std::int32_t, Command>> commands;
        std::map<std::int32_t, TaskDescription> fresh;
        bool stopping = false;
        const bool busy = worker.busy();
        {
            std::unique_lock lock(mutex_);
            if (!busy) {
                // Idle: aria2 would sit in its own one-second wait, which nothing can cut short.
                wake_.wait(lock, [this] { return stopping_ || answered_ || !commands_.empty() || !new_tasks_.empty(); });
            }
            answered_ = false;
            commands.swap(commands_);
            fresh.swap(new_tasks_);
            stopping = stopping_;
        }
        worker.adopt(fresh);
        for (const auto& [handle, command] : commands) worker.apply(handle, command);
        if (stopping) break;
        worker.take_answers();
        if (worker.busy()) worker.run_once();
        worker.publish(false);
    }
    worker.close_session();
}

}  // namespace xldl

#pragma once
// The engine behind the C functions: one thread owns the aria2 session and every
// transfer; the calls queue commands for it and return at once, and queries read the
// latest state it published.

#include "engine/task_description.h"
#include "engine/transfer_worker.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace xldl {

class DownloadEngine {
public:
    DownloadEngine();
    ~DownloadEngine();  // stops the thread as stop() does
    DownloadEngine(const DownloadEngine&) = delete;
    DownloadEngine& operator=(const DownloadEngine&) = delete;

    bool start();  // starts the engine thread; false when the session cannot be made
    void stop();   // ends every transfer, keeps resume state, joins the thread

    std::int32_t create_task(TaskDescription description);
    bool start_task(std::int32_t task);
    bool stop_task(std::int32_t task);
    bool delete_task(std::int32_t task);
    bool query(std::int32_t task, TaskState& state) const;

private:
    using Command = TransferWorker::Command;

    bool post(std::int32_t task, Command command);
    void run_thread(std::promise<bool>* started);

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::pair<std::int32_t, Command>> commands_;
    std::map<std::int32_t, TaskDescription> new_tasks_;     // created, not yet seen by the thread
    std::map<std::int32_t, TaskState> published_;  // what queries read
    std::int32_t next_handle_ = 1;
    bool stopping_ = false;
    bool answered_ = false;  // a probe has an answer for the engine thread
    bool running_ = false;
    std::thread thread_;
};

}  // namespace xldl

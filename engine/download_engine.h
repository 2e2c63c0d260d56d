#pragma once
// The engine behind the C functions: one thread owns the aria2 session and every
// transfer; the calls queue commands for it and return at once, and queries read the
// latest state it published.

#include "engine/task_description.h"
#include "engine/transfer_worker.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace xldl {

class DownloadEngine {
public:
    DownloadEngine();
    ~DownloadEngine();  // stops the thread as stop() does
    DownloadEngine(const DownloadEngine&) = delete;
    DownloadEngine& operator=(const DownloadEngine&) = delete;

    // Starts the engine thread, false when aria2's library cannot be set up. aria2's session
    // is made on the way, beside the first tasks: a task that needs it when it could not be
    // made fails.
    bool start();
    void stop();   // ends every transfer, keeps resume state, joins the thread

    std::int32_t create_task(TaskDescription description);
    bool start_task(std::int32_t task);
    bool stop_task(std::int32_t task);
    bool delete_task(std::int32_t task);
    // A further address of the task's file, before its first start.
    bool add_line(std::int32_t task, std::string url);
    // Copies the task's state. A state that is final (finished or failed) is reported once:
    // the task is then forgotten, and its handle unknown.
    bool query(std::int32_t task, TaskState& state);

private:
    using Command = TransferWorker::Command;

    struct Order {
        std::int32_t task;
        Command command;
        std::string url;  // of AddLine
    };
    bool post(std::int32_t task, Command command, std::string url = {});
    void run_thread();

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Order> commands_;
    std::map<std::int32_t, TaskDescription> new_tasks_;     // created, not yet seen by the thread
    std::map<std::int32_t, TaskState> published_;  // what queries read; a handle leaves once its end is read
    std::map<std::int32_t, int> lines_;  // further lines of tasks not started yet
    std::int32_t next_handle_ = 1;
    bool stopping_ = false;
    bool answered_ = false;  // a probe has an answer for the engine thread
    bool running_ = false;
    std::thread thread_;
};

}  // namespace xldl

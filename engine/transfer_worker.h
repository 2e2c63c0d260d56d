#pragma once
// Everything the engine thread owns: the aria2 session and the transfers of every task.
// Only the engine thread calls it; it hands what queries may read to `publish`.

#include "engine/task_description.h"

#include <aria2/aria2.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace xldl {

class TransferWorker {
public:
    enum class Command { Start, Stop, Delete };
    using Publish = std::function<void(const std::map<std::int32_t, TaskState>&)>;

    explicit TransferWorker(Publish publish) : publish_(std::move(publish)) {}
    ~TransferWorker() { close_session(); }
    TransferWorker(const TransferWorker&) = delete;
    TransferWorker& operator=(const TransferWorker&) = delete;

    bool open_session();
    // Ends every transfer; the control files of unfinished ones are written so they resume.
    void close_session();

    // True while a transfer needs aria2's loop to run.
    bool busy() const;
    void adopt(std::map<std::int32_t, TaskDescription>& fresh);
    void apply(std::int32_t handle, Command command);
    // One pass of aria2's loop, then what its events mean for the tasks.
    void run_once();
    // Hands the tasks' states on, at most every 200 ms unless something changed or `force`.
    void publish(bool force);

private:
    struct Task {
        TaskDescription description;
        std::filesystem::path folder;
        std::string name;     // the safe name asked for
        std::string partial;  // written here until complete
        aria2::A2Gid gid = 0;
        bool running = false;  // handed to aria2 to transfer, and not paused or ended since
        bool deleting = false;
        bool done = false;  // finished, failed or deleted: nothing more happens
        TaskState state;
    };

    static int on_event(aria2::Session*, aria2::DownloadEvent event, aria2::A2Gid gid, void* self);
    Task* find(std::int32_t handle);
    Task* find_gid(aria2::A2Gid gid);
    aria2::DownloadStatus status_of(const Task& task);
    void conclude(Task& task, std::int32_t stat);  // finished, failed or deleted: nothing more happens
    void fail(Task& task, std::int32_t code);
    void kick(aria2::A2Gid gid);
    void begin(Task& task);
    void remove_partial(Task& task);
    void finish(Task& task);
    void handle_events();
    void refresh(Task& task);

    Publish publish_;
    aria2::Session* session = nullptr;
    std::map<std::int32_t, Task> tasks;
    std::vector<std::pair<aria2::A2Gid, aria2::DownloadEvent>> events;
    std::chrono::steady_clock::time_point last_publish{};
    bool changed = false;
};

}  // namespace xldl

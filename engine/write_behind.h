#pragma once
// Starts the kernel's write-back of the files being downloaded every few tens of
// milliseconds, so their dirty pages never pile up: aria2 syncs the whole file before each
// save of its control file and at completion, and a file that is mostly dirty pages then
// stalls the transfers for a large part of a second. Durability is unchanged: those syncs
// still happen; they just find little left to do.
//
// One thread, owned here, running only while there are files to watch.

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

namespace xldl {

class WriteBehind {
public:
    WriteBehind() = default;
    ~WriteBehind() { watch({}); }
    WriteBehind(const WriteBehind&) = delete;
    WriteBehind& operator=(const WriteBehind&) = delete;

    // The files to keep written back. An empty list ends and joins the thread, so no file
    // is held open once this returns.
    void watch(std::vector<std::filesystem::path> files);

private:
    void run();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<std::filesystem::path> files_;
    bool quit_ = false;
    std::thread thread_;
};

}  // namespace xldl

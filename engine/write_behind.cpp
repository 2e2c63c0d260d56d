/*
 * Keeps one background thread that, every 64 ms, asks the kernel to start writing back the dirty
 * pages of each watched file. watch swaps in the new list under the mutex and starts the thread
 * when none is running; an empty list sets quit_, wakes the thread and joins it. run copies the
 * list under the lock and does the file work without it, keeping one read-only descriptor per file
 * between rounds. Those descriptors live in run's local map, so all are closed once the thread has
 * ended.
 */
#include "engine/write_behind.h"

#include <chrono>
#include <map>
#include <memory>

#include <fcntl.h>
#include <unistd.h>

namespace xldl {
namespace {

constexpr auto kInterval = std::chrono::milliseconds(64);

// A read-only descriptor is enough to start write-back; it closes itself.
class Descriptor {
public:
    explicit Descriptor(const std::filesystem::path& file) : fd_(::open(file.c_str(), O_RDONLY | O_CLOEXEC)) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

}  // namespace

void WriteBehind::watch(std::vector<std::filesystem::path> files) {
    if (files.empty()) {
        {
            std::lock_guard lock(mutex_);
            quit_ = true;
            files_.clear();
        }
        wake_.notify_all();
        if (thread_.joinable()) thread_.join();
        return;
    }
    {
        std::lock_guard lock(mutex_);
        files_ = std::move(files);
        quit_ = false;
    }
    // quit_ was reset to false above, so a call after an empty list starts a fresh thread that
    // does not end at once.
    if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
}

void WriteBehind::run() {
    std::map<std::filesystem::path, std::unique_ptr<Descriptor>> open;
    std::unique_lock lock(mutex_);
    // The predicate makes this return true only once quit_ is set, including before the first
    // wait; a plain timeout returns false and runs one round.
    while (!wake_.wait_for(lock, kInterval, [this] { return quit_; })) {
        // A copy, so watch can replace the list while this round opens files and asks for
        // write-back.
        const auto files = files_;
        lock.unlock();
        // Let go of files no longer written; open new ones once aria2 has created them.
        for (auto it = open.begin(); it != open.end();) {
            bool wanted = false;
            for (const auto& f : files) wanted = wanted || f == it->first;
            it = wanted ? std::next(it) : open.erase(it);
        }
        for (const auto& f : files) {
            auto& d = open[f];
            // A file that cannot be opened yet leaves a negative descriptor, and the open is tried
            // again each round until it succeeds.
            if (!d || d->get() < 0) d = std::make_unique<Descriptor>(f);
            // A length of 0 means up to the end of the file; SYNC_FILE_RANGE_WRITE only starts the
            // write-out and does not wait for it.
            if (d->get() >= 0) ::sync_file_range(d->get(), 0, 0, SYNC_FILE_RANGE_WRITE);
        }
        lock.lock();
    }
}

}  // namespace xldl

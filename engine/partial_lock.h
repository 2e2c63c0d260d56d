#pragma once
// Who owns a partial file: an exclusive flock on the partial file itself, held while a task
// lives (running or paused) and freed by the kernel when its process dies. A second task,
// in this process or another, cannot take it and so leaves the first task's files alone.
//
// The lock belongs to the file, not to its name: the owner ends by renaming it into place
// or removing it while it still holds the lock, and whoever opened it just before finds,
// once it has the lock, that the name points elsewhere and tries again.

#include <filesystem>

namespace xldl {

class PartialLock {
public:
    enum class Outcome { taken, busy, failed };

    PartialLock() = default;
    ~PartialLock() { release(); }
    PartialLock(PartialLock&& other) noexcept : fd_(other.fd_), path_(std::move(other.path_)) { other.fd_ = -1; }
    PartialLock& operator=(PartialLock&& other) noexcept;
    PartialLock(const PartialLock&) = delete;
    PartialLock& operator=(const PartialLock&) = delete;

    // Opens `file` (creating it empty when it is not there) and locks it without waiting.
    [[nodiscard]] Outcome take(const std::filesystem::path& file);
    bool held() const { return fd_ >= 0; }
    // Whether the name still leads to the locked file (someone may have moved it away).
    [[nodiscard]] bool still_named() const;
    // Empties the locked file, for starting over without giving up the lock.
    [[nodiscard]] bool empty_file() const;
    // Whether the file's file system can reserve its blocks ahead (fallocate), asked of the
    // locked file itself; its length and bytes stay as they were.
    [[nodiscard]] bool can_reserve() const;
    // Lets go; the file stays as it is.
    void release();

private:
    int fd_ = -1;
    std::filesystem::path path_;
};

}  // namespace xldl

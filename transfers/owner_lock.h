#pragma once
// Who runs a download now. Each manager holds a lock file of its own in a folder beside
// the list, locked with flock for as long as it lives; the lock dies with the process,
// even on kill -9. A record names its owner's id; any program can tell whether that owner
// still lives by trying the owner's lock without waiting.

#include <filesystem>
#include <string>
#include <unordered_map>

// The folder of the owners of the list `list_file`: beside it, "downloads.list.owners".
std::filesystem::path owner_folder_of(const std::filesystem::path& list_file);

// Whether the owner `id` with its lock file in `folder` lives (see OwnerLock::alive).
bool owner_lives(const std::filesystem::path& folder, const std::string& id);

class OwnerLock {
public:
    // Makes and locks a fresh owner file in `folder` (made 0700 when missing).
    explicit OwnerLock(std::filesystem::path folder);
    ~OwnerLock();  // unlocks and removes the file
    OwnerLock(const OwnerLock&) = delete;
    OwnerLock& operator=(const OwnerLock&) = delete;

    // This owner's id ("PID.RANDOM"); empty when no lock could be made (then nothing is owned).
    const std::string& id() const { return id_; }

    // Whether the owner `id` lives: its file is locked. Our own id lives; an empty id or a
    // name that is not an owner id does not. A dead owner's file is removed. Answers are
    // remembered until forget_answers(), so one tick asks the file system once per owner.
    bool alive(const std::string& id);
    void forget_answers() { answers_.clear(); }

private:
    std::filesystem::path folder_;
    std::string id_;
    int fd_ = -1;
    std::unordered_map<std::string, bool> answers_;
};

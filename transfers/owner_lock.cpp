/*
 * Marks a running manager by a file in an owners folder, which it holds under an exclusive flock.
 * It also tells whether another id's file is still held. OwnerLock creates and locks its own file
 * for its lifetime. owner_lives and alive test a file by trying the lock without waiting, and
 * remove a file nobody holds. alive caches each answer until forget_answers.
 */
#include "transfers/owner_lock.h"

#include "platform/system/user_folders.h"

#include <cerrno>
#include <random>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// Only lowercase hex digits and dots, at most 64 bytes, so an id taken from a record holds no '/'.
bool plain_id(const std::string& id) {
    if (id.empty() || id.size() > 64) return false;
    for (const char c : id) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || c == '.')) return false;
    }
    return true;
}

std::string random_hex() {
    std::random_device device;
    const std::uint64_t value = (static_cast<std::uint64_t>(device()) << 32) ^ device();
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (int shift = 60; shift >= 0; shift -= 4) out += kHex[(value >> shift) & 0xF];
    return out;
}

}  // namespace

std::filesystem::path owner_folder_of(const std::filesystem::path& list_file) {
    std::filesystem::path folder = list_file;
    folder += ".owners";
    return folder;
}

bool owner_lives(const std::filesystem::path& folder, const std::string& id) {
    if (!plain_id(id)) return false;
    const std::filesystem::path file = folder / id;
    bool lives = false;
    const int fd = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
    if (fd >= 0) {
        // EWOULDBLOCK means another descriptor holds the lock; any other failure counts as not
        // alive.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            lives = errno == EWOULDBLOCK;
        } else {
            // Nobody holds it: its owner ended without removing it (a crash).
            ::unlink(file.c_str());
        }
        ::close(fd);
    }
    return lives;
}

OwnerLock::OwnerLock(std::filesystem::path folder) : folder_(std::move(folder)) {
    if (!platform::make_folders(folder_)) return;
    const std::string id = std::to_string(::getpid()) + "." + random_hex();
    const std::filesystem::path file = folder_ / id;
    // O_EXCL: an id already on disk is refused, not shared.
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        ::unlink(file.c_str());
        return;
    }
    fd_ = fd;
    id_ = id;
}

OwnerLock::~OwnerLock() {
    if (fd_ < 0) return;
    ::unlink((folder_ / id_).c_str());
    ::close(fd_);
}

bool OwnerLock::alive(const std::string& id) {
    // Our own id is answered without opening any file.
    if (!id_.empty() && id == id_) return true;
    if (!plain_id(id)) return false;
    if (const auto known = answers_.find(id); known != answers_.end()) return known->second;
    const bool lives = owner_lives(folder_, id);
    answers_[id] = lives;
    return lives;
}

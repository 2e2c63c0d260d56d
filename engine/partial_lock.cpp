#include "engine/partial_lock.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace xldl {
namespace {

bool names(int fd, const std::filesystem::path& path) {
    struct stat held {}, named {};
    return ::fstat(fd, &held) == 0 && ::lstat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
           held.st_ino == named.st_ino;
}

}  // namespace

PartialLock& PartialLock::operator=(PartialLock&& other) noexcept {
    if (this != &other) {
        release();
        fd_ = other.fd_;
        path_ = std::move(other.path_);
        other.fd_ = -1;
    }
    return *this;
}

PartialLock::Outcome PartialLock::take(const std::filesystem::path& file) {
    release();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd < 0) return Outcome::failed;
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            ::close(fd);
            return error == EWOULDBLOCK ? Outcome::busy : Outcome::failed;
        }
        if (names(fd, file)) {
            fd_ = fd;
            path_ = file;
            return Outcome::taken;
        }
        ::close(fd);  // its owner moved or removed it as it ended: try the name again
    }
    return Outcome::failed;
}

bool PartialLock::still_named() const { return fd_ >= 0 && names(fd_, path_); }

bool PartialLock::empty_file() const { return fd_ >= 0 && ::ftruncate(fd_, 0) == 0; }

bool PartialLock::can_reserve() const {
    struct stat before {};
    if (fd_ < 0 || ::fstat(fd_, &before) != 0) return false;
    // Reserving the first byte changes nothing in a file that has one; an empty file is
    // given back its length of 0.
    if (::fallocate(fd_, 0, 0, 1) != 0) return false;
    return before.st_size > 0 || ::ftruncate(fd_, 0) == 0;
}

void PartialLock::release() {
    if (fd_ < 0) return;
    ::close(fd_);
    fd_ = -1;
}

}  // namespace xldl

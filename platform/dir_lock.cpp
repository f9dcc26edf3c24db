// DirLock: flock(LOCK_EX | LOCK_NB) on a lock file. The file is removed when
// the lock goes, so a lock taken on a file that has just been removed (by the
// holder releasing it between our open and our flock) would lock nothing:
// after the flock the descriptor must still be the file at the path, or the
// open is tried again.
#include "platform/dir_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace fg {

namespace {

constexpr int kAttempts = 5;  // opens raced by a release before giving up
constexpr mode_t kLockFileMode = 0644;
constexpr int kPidTextMax = 32;

// The process id written in the lock file, or 0.
pid_t read_holder(FileOps& ops, int fd) {
    char text[kPidTextMax] = {};
    ssize_t n = ops.pread(fd, text, sizeof text - 1, 0);
    if (n <= 0) return 0;
    long pid = std::strtol(text, nullptr, 10);
    return pid > 0 ? static_cast<pid_t>(pid) : 0;
}

bool same_file(FileOps& ops, int fd, const std::string& path) {
    struct stat by_fd {
    }, by_path{};
    return ops.fstat(fd, &by_fd) == 0 && ::stat(path.c_str(), &by_path) == 0 &&
           by_fd.st_dev == by_path.st_dev && by_fd.st_ino == by_path.st_ino;
}

void write_pid(FileOps& ops, int fd) {
    std::string text = std::to_string(::getpid()) + "\n";
    if (file_truncate(ops, fd, 0) == 0) (void)!ops.pwrite(fd, text.data(), text.size(), 0);
}

}  // namespace

DirLock::~DirLock() { release(); }

DirLock::DirLock(DirLock&& o) noexcept
    : ops_(o.ops_),
      fd_(std::exchange(o.fd_, -1)),
      path_(std::move(o.path_)),
      holder_(o.holder_),
      error_(std::move(o.error_)) {}

DirLock& DirLock::operator=(DirLock&& o) noexcept {
    if (this != &o) {
        release();
        ops_ = o.ops_;
        fd_ = std::exchange(o.fd_, -1);
        path_ = std::move(o.path_);
        holder_ = o.holder_;
        error_ = std::move(o.error_);
    }
    return *this;
}

DirLockResult DirLock::acquire(FileOps& ops, const std::string& path) {
    release();
    ops_ = &ops;
    holder_ = 0;
    error_.clear();
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        int fd = file_open(ops, AT_FDCWD, path.c_str(),
                           O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, kLockFileMode);
        if (fd < 0) {
            error_ = path + ": " + std::strerror(errno);
            return DirLockResult::Unlocked;
        }
        if (ops.flock(fd, LOCK_EX | LOCK_NB) != 0) {
            int err = errno;
            holder_ = read_holder(ops, fd);
            (void)file_close(ops, fd);
            if (err == EWOULDBLOCK) return DirLockResult::Held;
            error_ = path + ": " + std::strerror(err);
            return DirLockResult::Unlocked;
        }
        if (!same_file(ops, fd, path)) {  // released and removed meanwhile: try the new file
            (void)file_close(ops, fd);
            continue;
        }
        write_pid(ops, fd);
        fd_ = fd;
        path_ = path;
        return DirLockResult::Locked;
    }
    error_ = path + ": keeps being replaced";
    return DirLockResult::Unlocked;
}

void DirLock::release() {
    if (fd_ < 0) return;
    // Removed while still held, so nobody can lock the old file in between.
    (void)ops_->unlinkat(AT_FDCWD, path_.c_str(), 0);
    (void)file_close(*ops_, std::exchange(fd_, -1));
    path_.clear();
}

}  // namespace fg

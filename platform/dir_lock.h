// The exclusive lock of a directory: an flock on a lock file there, held from
// acquire() until the DirLock goes, with the holder's process id written into
// the file so that a second process can name the one it found. Two hosts on
// one boot directory would merge, append to and rename the same log and mail
// files; the lock lets only the first one in.
#pragma once

#include <sys/types.h>

#include <string>

#include "platform/file_ops.h"

namespace fg {

enum class DirLockResult {
    Locked = 0,    // this process holds the lock
    Held = 1,      // another process holds it (holder() names it)
    Unlocked = 2,  // the lock file cannot be made (a read-only directory): no lock
};

class DirLock {
public:
    DirLock() = default;
    // Releases the lock (the lock file goes with it).
    ~DirLock();
    DirLock(DirLock&& o) noexcept;
    DirLock& operator=(DirLock&& o) noexcept;
    DirLock(const DirLock&) = delete;
    DirLock& operator=(const DirLock&) = delete;

    // Takes the lock of the lock file at path (created when missing) without
    // waiting, through ops (which must outlive the lock). Held: the other process's id is in
    // holder() (0 when it wrote none yet). Unlocked: error() says why the file could not be made.
    [[nodiscard]] DirLockResult acquire(FileOps& ops, const std::string& path);
    bool locked() const { return fd_ >= 0; }
    pid_t holder() const { return holder_; }
    const std::string& error() const { return error_; }
    // Lets the lock go now.
    void release();

private:
    FileOps* ops_ = &system_file_ops();
    int fd_ = -1;
    std::string path_;
    pid_t holder_ = 0;
    std::string error_;
};

}  // namespace fg

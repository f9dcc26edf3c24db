// File operations for tests: the system's, counted by kind, with one chosen
// call made to fail. The Nth call of a kind (counted from the moment the
// fault is set) fails with an errno and does nothing; or, for the calls that
// move bytes, comes back short (a part moved); or, as a disk that fills up
// does, comes back short and the next call of the kind fails with ENOSPC.
// A failing close releases the descriptor all the same, as Linux does.
//
// It also watches the order of writes and commits: a file renamed while it
// holds writes that no fsync has put on the disk would, after a power loss,
// be the name's file without its data. Such renames are counted. An fsync
// that does not fail succeeds without asking the disk: a test's files need
// no durability, and thousands of real commits would only wait on the disk.
#pragma once

#include <array>
#include <set>
#include <string>
#include <utility>

#include "platform/file_ops.h"

namespace fg {

enum class Fault {
    Eio,     // EIO: the disk failed
    Enospc,  // ENOSPC: no room
    Edquot,  // EDQUOT: the user's quota is used up
    Eintr,   // EINTR: a signal came first
    Short,   // a part of the bytes moved
    Fills,   // a part moved, then ENOSPC on the next call of the kind
};

// "EIO", "short"...
std::string fault_name(Fault f);

class FaultOps final : public FileOps {
public:
    explicit FaultOps(FileOps& real = system_file_ops()) : real_(real) {}

    // From now on, the nth call (1 = the next one) of op fails as f; the
    // counts start again from zero. One fault at a time.
    void fail(FileOp op, int nth, Fault f);
    // No fault armed; the counts start again from zero.
    void clear();
    // Calls of the kind since the last fail() or clear().
    int calls(FileOp op) const { return counts_[static_cast<size_t>(op)]; }
    // True once the armed fault has struck.
    bool struck() const { return struck_; }
    // Renames of a file with writes not yet committed, since the rig began.
    int unsynced_renames() const { return unsynced_renames_; }

    int openat(int dir, const char* path, int flags, mode_t mode) override;
    ssize_t read(int fd, void* buf, size_t n) override;
    ssize_t pread(int fd, void* buf, size_t n, off_t at) override;
    ssize_t write(int fd, const void* buf, size_t n) override;
    ssize_t pwrite(int fd, const void* buf, size_t n, off_t at) override;
    ssize_t copy_file_range(int from, int to, size_t n) override;
    int fsync(int fd) override;
    int ftruncate(int fd, off_t size) override;
    int fstat(int fd, struct stat* st) override;
    off_t lseek(int fd, off_t offset, int whence) override;
    int renameat2(int from_dir, const char* from, int to_dir, const char* to,
                  unsigned flags) override;
    int linkat(int from_dir, const char* from, int to_dir, const char* to, int flags) override;
    int unlinkat(int dir, const char* path, int flags) override;
    int close(int fd) override;
    int flock(int fd, int how) override;
    int fcntl(int fd, int cmd, int arg) override;

private:
    enum class Strike { None, Error, Short };
    // Counts a call of op and says what it is to do; sets errno for Error.
    Strike next(FileOp op);
    // The part of n that a short call moves: about two thirds, so that it
    // ends inside a block or a line rather than at a round size.
    static size_t part(size_t n) { return n > 1 ? n - n / 3 - 1 : n; }

    using FileKey = std::pair<dev_t, ino_t>;
    void written(int fd);

    FileOps& real_;
    std::set<FileKey> dirty_;  // files written since their last fsync
    int unsynced_renames_ = 0;
    std::array<int, kFileOpKinds> counts_{};
    FileOp op_ = FileOp::Open;
    int nth_ = 0;  // 0: no fault armed
    Fault fault_ = Fault::Eio;
    bool struck_ = false;
    bool full_after_ = false;  // a Fills fault moved its part: the next call fails
};

}  // namespace fg

/*
 * Wraps the system's file operations so that a test can make one chosen call fail and can see
 * whether a file was renamed before its data was committed. The wrappers ask next(), which counts
 * the call and decides whether it is struck; a struck call returns -1 or moves only a part of its
 * bytes. Calls that change a file's contents also enter its device and inode in dirty_, a
 * successful fsync takes the entry out, and renameat2 looks for it. The wrappers' own stat lookups
 * go past next() and so leave the counts alone.
 */
#include "tests/support/fault_ops.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

namespace fg {

std::string fault_name(Fault f) {
    switch (f) {
        case Fault::Eio:
            return "EIO";
        case Fault::Enospc:
            return "ENOSPC";
        case Fault::Edquot:
            return "EDQUOT";
        case Fault::Eintr:
            return "EINTR";
        case Fault::Short:
            return "short";
        case Fault::Fills:
            return "fills";
    }
    return "?";
}

void FaultOps::fail(FileOp op, int nth, Fault f) {
    // This has to come first: it zeroes nth_, which would otherwise disarm the fault just set.
    clear();
    op_ = op;
    nth_ = nth;
    fault_ = f;
}

// Leaves dirty_ and unsynced_renames_ as they are, so a write made before a fault is armed still
// tells against a later rename.
void FaultOps::clear() {
    counts_.fill(0);
    nth_ = 0;
    struck_ = false;
    full_after_ = false;
}

// The count goes up even with no fault armed, which lets a clean run report its operations. After
// fail(FileOp::Write, 2, Fault::Fills), write 1 passes, write 2 is short, write 3 gets ENOSPC and
// write 4 passes again, as its number matches neither test.
FaultOps::Strike FaultOps::next(FileOp op) {
    const int n = ++counts_[static_cast<size_t>(op)];
    if (nth_ == 0 || op != op_) return Strike::None;
    if (full_after_ && n == nth_ + 1) {
        errno = ENOSPC;
        return Strike::Error;
    }
    if (n != nth_) return Strike::None;
    struck_ = true;
    switch (fault_) {
        case Fault::Eio:
            errno = EIO;
            return Strike::Error;
        case Fault::Enospc:
            errno = ENOSPC;
            return Strike::Error;
        case Fault::Edquot:
            errno = EDQUOT;
            return Strike::Error;
        case Fault::Eintr:
            errno = EINTR;
            return Strike::Error;
        case Fault::Short:
            return Strike::Short;
        case Fault::Fills:
            full_after_ = true;
            return Strike::Short;
    }
    return Strike::None;
}

// Keyed by inode rather than descriptor, so that an fsync through another descriptor, or a rename
// by name, finds the same file.
void FaultOps::written(int fd) {
    struct stat st {};
    if (real_.fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) dirty_.insert({st.st_dev, st.st_ino});
}

int FaultOps::openat(int dir, const char* path, int flags, mode_t mode) {
    if (next(FileOp::Open) != Strike::None) return -1;
    return real_.openat(dir, path, flags, mode);
}

ssize_t FaultOps::read(int fd, void* buf, size_t n) {
    switch (next(FileOp::Read)) {
        case Strike::Error:
            return -1;
        case Strike::Short:
            // A request for 10 bytes asks for 10 - 3 - 1 = 6. A nonzero request never shrinks to
            // 0, which would look like the end of the file.
            return real_.read(fd, buf, part(n));
        case Strike::None:
            break;
    }
    return real_.read(fd, buf, n);
}

ssize_t FaultOps::pread(int fd, void* buf, size_t n, off_t at) {
    switch (next(FileOp::Read)) {
        case Strike::Error:
            return -1;
        case Strike::Short:
            return real_.pread(fd, buf, part(n), at);
        case Strike::None:
            break;
    }
    return real_.pread(fd, buf, n, at);
}

ssize_t FaultOps::write(int fd, const void* buf, size_t n) {
    // Marked before next() runs, so even a struck write leaves the file dirty, and a failing
    // lookup cannot overwrite the errno that next() sets.
    written(fd);
    switch (next(FileOp::Write)) {
        case Strike::Error:
            return -1;
        case Strike::Short:
            return real_.write(fd, buf, part(n));
        case Strike::None:
            break;
    }
    return real_.write(fd, buf, n);
}

ssize_t FaultOps::pwrite(int fd, const void* buf, size_t n, off_t at) {
    written(fd);
    switch (next(FileOp::Write)) {
        case Strike::Error:
            return -1;
        case Strike::Short:
            return real_.pwrite(fd, buf, part(n), at);
        case Strike::None:
            break;
    }
    return real_.pwrite(fd, buf, n, at);
}

ssize_t FaultOps::copy_file_range(int from, int to, size_t n) {
    written(to);
    switch (next(FileOp::Copy)) {
        case Strike::Error:
            return -1;
        case Strike::Short:
            return real_.copy_file_range(from, to, part(n));
        case Strike::None:
            break;
    }
    return real_.copy_file_range(from, to, n);
}

int FaultOps::fsync(int fd) {
    // A struck fsync returns before the erase, so the file stays dirty.
    if (next(FileOp::Fsync) != Strike::None) return -1;
    struct stat st {};
    if (real_.fstat(fd, &st) != 0) return -1;
    dirty_.erase({st.st_dev, st.st_ino});
    return 0;
}

int FaultOps::ftruncate(int fd, off_t size) {
    written(fd);
    if (next(FileOp::Truncate) != Strike::None) return -1;
    return real_.ftruncate(fd, size);
}

int FaultOps::fstat(int fd, struct stat* st) {
    if (next(FileOp::Stat) != Strike::None) return -1;
    return real_.fstat(fd, st);
}

off_t FaultOps::lseek(int fd, off_t offset, int whence) {
    if (next(FileOp::Seek) != Strike::None) return -1;
    return real_.lseek(fd, offset, whence);
}

int FaultOps::renameat2(int from_dir, const char* from, int to_dir, const char* to,
                        unsigned flags) {
    if (next(FileOp::Rename) != Strike::None) return -1;
    struct stat st {};
    // Looked up before the rename, while the old name still exists, and without following a
    // symlink, since a rename moves the link itself.
    const bool dirty = ::fstatat(from_dir, from, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                       dirty_.count({st.st_dev, st.st_ino}) > 0;
    const int r = real_.renameat2(from_dir, from, to_dir, to, flags);
    if (r == 0 && dirty) ++unsynced_renames_;
    return r;
}

int FaultOps::linkat(int from_dir, const char* from, int to_dir, const char* to, int flags) {
    if (next(FileOp::Link) != Strike::None) return -1;
    return real_.linkat(from_dir, from, to_dir, to, flags);
}

int FaultOps::unlinkat(int dir, const char* path, int flags) {
    if (next(FileOp::Unlink) != Strike::None) return -1;
    return real_.unlinkat(dir, path, flags);
}

int FaultOps::close(int fd) {
    if (next(FileOp::Close) == Strike::None) return real_.close(fd);
    // The real close may change errno, so the injected one is kept and put back.
    const int err = errno;
    (void)real_.close(fd);
    errno = err;
    return -1;
}

// faults_of() gives no faults for Lock, Seek or Control, so the matrix arms none here; fail()
// still can.
int FaultOps::flock(int fd, int how) {
    if (next(FileOp::Lock) != Strike::None) return -1;
    return real_.flock(fd, how);
}

int FaultOps::fcntl(int fd, int cmd, int arg) {
    if (next(FileOp::Control) != Strike::None) return -1;
    return real_.fcntl(fd, cmd, arg);
}

}  // namespace fg

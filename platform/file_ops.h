// The file operations of the DOS file services, as one interface: every call
// that creates, writes, commits, renames, truncates or deletes a file of the
// drives (and the opens, reads and closes around them) goes through it. The
// host runs on the system's calls; a test puts in one that makes a chosen
// call fail, to see what every step of a write leaves on the disk.
//
// Each operation is its system call: the result it returns, -1 with errno
// set on failure. Nothing is retried here: EINTR and short counts reach the
// caller as the system gives them.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <string_view>

namespace fg {

// The kinds of operation, for a test that counts them or fails one of them.
enum class FileOp {
    Open,      // openat (AT_FDCWD for a path)
    Read,      // read, pread
    Write,     // write, pwrite
    Copy,      // copy_file_range
    Fsync,     // fsync
    Truncate,  // ftruncate
    Stat,      // fstat
    Seek,      // lseek
    Rename,    // renameat2
    Link,      // linkat
    Unlink,    // unlinkat
    Close,     // close
    Lock,      // flock
    Control,   // fcntl
};
constexpr int kFileOpKinds = static_cast<int>(FileOp::Control) + 1;

// The operation's name as a test report shows it ("write", "fsync").
std::string_view file_op_name(FileOp op);

class FileOps {
public:
    virtual ~FileOps() = default;
    virtual int openat(int dir, const char* path, int flags, mode_t mode) = 0;
    virtual ssize_t read(int fd, void* buf, size_t n) = 0;
    virtual ssize_t pread(int fd, void* buf, size_t n, off_t at) = 0;
    virtual ssize_t write(int fd, const void* buf, size_t n) = 0;
    virtual ssize_t pwrite(int fd, const void* buf, size_t n, off_t at) = 0;
    // copy_file_range from the two descriptors' own positions.
    virtual ssize_t copy_file_range(int from, int to, size_t n) = 0;
    virtual int fsync(int fd) = 0;
    virtual int ftruncate(int fd, off_t size) = 0;
    virtual int fstat(int fd, struct stat* st) = 0;
    virtual off_t lseek(int fd, off_t offset, int whence) = 0;
    virtual int renameat2(int from_dir, const char* from, int to_dir, const char* to,
                          unsigned flags) = 0;
    virtual int linkat(int from_dir, const char* from, int to_dir, const char* to, int flags) = 0;
    virtual int unlinkat(int dir, const char* path, int flags) = 0;
    // The descriptor is released whatever the result, as on Linux.
    virtual int close(int fd) = 0;
    virtual int flock(int fd, int how) = 0;
    virtual int fcntl(int fd, int cmd, int arg) = 0;
};

// The system's calls. Stateless: one object serves every DosFs of the process.
FileOps& system_file_ops();

// The calls as the write paths make them: a call that a signal interrupted
// (EINTR) is made again, so that an interruption is never taken for a
// failure. close is never made again: the descriptor is gone whatever it
// returns (Linux), and an interrupted close has lost nothing that fsync had
// not already reported.
int file_open(FileOps& ops, int dir, const char* path, int flags, mode_t mode);
int file_sync(FileOps& ops, int fd);
int file_truncate(FileOps& ops, int fd, off_t size);
int file_close(FileOps& ops, int fd);

}  // namespace fg

// The system's file operations: each one the Linux call of its name.
#include "platform/file_ops.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace fg {

namespace {

class SystemFileOps final : public FileOps {
public:
    int openat(int dir, const char* path, int flags, mode_t mode) override {
        return ::openat(dir, path, flags, mode);
    }
    ssize_t read(int fd, void* buf, size_t n) override { return ::read(fd, buf, n); }
    ssize_t pread(int fd, void* buf, size_t n, off_t at) override {
        return ::pread(fd, buf, n, at);
    }
    ssize_t write(int fd, const void* buf, size_t n) override { return ::write(fd, buf, n); }
    ssize_t pwrite(int fd, const void* buf, size_t n, off_t at) override {
        return ::pwrite(fd, buf, n, at);
    }
    ssize_t copy_file_range(int from, int to, size_t n) override {
        return ::copy_file_range(from, nullptr, to, nullptr, n, 0);
    }
    int fsync(int fd) override { return ::fsync(fd); }
    int ftruncate(int fd, off_t size) override { return ::ftruncate(fd, size); }
    int fstat(int fd, struct stat* st) override { return ::fstat(fd, st); }
    off_t lseek(int fd, off_t offset, int whence) override { return ::lseek(fd, offset, whence); }
    int renameat2(int from_dir, const char* from, int to_dir, const char* to,
                  unsigned flags) override {
        return ::renameat2(from_dir, from, to_dir, to, flags);
    }
    int linkat(int from_dir, const char* from, int to_dir, const char* to, int flags) override {
        return ::linkat(from_dir, from, to_dir, to, flags);
    }
    int unlinkat(int dir, const char* path, int flags) override {
        return ::unlinkat(dir, path, flags);
    }
    int close(int fd) override { return ::close(fd); }
    int flock(int fd, int how) override { return ::flock(fd, how); }
    int fcntl(int fd, int cmd, int arg) override { return ::fcntl(fd, cmd, arg); }
};

}  // namespace

std::string_view file_op_name(FileOp op) {
    switch (op) {
        case FileOp::Open:
            return "open";
        case FileOp::Read:
            return "read";
        case FileOp::Write:
            return "write";
        case FileOp::Copy:
            return "copy_file_range";
        case FileOp::Fsync:
            return "fsync";
        case FileOp::Truncate:
            return "ftruncate";
        case FileOp::Stat:
            return "fstat";
        case FileOp::Seek:
            return "lseek";
        case FileOp::Rename:
            return "rename";
        case FileOp::Link:
            return "link";
        case FileOp::Unlink:
            return "unlink";
        case FileOp::Close:
            return "close";
        case FileOp::Lock:
            return "flock";
        case FileOp::Control:
            return "fcntl";
    }
    return "?";
}

int file_open(FileOps& ops, int dir, const char* path, int flags, mode_t mode) {
    int fd;
    do {
        fd = ops.openat(dir, path, flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

int file_sync(FileOps& ops, int fd) {
    int r;
    do {
        r = ops.fsync(fd);
    } while (r != 0 && errno == EINTR);
    return r;
}

int file_truncate(FileOps& ops, int fd, off_t size) {
    int r;
    do {
        r = ops.ftruncate(fd, size);
    } while (r != 0 && errno == EINTR);
    return r;
}

int file_close(FileOps& ops, int fd) {
    const int r = ops.close(fd);
    return r != 0 && errno == EINTR ? 0 : r;
}

FileOps& system_file_ops() {
    static SystemFileOps ops;  // no state: the same calls for everyone
    return ops;
}

}  // namespace fg

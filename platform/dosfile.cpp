// DosFile: one open file in DOS text or binary mode over a POSIX descriptor.
// Reading is buffered (with one byte of look-ahead for CR LF); writing is not,
// so that a full disk is reported by the write that met it.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/dosfs.h"

namespace fg {

namespace {

constexpr int kReadChunk = 4096;     // bytes asked of read() per refill
constexpr int kWriteChunk = 4096;    // bytes translated per write() in text mode
constexpr char kCtrlZ = 0x1A;        // DOS end-of-file mark in text files
constexpr int kCopyBlock = 1 << 20;  // append_from: bytes per round

}  // namespace

bool fd_write_all(FileOps& ops, int fd, const char* p, size_t n) {
    while (n > 0) {
        ssize_t w = ops.write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

DosFile::DosFile(DosFile&& o) noexcept
    : ops_(o.ops_),
      fd_(std::exchange(o.fd_, -1)),
      text_(o.text_),
      eof_(o.eof_),
      failed_(o.failed_),
      rbuf_(std::move(o.rbuf_)),
      rpos_(std::exchange(o.rpos_, 0)),
      open_failure_(std::move(o.open_failure_)) {}

DosFile DosFile::not_opened(std::string reason) {
    DosFile f;
    f.open_failure_ = std::move(reason);
    return f;
}

DosFile& DosFile::operator=(DosFile&& o) noexcept {
    if (this != &o) {
        close();
        ops_ = o.ops_;
        fd_ = std::exchange(o.fd_, -1);
        text_ = o.text_;
        eof_ = o.eof_;
        failed_ = o.failed_;
        rbuf_ = std::move(o.rbuf_);
        rpos_ = std::exchange(o.rpos_, 0);
        open_failure_ = std::move(o.open_failure_);
    }
    return *this;
}

DosFile::~DosFile() { close(); }

// Appends the next chunk of the file to the read buffer; false at the end or on error.
bool DosFile::fill() {
    if (fd_ < 0) return false;
    if (rpos_ > 0) {
        rbuf_.erase(0, rpos_);
        rpos_ = 0;
    }
    size_t old = rbuf_.size();
    rbuf_.resize(old + kReadChunk);
    ssize_t n;
    do {
        n = ops_->read(fd_, rbuf_.data() + old, kReadChunk);
    } while (n < 0 && errno == EINTR);
    rbuf_.resize(old + (n > 0 ? static_cast<size_t>(n) : 0));
    return n > 0;
}

int DosFile::peek_raw() {
    if (rpos_ >= rbuf_.size() && !fill()) return -1;
    return static_cast<unsigned char>(rbuf_[rpos_]);
}

int DosFile::get_raw() {
    int c = peek_raw();
    if (c >= 0) ++rpos_;
    return c;
}

// Gives back what was read ahead, so that the descriptor's position is the
// caller's position again (before a write or a seek).
void DosFile::drop_read_ahead() {
    size_t unread = rbuf_.size() - rpos_;
    if (unread > 0) ops_->lseek(fd_, -static_cast<off_t>(unread), SEEK_CUR);
    rbuf_.clear();
    rpos_ = 0;
}

int DosFile::getc() {
    if (!text_) return get_raw();
    if (eof_) return -1;
    int c = get_raw();
    if (c == kCtrlZ) {
        eof_ = true;
        return -1;
    }
    if (c == '\r' && peek_raw() == '\n') return get_raw();
    return c;
}

int DosFile::read(void* buf, int n) {
    if (fd_ < 0) return -1;
    auto* out = static_cast<char*>(buf);
    int got = 0;
    if (!text_) {
        // Binary: take what is buffered, then read straight into the caller's buffer.
        size_t have = std::min(rbuf_.size() - rpos_, static_cast<size_t>(std::max(n, 0)));
        std::memcpy(out, rbuf_.data() + rpos_, have);
        rpos_ += have;
        got = static_cast<int>(have);
        while (got < n) {
            ssize_t r = ops_->read(fd_, out + got, static_cast<size_t>(n - got));
            if (r < 0 && errno == EINTR) continue;
            if (r < 0) return got > 0 ? got : -1;
            if (r == 0) break;
            got += static_cast<int>(r);
        }
        return got;
    }
    while (got < n) {
        int c = getc();
        if (c < 0) break;
        out[got++] = static_cast<char>(c);
    }
    return got;
}

bool DosFile::gets(char* buf, int max) {
    if (max <= 0 || fd_ < 0) return false;
    int len = 0;
    bool any = false;
    while (len < max - 1) {
        int c = getc();
        if (c < 0) break;
        any = true;
        buf[len++] = static_cast<char>(c);
        if (c == '\n') break;
    }
    buf[len] = '\0';
    return any;
}

bool DosFile::write(const void* buf, int n) {
    if (fd_ < 0 || n < 0) return false;
    if (!rbuf_.empty()) drop_read_ahead();
    const auto* p = static_cast<const char*>(buf);
    bool ok = true;
    if (!text_) {
        ok = fd_write_all(*ops_, fd_, p, static_cast<size_t>(n));
    } else {
        std::string chunk;
        chunk.reserve(kWriteChunk * 2);
        for (int i = 0; i < n && ok; ++i) {
            if (p[i] == '\n') chunk += '\r';
            chunk += p[i];
            if (chunk.size() >= kWriteChunk) {
                ok = fd_write_all(*ops_, fd_, chunk.data(), chunk.size());
                chunk.clear();
            }
        }
        if (ok && !chunk.empty()) ok = fd_write_all(*ops_, fd_, chunk.data(), chunk.size());
    }
    if (!ok) failed_ = true;
    return ok;
}

bool DosFile::append_from(DosFile& src) {
    if (fd_ < 0 || src.fd_ < 0) return false;
    if (!text_ && !src.text_) {
        // The system's position of src back at what has been read, then the
        // kernel copies the rest.
        src.drop_read_ahead();
        if (!rbuf_.empty()) drop_read_ahead();
        for (;;) {
            ssize_t n = ops_->copy_file_range(src.fd_, fd_, kCopyBlock);
            if (n > 0) continue;
            if (n == 0) return true;
            if (errno == EINTR) continue;
            // A file system or file that cannot copy inside the kernel:
            // the rounds below go on from where it stopped.
            if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP ||
                errno == EBADF)
                break;
            failed_ = true;
            return false;
        }
    }
    std::string block(kCopyBlock, '\0');
    for (;;) {
        int n = src.read(block.data(), kCopyBlock);
        if (n < 0) return false;
        if (n == 0) return true;
        if (!write(block.data(), n)) return false;
    }
}

bool DosFile::commit() {
    if (fd_ < 0) return false;
    if (file_sync(*ops_, fd_) != 0 && errno != EINVAL) failed_ = true;  // EINVAL: a pipe or device
    return !failed_;
}

bool DosFile::seek(int64_t pos) {
    if (fd_ < 0 || pos < 0) return false;
    rbuf_.clear();
    rpos_ = 0;
    eof_ = false;
    return ops_->lseek(fd_, static_cast<off_t>(pos), SEEK_SET) >= 0;
}

bool DosFile::truncate(int64_t size) {
    if (fd_ < 0 || size < 0) return false;
    return file_truncate(*ops_, fd_, static_cast<off_t>(size)) == 0;
}

int64_t DosFile::size() const {
    struct stat st {};
    if (fd_ < 0 || ops_->fstat(fd_, &st) != 0) return -1;
    return static_cast<int64_t>(st.st_size);
}

std::optional<FileId> DosFile::identity() const {
    struct stat st {};
    if (fd_ < 0 || ops_->fstat(fd_, &st) != 0) return std::nullopt;
    return FileId{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

bool DosFile::close() {
    if (fd_ < 0) return false;
    bool ok = file_close(*ops_, std::exchange(fd_, -1)) == 0 && !failed_;
    rbuf_.clear();
    rpos_ = 0;
    eof_ = false;
    return ok;
}

}  // namespace fg

// Real-time plumbing for running the XMODEM engine against other programs
// (lrzsz's sx and rx) and for the benchmark: a raw pseudo-terminal pair, a
// program started on one side of it, and an XferLink on a descriptor that
// writes each block in one write and reads input in large reads.
// Header-only, so that tests and benchmarks use it without a library.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "comm/xmodem.h"

extern char** environ;

namespace fg {

inline int64_t mono_us() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}
inline int64_t mono_ms() { return mono_us() / 1000; }

// Both ends raw: no echo, no line editing, no translation, 8 bits.
inline void xfer_set_raw(int fd) {
    termios t{};
    if (tcgetattr(fd, &t) != 0) return;
    cfmakeraw(&t);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    (void)tcsetattr(fd, TCSANOW, &t);
}

// A pseudo-terminal pair in raw mode, both descriptors owned.
struct XferPty {
    int master = -1;
    int slave = -1;
    XferPty() {
        if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) master = slave = -1;
        if (slave >= 0) xfer_set_raw(slave);
    }
    ~XferPty() {
        if (master >= 0) ::close(master);
        if (slave >= 0) ::close(slave);
    }
    XferPty(const XferPty&) = delete;
    XferPty& operator=(const XferPty&) = delete;
    bool ok() const { return master >= 0 && slave >= 0; }
};

// Starts argv in directory dir with in_fd as its standard input, out_fd as
// its standard output and standard error discarded; the pid, or -1. (lrzsz
// takes only file names below its current directory.)
inline pid_t xfer_spawn(int in_fd, int out_fd, const std::vector<std::string>& argv,
                        const std::string& dir) {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());
    posix_spawn_file_actions_adddup2(&fa, in_fd, 0);
    posix_spawn_file_actions_adddup2(&fa, out_fd, 1);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    return pid;
}

// An XferLink on a descriptor: put_block writes a whole block at once, get
// serves bytes from a buffer filled by reads of up to 64 KiB.
//
// A link on a paced line may be told its speed with paced(bps): the rest of a
// block is then slept for at that speed and read at once, not waited on
// delivery by delivery, so that a paced line wakes the reader a few times a
// block and not once for each few bytes that the driver or the modem passes
// on. Each sleep is shorter than the byte timeout, so a block that stops
// coming still ends as a run of gets would end it.
//
// turnaround_us gives the link the least delay of a real line between a byte
// read and the next byte written. A pseudo-terminal has none, and rx
// discards its input right after it writes each answer, so a reply that is
// quicker than that is lost; on a serial line the answer's own transmission
// time covers it.
class FdXferLink {
public:
    explicit FdXferLink(int fd, int64_t turnaround_us = 0) : FdXferLink(fd, fd, turnaround_us) {}
    // Reads from in_fd and writes to out_fd.
    FdXferLink(int in_fd, int out_fd, int64_t turnaround_us)
        : fd_(in_fd), out_fd_(out_fd), turnaround_us_(turnaround_us) {}

    XferLink link() {
        XferLink k;
        k.put = [this](uint8_t b) { return write_all(&b, 1); };
        k.put_block = [this](const uint8_t* p, size_t n) { return write_all(p, n); };
        k.get = [this](int32_t ms, int* error) { return get(ms, error); };
        k.get_block = [this](uint8_t* out, size_t n, int32_t ms, int* error) {
            return get_block(out, n, ms, error);
        };
        return k;
    }

    // The line's speed in bit/s, 10 bits a byte (see above).
    FdXferLink& paced(long bps) {
        bps_ = bps;
        return *this;
    }
    // The reads that returned data, for tests and measurements.
    [[nodiscard]] long reads() const { return reads_; }

    size_t get_block(uint8_t* out, size_t n, int32_t ms, int* error) {
        size_t got = 0;
        while (got < n) {
            if (pos_ == len_ && bps_ > 0 && n - got > 1) {
                if (!gather(n - got, ms)) break;
                continue;
            }
            if (pos_ == len_) {
                int ch = get(ms, error);
                if (ch == kXferNoByte) break;
                out[got++] = static_cast<uint8_t>(ch);
                continue;
            }
            size_t k = std::min(n - got, len_ - pos_);
            std::memcpy(out + got, buf_ + pos_, k);
            pos_ += k;
            got += k;
        }
        if (error) *error = 0;
        return got;
    }

    int get(int32_t ms, int* error) {
        if (error) *error = 0;
        if (pos_ < len_) return buf_[pos_++];
        const int64_t deadline = mono_ms() + ms;
        for (;;) {
            if (!wait_readable(static_cast<int32_t>(deadline - mono_ms()))) return kXferNoByte;
            ssize_t n = fill();
            if (n > 0) return buf_[pos_++];
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            gone(deadline - mono_ms());
            return kXferNoByte;
        }
    }

private:
    // Waits up to ms for a byte, sleeps for the time that the rest of want
    // bytes takes on the line (less than ms), and reads what has come; false
    // when no byte came in time or the other side is gone.
    bool gather(size_t want, int32_t ms) {
        if (!wait_readable(ms)) return false;
        const int64_t line_us = static_cast<int64_t>(want - 1) * 10 * 1000000 / bps_;
        const int64_t sleep_us = std::min<int64_t>(line_us, static_cast<int64_t>(ms) * 1000 / 2);
        if (sleep_us >= 1000) pause_us(sleep_us);
        for (;;) {
            ssize_t n = fill();
            if (n > 0) return true;
            if (n < 0 && errno == EINTR) continue;
            gone(ms);
            return false;
        }
    }

    // One read into the empty buffer; what read returned.
    ssize_t fill() {
        ssize_t n = ::read(fd_, buf_, sizeof buf_);
        if (n > 0) {
            ++reads_;
            last_read_us_ = mono_us();
            len_ = static_cast<size_t>(n);
            pos_ = 0;
        }
        return n;
    }

    // True when a byte can be read within ms.
    bool wait_readable(int32_t ms) {
        const int64_t deadline = mono_ms() + ms;
        for (;;) {
            const int64_t left = deadline - mono_ms();
            if (left < 0) return false;
            pollfd p{fd_, POLLIN, 0};
            int r = ::poll(&p, 1, static_cast<int>(left));
            if (r < 0 && errno == EINTR) continue;
            return r > 0;
        }
    }

    static void pause_us(int64_t us) {
        if (us <= 0) return;
        timespec ts{static_cast<time_t>(us / 1000000), static_cast<long>(us % 1000000) * 1000};
        nanosleep(&ts, nullptr);
    }

    // The other side is gone: a wait still lasts its time.
    static void gone(int64_t ms) { pause_us(ms * 1000); }

    int write_all(const uint8_t* p, size_t n) {
        pause_us(last_read_us_ + turnaround_us_ - mono_us());
        while (n > 0) {
            ssize_t w = ::write(out_fd_, p, n);
            if (w < 0 && (errno == EINTR || errno == EAGAIN)) {
                pollfd q{out_fd_, POLLOUT, 0};
                (void)::poll(&q, 1, 1000);
                continue;
            }
            if (w <= 0) return 1;
            p += w;
            n -= static_cast<size_t>(w);
        }
        return 0;
    }

    int fd_;
    int out_fd_;
    int64_t turnaround_us_;
    int64_t last_read_us_ = 0;
    long bps_ = 0;
    long reads_ = 0;
    uint8_t buf_[65536];
    size_t pos_ = 0;
    size_t len_ = 0;
};

}  // namespace fg

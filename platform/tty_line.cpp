// The serial device line. Speeds go through the kernel's termios2 interface,
// so that 7200 and 14400 bit/s (no B-constant of their own) work as BOTHER.
#include "platform/tty_line.h"

// The kernel's own termios2 definitions; <termios.h> must not be included here.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "platform/clock.h"
#include "platform/tty_settings.h"

namespace fg {

namespace {

constexpr int64_t kReopenEveryMs = 1000;  // a dead device is tried again this often
constexpr int64_t kFirstReopenMs = 200;   // first try after the hang-up
constexpr int64_t kDcdWatchMs = 250;      // carrier is looked at this often while present
constexpr int64_t kAheadMs = 100;         // output handed to the kernel ahead of the wire
constexpr int kMinAhead = 16;             // bytes, whatever the speed
constexpr int kBitsPerByte = 10;          // start, 8 data, stop
constexpr long kDefaultBps = 9600;        // pacing before a speed was set

struct SpeedCode {
    long bps;
    unsigned code;
};
constexpr std::array<SpeedCode, 12> kSpeedCodes = {{
    {300, B300},
    {600, B600},
    {1200, B1200},
    {2400, B2400},
    {4800, B4800},
    {9600, B9600},
    {19200, B19200},
    {38400, B38400},
    {57600, B57600},
    {115200, B115200},
    {230400, B230400},
    {460800, B460800},
}};

bool no_modem_lines_error(int e) { return e == ENOTTY || e == EINVAL; }

// Device majors of pseudo-terminal slaves: the old BSD ones and the eight of /dev/pts.
constexpr unsigned kBsdPtySlaveMajor = 3;
constexpr unsigned kPtsFirstMajor = 136;
constexpr unsigned kPtsLastMajor = 143;

bool is_pty_slave(int fd) {
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) return false;
    const unsigned m = major(st.st_rdev);
    return m == kBsdPtySlaveMajor || (m >= kPtsFirstMajor && m <= kPtsLastMajor);
}

int open_device(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    if (!isatty(fd)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

struct TtyLine::Saved {
    termios2 tio{};
};

std::unique_ptr<TtyLine> TtyLine::open(const std::string& path) {
    int fd = open_device(path);
    if (fd < 0) return nullptr;
    auto saved = std::make_unique<Saved>();
    if (ioctl(fd, TCGETS2, &saved->tio) != 0) {
        ::close(fd);
        return nullptr;
    }
    std::unique_ptr<TtyLine> line(new TtyLine(path, fd, std::move(saved)));
    line->pty_ = is_pty_slave(fd);
    line->probe_modem_lines();
    line->apply_settings();
    line->last_dcd_ = line->dcd();
    return line;
}

TtyLine::TtyLine(std::string path, int fd, std::unique_ptr<Saved> saved)
    : path_(std::move(path)), fd_(fd), saved_(std::move(saved)) {}

TtyLine::~TtyLine() {
    if (fd_ < 0) return;
    ioctl(fd_, TCSETS2, &saved_->tio);
    ::close(fd_);
}

void tty_make_raw(termios2& t, long bps, const Framing& framing) {
    // Raw: no translation, no echo, no signals, no software flow control.
    t.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF |
                   IXANY | INPCK | IUCLC | IMAXBEL);
    t.c_oflag &= ~OPOST;
    t.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    // CLOCAL off: carrier matters. HUPCL: a host that dies drops DTR.
    t.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS | CLOCAL);
    t.c_cflag |= CREAD | HUPCL;
    switch (framing.data_bits) {
        case 5:
            t.c_cflag |= CS5;
            break;
        case 6:
            t.c_cflag |= CS6;
            break;
        case 7:
            t.c_cflag |= CS7;
            break;
        default:
            t.c_cflag |= CS8;
            break;
    }
    if (framing.parity == 'E') t.c_cflag |= PARENB;
    if (framing.parity == 'O') t.c_cflag |= PARENB | PARODD;
    if (framing.stop_bits == 2) t.c_cflag |= CSTOPB;
    if (bps > 0) {
        t.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));  // input speed follows the output speed
        auto it = std::find_if(kSpeedCodes.begin(), kSpeedCodes.end(),
                               [bps](const SpeedCode& s) { return s.bps == bps; });
        if (it != kSpeedCodes.end()) {
            t.c_cflag |= it->code;
        } else {
            t.c_cflag |= BOTHER;
        }
        t.c_ispeed = static_cast<speed_t>(bps);
        t.c_ospeed = static_cast<speed_t>(bps);
    }
    // With O_NONBLOCK: EAGAIN when nothing is waiting, 0 only after a hang-up.
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
}

bool TtyLine::apply_settings() {
    if (fd_ < 0) return false;
    termios2 t{};
    if (ioctl(fd_, TCGETS2, &t) != 0) return applied_ = false;
    tty_make_raw(t, speed_, framing_);
    applied_ = ioctl(fd_, TCSETS2, &t) == 0;
    return applied_;
}

void TtyLine::probe_modem_lines() {
    int bits = 0;
    modem_lines_ = fd_ >= 0 && ioctl(fd_, TIOCMGET, &bits) == 0;
}

void TtyLine::apply_modem_lines() {
    if (fd_ < 0 || !modem_lines_) return;
    int dtr = TIOCM_DTR, rts = TIOCM_RTS;
    ioctl(fd_, dtr_ ? TIOCMBIS : TIOCMBIC, &dtr);
    ioctl(fd_, rts_ ? TIOCMBIS : TIOCMBIC, &rts);
}

void TtyLine::mark_dead() {
    if (fd_ < 0) return;
    ::close(fd_);
    fd_ = -1;
    last_dcd_ = false;
    paced_ = false;
    want_pollout_ = false;
    reopen_at_ms_ = pty_ ? kNever : last_now_ + kFirstReopenMs;
}

void TtyLine::try_reopen() {
    if (pty_) {
        reopen_at_ms_ = kNever;
        return;
    }
    reopen_at_ms_ = last_now_ + kReopenEveryMs;
    int fd = open_device(path_);
    if (fd < 0) return;
    fd_ = fd;
    probe_modem_lines();
    apply_settings();
    apply_modem_lines();
    last_dcd_ = dcd();
}

int TtyLine::read(uint8_t* buf, int max) {
    if (fd_ < 0) return -1;
    if (!may_read_) return 0;  // the poll found nothing to read
    ssize_t n = ::read(fd_, buf, static_cast<size_t>(max));
    if (n > 0) return static_cast<int>(n);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return 0;
    mark_dead();  // 0: hung up; EIO: the other side or the device is gone
    return -1;
}

int TtyLine::output_limit() const {
    long per_ms = speed_ > 0 ? speed_ / kBitsPerByte : 0;
    return std::max<int>(kMinAhead, static_cast<int>(per_ms * kAheadMs / 1000));
}

int TtyLine::pending_output() {
    if (fd_ < 0) return 0;
    int queued = 0;
    if (ioctl(fd_, TIOCOUTQ, &queued) != 0) return 0;
    return std::max(queued, 0);
}

void TtyLine::pace(int limit) {
    // Come back when about half of the queue has left, at 10 bits a byte.
    long bps = speed_ > 0 ? speed_ : kDefaultBps;
    paced_ = true;
    pace_until_ms_ = last_now_ + std::max<int64_t>(1, (limit / 2) * kBitsPerByte * 1000LL / bps);
}

int TtyLine::write(const uint8_t* buf, int n) {
    if (fd_ < 0) return -1;
    if (n <= 0) return 0;
    int limit = output_limit();
    int room = limit - pending_output();
    if (room <= 0) {
        pace(limit);
        return 0;
    }
    int offer = std::min(n, room);
    ssize_t w = ::write(fd_, buf, static_cast<size_t>(offer));
    if (w >= 0) {
        want_pollout_ = w < offer;                 // the kernel itself is full
        if (w == offer && offer < n) pace(limit);  // our share for now is queued
        return static_cast<int>(w);
    }
    if (errno == EAGAIN || errno == EINTR) {
        want_pollout_ = true;
        return 0;
    }
    mark_dead();
    return -1;
}

void TtyLine::set_speed(long bps, Framing framing) {
    speed_ = bps;
    framing_ = framing;
    apply_settings();
}

void TtyLine::set_dtr(bool on) {
    dtr_ = on;
    if (fd_ < 0 || !modem_lines_) return;
    int bit = TIOCM_DTR;
    if (ioctl(fd_, on ? TIOCMBIS : TIOCMBIC, &bit) != 0 && no_modem_lines_error(errno))
        modem_lines_ = false;
}

void TtyLine::set_rts(bool on) {
    rts_ = on;
    if (fd_ < 0 || !modem_lines_) return;
    int bit = TIOCM_RTS;
    if (ioctl(fd_, on ? TIOCMBIS : TIOCMBIC, &bit) != 0 && no_modem_lines_error(errno))
        modem_lines_ = false;
}

int TtyLine::modem_bits(bool& ok) {
    ok = false;
    if (fd_ < 0 || !modem_lines_) return 0;
    int bits = 0;
    if (ioctl(fd_, TIOCMGET, &bits) == 0) {
        ok = true;
        return bits;
    }
    if (no_modem_lines_error(errno))
        modem_lines_ = false;
    else if (errno == EIO || errno == ENODEV || errno == ENXIO)
        mark_dead();
    return 0;
}

bool TtyLine::dcd() {
    if (fd_ < 0) return false;
    bool ok = false;
    int bits = modem_bits(ok);
    if (fd_ < 0) return false;
    last_dcd_ = ok ? (bits & TIOCM_CAR) != 0 : true;  // no modem lines: always present
    return last_dcd_;
}

bool TtyLine::ri() {
    bool ok = false;
    int bits = modem_bits(ok);
    return ok && (bits & TIOCM_RNG) != 0;
}

bool TtyLine::service(int64_t now_ms) {
    last_now_ = now_ms;
    may_read_ = report_.may(fd_, POLLIN);
    report_.clear();
    if (paced_ && now_ms >= pace_until_ms_) paced_ = false;
    if (fd_ < 0 && now_ms >= reopen_at_ms_) try_reopen();
    return false;  // the port reads whatever is there
}

int64_t TtyLine::next_deadline() const {
    if (fd_ < 0) return reopen_at_ms_;
    int64_t t = kNever;
    if (paced_) t = pace_until_ms_;
    if (modem_lines_ && last_dcd_) t = std::min(t, last_now_ + kDcdWatchMs);
    return t;
}

void TtyLine::poll_fds(std::vector<pollfd>& out, bool want_write) {
    if (fd_ < 0) return;
    short events = POLLIN;
    // Pacing is a deadline; POLLOUT only when the kernel itself refused bytes.
    if (want_write && !paced_ && want_pollout_) events |= POLLOUT;
    out.push_back({fd_, events, 0});
}

}  // namespace fg

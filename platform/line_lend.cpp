// Line lending: the pseudo-terminal, its login-terminal mode, and the bridge
// that the one wait services while the script runs. The host keeps its own
// descriptor of the terminal's slave side open for the whole run, so the
// master never reports a hang-up of its own: the script's end is seen through
// its pidfd, and output it left behind reads until the master runs empty.
#include "platform/line_lend.h"

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/process_sweep.h"

namespace fg {

namespace {

constexpr size_t kLendBufferSize = 4096;  // bytes held per direction
constexpr int kMaxRoundsPerService = 16;  // a busy pair of sides yields to the rest of the wait
// 20 ms: while the child takes no input, a line that has bytes ready is looked
// at again this often (for its carrier and its own timers, which may run that
// much late meanwhile), instead of waking the wait at once.
constexpr int64_t kBlockedLookMs = 20;
// 50 ms: while the script's processes are being ended, /proc is looked at
// this often for those left.
constexpr int64_t kSweepLookMs = 50;

constexpr char kCtrl(char c) { return static_cast<char>(c & 0x1F); }

// One direction's bytes: filled at the end, emptied from the front.
class LendBuffer {
public:
    bool empty() const { return begin_ == end_; }
    size_t size() const { return end_ - begin_; }
    const uint8_t* data() const { return bytes_.data() + begin_; }
    void consume(size_t n) {
        begin_ += n;
        if (begin_ == end_) begin_ = end_ = 0;
    }
    // Room at the end, after moving what is held to the front.
    size_t room() {
        if (begin_ > 0 && end_ == bytes_.size()) {
            std::memmove(bytes_.data(), bytes_.data() + begin_, size());
            end_ -= begin_;
            begin_ = 0;
        }
        return bytes_.size() - end_;
    }
    uint8_t* tail() { return bytes_.data() + end_; }
    void produced(size_t n) { end_ += n; }
    void clear() { begin_ = end_ = 0; }

private:
    std::array<uint8_t, kLendBufferSize> bytes_{};
    size_t begin_ = 0;
    size_t end_ = 0;
};

// The pseudo-terminal: both sides, closed when it goes. Closing the master
// hangs up whatever still has the terminal open.
struct LendPty {
    int master = -1;
    int slave = -1;
    LendPty() = default;
    LendPty(const LendPty&) = delete;
    LendPty& operator=(const LendPty&) = delete;
    ~LendPty() {
        if (master >= 0) ::close(master);
        if (slave >= 0) ::close(slave);
    }
};

struct SpeedCode {
    long bps;
    speed_t code;
};
constexpr SpeedCode kSpeeds[] = {
    {300, B300},     {600, B600},       {1200, B1200},     {2400, B2400},
    {4800, B4800},   {9600, B9600},     {19200, B19200},   {38400, B38400},
    {57600, B57600}, {115200, B115200}, {230400, B230400}, {460800, B460800},
};

// The fastest terminal speed that is not faster than bps (300 at least).
speed_t lend_speed_code(long bps) {
    speed_t code = kSpeeds[0].code;
    for (const SpeedCode& s : kSpeeds)
        if (s.bps <= bps) code = s.code;
    return code;
}

// 80 x 25: the size of the host's own screen, for a caller whose terminal
// did not say.
constexpr int kDefaultCols = 80;
constexpr int kDefaultRows = 25;

// The caller's window size, each side it did not give as the host's screen.
winsize lend_window(const CallerTerminal& t) {
    winsize w{};
    w.ws_col = static_cast<unsigned short>(t.cols > 0 ? t.cols : kDefaultCols);
    w.ws_row = static_cast<unsigned short>(t.rows > 0 ? t.rows : kDefaultRows);
    return w;
}

// The mode of a login terminal. Erase is the caller's Backspace as the line
// saw it (DEL or Ctrl-H), Ctrl-H until it has seen one.
termios lend_login_mode(long bps, uint8_t erase) {
    termios t{};
    t.c_iflag = BRKINT | ICRNL | IXON | IMAXBEL;
    t.c_oflag = OPOST | ONLCR;
    t.c_cflag = CS8 | CREAD | HUPCL;
    t.c_lflag = ISIG | ICANON | IEXTEN | ECHO | ECHOE | ECHOK | ECHOCTL | ECHOKE;
    t.c_cc[VINTR] = kCtrl('C');
    t.c_cc[VQUIT] = kCtrl('\\');
    t.c_cc[VERASE] = erase != 0 ? erase : kCtrl('H');
    t.c_cc[VKILL] = kCtrl('U');
    t.c_cc[VEOF] = kCtrl('D');
    t.c_cc[VSTART] = kCtrl('Q');
    t.c_cc[VSTOP] = kCtrl('S');
    t.c_cc[VSUSP] = kCtrl('Z');
    t.c_cc[VREPRINT] = kCtrl('R');
    t.c_cc[VWERASE] = kCtrl('W');
    t.c_cc[VLNEXT] = kCtrl('V');
    t.c_cc[VDISCARD] = kCtrl('O');
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    speed_t code = bps > 0 ? lend_speed_code(bps) : B38400;
    cfsetispeed(&t, code);
    cfsetospeed(&t, code);
    return t;
}

bool lend_open_pty(LendPty& pty, long bps, const CallerTerminal& term, std::string& error) {
    termios mode = lend_login_mode(bps, term.erase);
    winsize size = lend_window(term);
    if (::openpty(&pty.master, &pty.slave, nullptr, &mode, &size) != 0) {
        error = std::string("cannot open a pseudo-terminal: ") + std::strerror(errno);
        return false;
    }
    ::fcntl(pty.master, F_SETFD, FD_CLOEXEC);
    ::fcntl(pty.slave, F_SETFD, FD_CLOEXEC);
    ::fcntl(pty.master, F_SETFL, ::fcntl(pty.master, F_GETFL) | O_NONBLOCK);
    return true;
}

// A script that the shell could not read would only end with 127; say why now.
bool lend_script_ok(const LendSpec& spec, std::string& error) {
    std::string path = spec.script;
    if (!path.empty() && path[0] != '/' && !spec.cwd.empty()) path = spec.cwd + "/" + path;
    struct stat st {};
    const char* why = nullptr;
    if (spec.script.empty())
        why = "no script named";
    else if (::stat(path.c_str(), &st) != 0 || ::access(path.c_str(), R_OK) != 0)
        why = std::strerror(errno);
    else if (!S_ISREG(st.st_mode))
        why = "not a regular file";
    if (why) error = "cannot run " + spec.script + ": " + why;
    return why == nullptr;
}

// The bridge between the master side and the line, serviced by the wait.
class LendBridge final : public Pollable {
public:
    LendBridge(Line& line, int master, ChildProcess& child, ProcessSweep& sweep,
               const LendSpec& spec, int64_t now)
        : line_(line),
          master_(master),
          child_(child),
          sweep_(sweep),
          session_(child.pid()),
          spec_(spec),
          term_(line.terminal()),
          last_now_(now),
          room_at_(spec.room_left ? now + spec.room_check_ms : kNever) {}

    bool done() const { return phase_ == Phase::kDone; }
    LendEnd end() const { return end_; }

    void poll_fds(std::vector<pollfd>& out) override;
    int64_t next_deadline() const override;
    bool service(int64_t now_ms) override;

private:
    // After the script: hanging up (SIGHUP sent), terminating (SIGTERM sent).
    enum class Phase { kBridging, kDraining, kHangingUp, kTerminating, kDone };

    bool taking_input() const { return phase_ == Phase::kBridging; }
    bool ending() const { return phase_ == Phase::kHangingUp || phase_ == Phase::kTerminating; }
    bool wants_line_bytes() const { return taking_input() && to_pty_.size() < kLendBufferSize; }
    void pump();
    bool line_to_buffer();
    bool buffer_to_pty();
    bool pty_to_buffer();
    bool buffer_to_line();
    void watch_line_and_stop(int64_t now);
    void watch_room(int64_t now);
    void follow_window();
    void learn_erase(const uint8_t* typed, size_t n);
    void child_ended(int64_t now);
    void hang_up(LendEnd why, int64_t now);
    void end_the_rest(int64_t now);
    void follow_the_end(int64_t now);
    void kill_now();

    Line& line_;
    int master_;
    ChildProcess& child_;
    ProcessSweep& sweep_;
    pid_t session_;  // the script's session (and process group): its process id
    const LendSpec& spec_;
    CallerTerminal term_;  // the window size and erase character the terminal has
    Phase phase_ = Phase::kBridging;
    LendEnd end_ = LendEnd::kChildEnded;
    LendBuffer to_pty_;   // the caller's bytes for the child
    LendBuffer to_line_;  // the child's output for the caller
    bool line_gone_ = false;
    bool master_empty_ = false;  // the last read found nothing
    bool master_dead_ = false;   // an error: the terminal is no longer usable
    bool more_ = false;          // the last pump stopped while bytes were still moving
    int64_t last_now_;
    int64_t phase_until_ = kNever;  // end of the drain, or of a grace
    int64_t look_at_ = kNever;      // when the processes left are looked at next
    int64_t room_at_;               // when the disk's room is looked at next
};

void LendBridge::poll_fds(std::vector<pollfd>& out) {
    size_t first = out.size();
    line_.poll_fds(out, !to_line_.empty() && !ending());
    if (!wants_line_bytes()) {
        // Unread input must not wake the wait; a descriptor with nothing left
        // to wait for is left out, or its hang-up would wake it without end.
        auto idle = [](pollfd& p) { return (p.events &= static_cast<short>(~POLLIN)) == 0; };
        out.erase(std::remove_if(out.begin() + static_cast<std::ptrdiff_t>(first), out.end(), idle),
                  out.end());
    }
    short events = 0;
    if (!master_dead_ && to_line_.size() < kLendBufferSize) events |= POLLIN;
    if (!master_dead_ && !to_pty_.empty()) events |= POLLOUT;
    if (events) out.push_back({master_, events, 0});
    child_.poll_fds(out);
}

int64_t LendBridge::next_deadline() const {
    if (phase_ == Phase::kDone) return kNever;
    if (more_) return last_now_;  // the rest moves on the next pass
    int64_t line_at = line_.next_deadline();
    // A line whose deadline says "bytes ready now" is not read while the child
    // takes no input: look again a little later, for its carrier and timers.
    if (!wants_line_bytes()) line_at = std::max(line_at, last_now_ + kBlockedLookMs);
    const int64_t room_at = phase_ == Phase::kBridging ? room_at_ : kNever;
    return std::min({line_at, child_.next_deadline(), phase_until_, room_at, look_at_});
}

bool LendBridge::line_to_buffer() {
    if (!wants_line_bytes() || line_gone_) return false;
    int n = line_.read(to_pty_.tail(), static_cast<int>(to_pty_.room()));
    if (n < 0) line_gone_ = true;
    if (n <= 0) return false;
    follow_window();  // a new size reaches the terminal before what was typed after it
    learn_erase(to_pty_.tail(), static_cast<size_t>(n));
    to_pty_.produced(static_cast<size_t>(n));
    return true;
}

// The caller's Backspace becomes the terminal's erase character before the
// byte reaches it, while the terminal is being typed at (its signal keys on:
// a shell's line, or a line editor such as readline's). A program that has
// the terminal raw (a file transfer) gets its bytes and keeps its mode.
void LendBridge::learn_erase(const uint8_t* typed, size_t n) {
    const uint8_t erase = line_learn_erase(term_.erase, typed, n);
    if (erase == term_.erase || master_dead_) return;
    termios t{};
    if (::tcgetattr(master_, &t) != 0 || (t.c_lflag & ISIG) == 0) return;
    t.c_cc[VERASE] = erase;
    if (::tcsetattr(master_, TCSANOW, &t) == 0) term_.erase = erase;
}

// A caller whose window changed size: the terminal takes the new size (and
// its foreground programs are told, as on any terminal).
void LendBridge::follow_window() {
    const CallerTerminal now = line_.terminal();
    if ((now.cols == term_.cols && now.rows == term_.rows) || master_dead_) return;
    term_.cols = now.cols;
    term_.rows = now.rows;
    const winsize size = lend_window(term_);
    (void)::ioctl(master_, TIOCSWINSZ, &size);
}

bool LendBridge::buffer_to_pty() {
    if (to_pty_.empty() || master_dead_) return false;
    ssize_t n = ::write(master_, to_pty_.data(), to_pty_.size());
    if (n < 0 && errno != EAGAIN && errno != EINTR) {
        master_dead_ = true;
        to_pty_.clear();
    }
    if (n <= 0) return false;
    to_pty_.consume(static_cast<size_t>(n));
    return true;
}

bool LendBridge::pty_to_buffer() {
    size_t room = to_line_.room();
    if (master_dead_ || room == 0) return false;
    ssize_t n = ::read(master_, to_line_.tail(), room);
    master_empty_ = n < 0 && (errno == EAGAIN || errno == EINTR);
    if (n <= 0) {
        if (!master_empty_) master_dead_ = true;
        return false;
    }
    // While the script is being ended, its output is dropped so that it is
    // never stuck in a write.
    if (!ending()) to_line_.produced(static_cast<size_t>(n));
    return true;
}

bool LendBridge::buffer_to_line() {
    if (to_line_.empty() || line_gone_ || ending()) return false;
    int n = line_.write(to_line_.data(), static_cast<int>(to_line_.size()));
    if (n < 0) line_gone_ = true;
    if (n <= 0) return false;
    to_line_.consume(static_cast<size_t>(n));
    return true;
}

void LendBridge::pump() {
    more_ = true;
    for (int round = 0; round < kMaxRoundsPerService && more_; ++round) {
        bool moved = line_to_buffer();
        moved = buffer_to_pty() || moved;
        moved = pty_to_buffer() || moved;
        moved = buffer_to_line() || moved;
        more_ = moved;
    }
}

// Every process left gets SIGKILL and is reaped (the script by its own object).
void LendBridge::kill_now() {
    (void)sweep_.kill_all(child_.pid());
    if (child_.running()) ::kill(child_.pid(), SIGKILL);
    (void)child_.wait();  // SIGKILL cannot be caught: the wait is short
    phase_ = Phase::kDone;
    look_at_ = kNever;
}

void LendBridge::hang_up(LendEnd why, int64_t now) {
    end_ = why;
    to_pty_.clear();
    to_line_.clear();
    end_the_rest(now);
}

// As a terminal's hang-up does: SIGHUP (and SIGCONT, so that a stopped job
// sees it) to the script's process groups; what is left after the grace is
// followed up.
void LendBridge::end_the_rest(int64_t now) {
    if (!child_.running() && sweep_.running().empty()) {
        phase_ = Phase::kDone;
        return;
    }
    phase_ = Phase::kHangingUp;
    phase_until_ = now + spec_.kill_grace_ms;
    look_at_ = now + kSweepLookMs;
    sweep_.hang_up_session(session_);
    if (spec_.kill_grace_ms <= 0) kill_now();
}

// While the script's processes are being ended: done as soon as none is
// left; SIGTERM to every one after the kill grace, SIGKILL after the term
// grace.
void LendBridge::follow_the_end(int64_t now) {
    if (now < look_at_ && now < phase_until_) return;
    look_at_ = now + kSweepLookMs;
    sweep_.reap(child_.pid());
    if (!child_.running() && sweep_.running().empty()) {
        phase_ = Phase::kDone;
        look_at_ = kNever;
        return;
    }
    if (now < phase_until_) return;
    if (phase_ == Phase::kHangingUp && spec_.term_grace_ms > 0) {
        phase_ = Phase::kTerminating;
        phase_until_ = now + spec_.term_grace_ms;
        sweep_.signal_all(SIGTERM);
        return;
    }
    kill_now();
}

void LendBridge::child_ended(int64_t now) {
    if (phase_ == Phase::kBridging) {
        phase_ = Phase::kDraining;
        phase_until_ = now + spec_.drain_ms;
        to_pty_.clear();
        pump();
    }
}

void LendBridge::watch_line_and_stop(int64_t now) {
    bool carrier = !line_gone_ && line_.dcd();
    bool stop = spec_.stop_requested && spec_.stop_requested();
    if (!carrier || stop) {
        if (phase_ == Phase::kBridging)
            hang_up(carrier ? LendEnd::kStopped : LendEnd::kCarrierLost, now);
        else
            end_the_rest(now);  // the script has ended: only its output is lost
    }
}

// A receiving program that would leave the disk less room than it must keep
// is ended (telling the caller's sender to stop is the caller's business).
void LendBridge::watch_room(int64_t now) {
    if (now < room_at_) return;
    room_at_ = now + spec_.room_check_ms;
    if (!spec_.room_left()) hang_up(LendEnd::kNoRoom, now);
}

bool LendBridge::service(int64_t now_ms) {
    last_now_ = now_ms;
    if (phase_ == Phase::kDone) return false;
    Phase before = phase_;
    line_.service(now_ms);
    if (phase_ == Phase::kBridging) follow_window();
    pump();
    if (child_.service(now_ms)) child_ended(now_ms);
    if (phase_ == Phase::kBridging || phase_ == Phase::kDraining) watch_line_and_stop(now_ms);
    if (phase_ == Phase::kBridging && spec_.room_left) watch_room(now_ms);
    if (phase_ == Phase::kDraining &&
        ((to_line_.empty() && (master_empty_ || master_dead_)) || now_ms >= phase_until_))
        end_the_rest(now_ms);  // what the script left running
    if (ending()) follow_the_end(now_ms);
    return phase_ != before;
}

}  // namespace

LendResult lend_line_run(Clock& clock, Line& line, const LendSpec& spec) {
    LendResult r;
    if (spec.stop_requested && spec.stop_requested()) {
        r.end = LendEnd::kStopped;
        r.error = "a stop was requested";
        return r;
    }
    if (!line.dcd()) {
        r.end = LendEnd::kCarrierLost;
        r.error = "no carrier";
        return r;
    }
    if (!lend_script_ok(spec, r.error)) return r;
    LendPty pty;
    if (!lend_open_pty(pty, spec.speed_bps, line.terminal(), r.error)) return r;
    ChildSpec cs = child_script_spec(spec.script, spec.args, pty.slave);
    cs.cwd = spec.cwd;
    cs.file_size_limit = spec.file_size_limit;
    ProcessSweep sweep;  // before the script starts: what it starts is the sweep's
    ChildProcess child;
    if (!child.start(cs, r.error)) return r;
    // The script's bytes pass unchanged: file transfer programs need them so.
    line.set_binary(true);
    LendBridge bridge(line, pty.master, child, sweep, spec, clock.now_ms());
    clock.add(&bridge);
    while (!bridge.done()) clock.wait(kNever);
    clock.remove(&bridge);
    line.set_binary(false);
    r.end = bridge.end();
    r.status = child.exit_status();
    return r;
}

}  // namespace fg

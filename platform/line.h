// What the UART driver (comm/uart) sees of the world: a serial device, the
// virtual modem, or a test double. All calls are non-blocking; the line's own
// timers run in service().
#pragma once

#include <poll.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace fg {

// How a caller's logon ended, as the host tells the line it came in on.
enum class LogonOutcome { kFailed, kLoggedOn };

struct Framing {
    char parity = 'N';  // 'N', 'E' or 'O'
    int data_bits = 8;
    int stop_bits = 1;
    bool operator==(const Framing&) const = default;
};

// What a line knows of its caller's terminal: the window size the caller's
// end reported (0: not known), and the byte the caller's Backspace key sends
// (DEL or Ctrl-H) as seen in the caller's typing (0: not seen yet).
struct CallerTerminal {
    int cols = 0;
    int rows = 0;
    uint8_t erase = 0;
    bool operator==(const CallerTerminal&) const = default;
};

// The caller's Backspace among the bytes it typed: DEL or Ctrl-H, the last
// of either in data (both are Backspace to the host's own line editors), or
// erase as it was when data holds neither.
[[nodiscard]] uint8_t line_learn_erase(uint8_t erase, const uint8_t* data, size_t n);

class Line {
public:
    virtual ~Line() = default;
    // Reads up to max bytes; 0 when none is waiting, -1 when the line is gone
    // (device unplugged). Never blocks.
    virtual int read(uint8_t* buf, int max) = 0;
    // Offers n bytes; returns how many were accepted (0 when the line is busy),
    // -1 when the line is gone. Never blocks.
    virtual int write(const uint8_t* buf, int n) = 0;
    virtual void set_speed(long bps, Framing framing) = 0;
    virtual void set_dtr(bool on) = 0;
    virtual void set_rts(bool on) = 0;
    virtual bool dcd() = 0;
    virtual bool ri() = 0;
    // Runs the line's own timers and I/O; true when new bytes became readable.
    virtual bool service(int64_t now_ms) {
        (void)now_ms;
        return false;
    }
    virtual int64_t next_deadline() const;
    // Bytes accepted by write() that have not left the line yet (a device's
    // output queue); 0 when unknown.
    virtual int pending_output() { return 0; }
    // True when the line holds back what is not read and slows the far side
    // down (a TCP call): the reader then takes only what it has room for, and
    // nothing is lost. False for a serial device, where unread bytes overflow.
    virtual bool flow_controlled() const { return false; }
    // Binary on: the call's bytes pass unchanged both ways, for as long as a
    // file transfer or a lent line needs them so. Off (the default) lets a
    // line translate characters for its caller's terminal (the virtual
    // modem's SSH and browser callers get UTF-8 for the host's CP437). Lines
    // that never translate ignore it.
    virtual void set_binary(bool on) { (void)on; }
    // The outcome of the logon of the call last answered, with the account
    // name the caller gave (first and last name as typed, never the
    // password): a line that numbers its calls and knows their addresses
    // (the virtual modem) journals it and holds off one that keeps failing.
    // Other lines ignore it.
    virtual void logon_outcome(LogonOutcome outcome, std::string_view account) {
        (void)outcome;
        (void)account;
    }
    // The journal line that says what the line answers once the host is up
    // ("vmodem: answering telnet on 127.0.0.1:2323, ssh on 2222"); empty
    // for a line that says nothing.
    [[nodiscard]] virtual std::string answering() const { return {}; }
    // The caller's terminal as far as the line knows it (a lent line's
    // pseudo-terminal takes its size and erase character from it).
    [[nodiscard]] virtual CallerTerminal terminal() const { return {}; }
    // Descriptors to watch; want_write when bytes are waiting to be written.
    virtual void poll_fds(std::vector<pollfd>& out, bool want_write) {
        (void)out;
        (void)want_write;
    }
    // What the poll said of the entries poll_fds added, just before the
    // service that follows it (see PollReport).
    virtual void polled(std::span<const pollfd> mine) { (void)mine; }
};

}  // namespace fg

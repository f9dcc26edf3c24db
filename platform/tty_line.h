// A serial device as the host's line: raw 8N1 (or the framing asked for), no
// flow control, modem control through the DTR/RTS/DCD/RI lines. The device is
// opened non-blocking and its settings are put back when the line closes.
//
// With CLOCAL off the kernel hangs the descriptor up when carrier drops, and an
// unplugged device ends the same way; either ends the call as a lost carrier
// (DCD reads false) and the descriptor is no longer watched. The line then
// tries to open the device again once a second, so the next call works after
// a carrier loss or after the device is plugged back in. A pseudo-terminal is
// not tried again: once its far side has closed, its name goes to the next
// terminal the system hands out (someone's shell), not back to the modem.
//
// Output is handed to the kernel only about 100 ms ahead of the wire, so a
// drained transmit ring means the text has (nearly) left the port rather than
// sitting in the kernel's buffer; a device without modem-control lines (a
// pseudo-terminal) reads as carrier present, ring absent.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/clock.h"
#include "platform/line.h"

namespace fg {

class TtyLine final : public Line {
public:
    // Null when path does not exist, cannot be opened or is not a terminal.
    static std::unique_ptr<TtyLine> open(const std::string& path);
    ~TtyLine() override;
    TtyLine(const TtyLine&) = delete;
    TtyLine& operator=(const TtyLine&) = delete;

    int read(uint8_t* buf, int max) override;
    int write(const uint8_t* buf, int n) override;
    void set_speed(long bps, Framing framing) override;
    void set_dtr(bool on) override;
    void set_rts(bool on) override;
    bool dcd() override;
    bool ri() override;
    bool service(int64_t now_ms) override;
    int64_t next_deadline() const override;
    void poll_fds(std::vector<pollfd>& out, bool want_write) override;
    void polled(std::span<const pollfd> mine) override { report_.set(mine); }
    int pending_output() override;
    // "serial: answering on /dev/ttyUSB0".
    [[nodiscard]] std::string answering() const override { return "serial: answering on " + path_; }

    // False after a hang-up or a vanished device, until the device opens again.
    bool alive() const { return fd_ >= 0; }
    bool has_modem_lines() const { return modem_lines_; }
    // Whether the kernel accepted the last speed and framing.
    bool settings_applied() const { return applied_; }

private:
    struct Saved;
    TtyLine(std::string path, int fd, std::unique_ptr<Saved> saved);
    bool apply_settings();
    void apply_modem_lines();
    void probe_modem_lines();
    void mark_dead();
    void try_reopen();
    int modem_bits(bool& ok);
    int output_limit() const;
    void pace(int limit);

    std::string path_;
    int fd_ = -1;
    std::unique_ptr<Saved> saved_;  // the device's settings before the host took it
    long speed_ = 0;
    Framing framing_;
    bool dtr_ = true;  // opening a serial device raises DTR and RTS
    bool rts_ = true;
    bool modem_lines_ = false;
    bool pty_ = false;  // a pseudo-terminal's far end: never reopened by name
    bool applied_ = false;
    bool last_dcd_ = false;
    bool paced_ = false;         // the kernel queue is full enough for now
    bool want_pollout_ = false;  // the kernel refused bytes: wait until it takes more
    int64_t last_now_ = 0;
    int64_t pace_until_ms_ = 0;
    int64_t reopen_at_ms_ = 0;
    PollReport report_;     // what the poll before this service saw
    bool may_read_ = true;  // the service's poll found bytes (or there was none)
};

}  // namespace fg

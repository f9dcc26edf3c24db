// An in-memory line for tests on the simulated clock: the test plays the
// modem or the caller. It queues bytes for the host (now or at a given time),
// collects what the host wrote, sets carrier and ring, records every change
// of DTR, RTS, speed and framing, can accept writes slowly like a real line,
// can hold back unread bytes like a flow-controlled call, and can vanish like
// an unplugged device.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/line.h"

namespace fg {

class TestLine final : public Line {
public:
    struct Change {
        int64_t at_ms;
        bool on;
    };
    struct SpeedChange {
        int64_t at_ms;
        long bps;
        Framing framing;
    };
    // Called with each chunk the host writes; it may feed() an answer.
    using Responder = std::function<void(TestLine&, std::string_view)>;

    // clock (optional) stamps the recorded changes and decides when timed
    // bytes become readable.
    explicit TestLine(Clock* clock = nullptr) : clock_(clock) {}

    // ---- the test's side ----
    void feed(std::string_view bytes);
    void feed_at(int64_t at_ms, std::string_view bytes);
    // Takes (and clears) everything the host has written so far.
    std::string take_output();
    const std::string& output() const { return output_; }
    void set_dcd(bool on) { dcd_ = on; }
    void set_ri(bool on) { ri_ = on; }
    void set_dcd_at(int64_t at_ms, bool on);
    // At most bytes accepted per period_ms (0 bytes: no limit).
    void set_write_limit(int bytes, int64_t period_ms);
    // The device vanishes: reads and writes fail, carrier is gone.
    void set_gone(bool gone) {
        gone_ = gone;
        gone_seen_ = false;
    }
    void set_responder(Responder r) { responder_ = std::move(r); }
    // Flow control as on a TCP call: unread bytes wait here for the reader.
    void set_flow_control(bool on) { flow_control_ = on; }
    // What the line reports of the caller's terminal.
    void set_terminal(CallerTerminal t) { terminal_ = t; }
    bool dtr() const { return dtr_; }
    bool rts() const { return rts_; }
    long speed() const { return speed_; }
    const Framing& framing() const { return framing_; }
    const std::vector<Change>& dtr_history() const { return dtr_history_; }
    const std::vector<Change>& rts_history() const { return rts_history_; }
    const std::vector<SpeedChange>& speed_history() const { return speed_history_; }
    // Bytes queued for the host and not read yet (due or not).
    size_t unread() const;
    int read_calls() const { return read_calls_; }
    int write_calls() const { return write_calls_; }

    // ---- the host's side ----
    int read(uint8_t* buf, int max) override;
    int write(const uint8_t* buf, int n) override;
    void set_speed(long bps, Framing framing) override;
    void set_dtr(bool on) override;
    void set_rts(bool on) override;
    bool dcd() override;
    bool ri() override { return !gone_ && ri_; }
    bool service(int64_t now_ms) override;
    int64_t next_deadline() const override;
    bool flow_controlled() const override { return flow_control_; }
    CallerTerminal terminal() const override { return terminal_; }

private:
    struct Timed {
        int64_t at_ms;
        std::string bytes;  // empty for a carrier change
        bool is_dcd = false;
        bool dcd = false;
    };
    int64_t now() const { return clock_ ? clock_->now_ms() : 0; }
    // Moves what has come due into the readable queue; true when bytes did.
    bool release_due(int64_t now_ms);

    Clock* clock_;
    std::deque<uint8_t> ready_;
    std::deque<Timed> timed_;  // kept in time order (a deque: taken from the front)
    std::string output_;
    bool dcd_ = true;
    CallerTerminal terminal_;
    bool ri_ = false;
    bool dtr_ = false;
    bool rts_ = false;
    bool gone_ = false;
    bool gone_seen_ = false;  // a read or write has reported it (a hang-up wakes the wait once)
    long speed_ = 0;
    Framing framing_;
    int limit_bytes_ = 0;
    int64_t limit_period_ms_ = 0;
    int64_t window_start_ms_ = 0;
    int window_used_ = 0;
    bool write_blocked_ = false;
    bool flow_control_ = false;
    int read_calls_ = 0;
    int write_calls_ = 0;
    Responder responder_;
    std::vector<Change> dtr_history_;
    std::vector<Change> rts_history_;
    std::vector<SpeedChange> speed_history_;
};

}  // namespace fg

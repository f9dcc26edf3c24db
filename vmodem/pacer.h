// Pacing of a byte stream to a line speed, 10 bits a byte (start, 8 data,
// stop), on the time the owner passes in. Pure: no clock.
//
// The rule: no byte is handed over before a real line at that speed would
// have carried it. A lone byte on an idle line goes at once (an echo, an
// ACK); while a backlog waits, the line is busy with it and its bytes become
// due one byte time after another, so over any stretch of time the bytes
// handed over are at most what the line carries in it (and one byte). An
// idle line keeps no credit beyond that one byte: a pause never lets a later
// burst run ahead of the line. Due bytes are handed over in whole runs
// (kRunMs of line time, the way a UART's FIFO passes a stream on), and the
// last bytes of a backlog as soon as they are due, so the end of a block is
// never held back.
#pragma once

#include <cstddef>
#include <cstdint>

namespace fg {

class Pacer {
public:
    // Line time handed over in one run while a backlog waits: about 20 wake-ups
    // a second for a bulk transfer, whatever the speed.
    static constexpr int64_t kRunMs = 50;

    // bps 0: unpaced, every byte may go at once.
    explicit Pacer(long bps = 0) : bps_(bps) {}
    [[nodiscard]] bool paced() const { return bps_ > 0; }
    // Moves the line on to now_ms: while bytes were waiting the whole time
    // counts (at most a run and a byte of it, for an owner that comes late);
    // an idle line keeps no more than one byte's credit.
    void update(int64_t now_ms);
    // Bytes that may go now (a large number when unpaced).
    [[nodiscard]] size_t allowance() const;
    // How many of n waiting bytes go now: a whole run (or all n, when fewer)
    // once it is due, else none, so that a backlog costs one hand-over a run.
    [[nodiscard]] size_t allowance(size_t n) const;
    // Spends the credit of n bytes.
    void take(size_t n);
    // Whether bytes are waiting for the line after the owner's last step.
    void set_waiting(bool waiting) { waiting_ = waiting; }
    // The bytes worth waking for while more are waiting: a run of line time
    // (at least one byte).
    [[nodiscard]] size_t slice() const;
    // When n more bytes (at most a slice) may go, in the owner's ms; only
    // meaningful when paced.
    [[nodiscard]] int64_t next_ms(size_t n = 1) const;

private:
    long bps_;
    int64_t last_ms_ = -1;
    int64_t credit_ = 0;  // milli-bits
    bool waiting_ = false;
};

}  // namespace fg

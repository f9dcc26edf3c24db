// Pacing of a byte stream to a line speed, 10 bits a byte (start, 8 data,
// stop), as a token bucket on the time the owner passes in. Pure: no clock.
#pragma once

#include <cstddef>
#include <cstdint>

namespace fg {

class Pacer {
public:
    // bps 0: unpaced, every byte may go at once.
    explicit Pacer(long bps = 0) : bps_(bps) {}
    [[nodiscard]] bool paced() const { return bps_ > 0; }
    // Adds the credit of the time since the last update.
    void update(int64_t now_ms);
    // Bytes that may go now (a large number when unpaced).
    [[nodiscard]] size_t allowance() const;
    // Spends the credit of n bytes.
    void take(size_t n);
    // The bytes worth waking for while more are waiting: a few milliseconds
    // of line time (at least one byte), so a backlog moves in runs of that
    // size, not in a wake-up for every byte or two.
    [[nodiscard]] size_t slice() const;
    // When n more bytes (at most a slice) may go, in the owner's ms; only
    // meaningful when paced.
    [[nodiscard]] int64_t next_ms(size_t n = 1) const;

private:
    long bps_;
    int64_t last_ms_ = -1;
    int64_t credit_ = 0;  // milli-bits
};

}  // namespace fg

// The pacer's rule on the simulated clock: an owner that hands over what the
// pacer allows and sleeps until its next time, as the virtual modem does.
#include "vmodem/pacer.h"

#include <gtest/gtest.h>

#include <deque>
#include <vector>

#include "platform/clock.h"

namespace fg {
namespace {

constexpr int64_t kStart = 1'000'000;
constexpr int64_t kByteBits = 10;

struct Delivery {
    int64_t at;
    size_t n;
};

// A backlog in front of a paced line, serviced by the clock's wait. A late
// owner wakes this many ms after the pacer's time.
struct PacedOwner final : Pollable {
    Pacer pacer;
    size_t backlog = 0;
    int64_t late_ms = 0;
    int64_t now = 0;
    std::vector<Delivery> log;
    explicit PacedOwner(long bps) : pacer(bps) {}
    int64_t next_deadline() const override {
        if (backlog == 0) return kNever;
        return pacer.next_ms(backlog) + late_ms;
    }
    bool service(int64_t now_ms) override {
        now = now_ms;
        pacer.update(now_ms);
        const size_t n = pacer.allowance(backlog);
        if (n > 0) {
            pacer.take(n);
            backlog -= n;
            log.push_back({now_ms, n});
        }
        pacer.set_waiting(backlog > 0);
        return n > 0;
    }
    // Bytes offered at the clock's time, as a host's write or a caller's data.
    void offer(size_t n, SimClock& clock) {
        backlog += n;
        (void)service(clock.now_ms());
    }
};

// Runs the clock until the owner's backlog is gone.
void drain(SimClock& clock, PacedOwner& owner) {
    while (owner.backlog > 0) clock.wait(kNever - 1);
}

// Bytes a line of bps carries in ms (10 bits a byte).
size_t line_bytes(long bps, int64_t ms) {
    return static_cast<size_t>(ms * bps / (kByteBits * 1000));
}

// The most a paced line hands over at once: a run, the byte left over and
// the millisecond a wake-up is rounded to.
size_t most_at_once(const Pacer& p, long bps) { return p.slice() + 2 + line_bytes(bps, 1); }

// The most bytes handed over in any window of ms.
size_t busiest(const std::vector<Delivery>& log, int64_t ms) {
    size_t best = 0;
    for (size_t i = 0; i < log.size(); ++i) {
        size_t sum = 0;
        for (size_t j = i; j < log.size() && log[j].at < log[i].at + ms; ++j) sum += log[j].n;
        best = std::max(best, sum);
    }
    return best;
}

TEST(Pacer, UnpacedLetsEverythingGo) {
    Pacer p(0);
    p.update(5);
    EXPECT_FALSE(p.paced());
    EXPECT_GE(p.allowance(), size_t{1} << 20);
}

// Stop-and-wait blocks at several speeds: a block's bytes are never handed
// over before the line carries them, over any 100 ms the line runs no faster
// than its rate (within one run of bytes, the FIFO's granularity), the end of
// a block is not held back, and a bulk backlog wakes the owner about once a
// run.
TEST(Pacer, BlocksGoAtTheLinesRateAndNoFaster) {
    for (long bps : {2400L, 9600L, 38400L, 115200L}) {
        SCOPED_TRACE(bps);
        SimClock clock(kStart);
        PacedOwner owner(bps);
        clock.add(&owner);
        const size_t block = 1029;
        const int64_t turnaround = 3;  // the ACK's way back
        int64_t busy = 0;              // line time of all blocks, ms
        int64_t last_end = 0;
        for (int b = 0; b < 12; ++b) {
            const int64_t begin = clock.now_ms();
            const size_t first = owner.log.size();
            owner.offer(block, clock);
            drain(clock, owner);
            const int64_t end = owner.log.back().at;
            // The first run as soon as it is due, the last byte as soon as
            // the line has it (the line starts on the block once it has
            // finished the byte before).
            const int64_t byte_ms = (kByteBits * 1000 + bps - 1) / bps;
            const int64_t line_start = std::max(begin, last_end + byte_ms);
            const auto bytes_ms = [bps](size_t n) {
                return static_cast<int64_t>(n) * kByteBits * 1000 / bps;
            };
            EXPECT_LE(owner.log[first].at, line_start + bytes_ms(owner.pacer.slice() - 1) + 1);
            EXPECT_LE(end, line_start + bytes_ms(block - 1) + 1);
            last_end = end;
            // Never ahead of the line: by each hand-over, no more than the
            // line has started since the block began.
            size_t sent = 0;
            for (size_t i = first; i < owner.log.size(); ++i) {
                sent += owner.log[i].n;
                EXPECT_LE(sent, 1 + line_bytes(bps, owner.log[i].at - begin));
            }
            // Wake-ups: one for each run of line time, and one for the rest.
            EXPECT_LE(owner.log.size() - first, block / owner.pacer.slice() + 3);
            busy += end - begin;
            clock.advance(turnaround);
        }
        const size_t run = most_at_once(owner.pacer, bps);
        EXPECT_LE(busiest(owner.log, 100), line_bytes(bps, 100) + run);
        EXPECT_GE(busy, 12 * (static_cast<int64_t>(block - 1) * kByteBits * 1000 / bps) - 12);
        clock.remove(&owner);
    }
}

// An idle line keeps no credit: after a pause, a backlog's first run comes
// when the line has carried it, and the rest at the line's rate; a lone byte
// (an echo, an ACK) goes at once.
TEST(Pacer, APauseEarnsNoBurst) {
    SimClock clock(kStart);
    PacedOwner owner(38400);
    clock.add(&owner);
    owner.offer(1, clock);
    ASSERT_EQ(owner.log.size(), 1u);
    EXPECT_EQ(owner.log.back().at, kStart);
    clock.advance(10000);
    const int64_t begin = clock.now_ms();
    const size_t before = owner.log.size();
    owner.offer(2000, clock);
    EXPECT_EQ(owner.log.size(), before) << "no burst at once";
    drain(clock, owner);
    const Delivery first = owner.log[before];
    EXPECT_GE(first.at - begin, static_cast<int64_t>(first.n - 1) * 10 * 1000 / 38400);
    EXPECT_LE(first.n, most_at_once(owner.pacer, 38400));
    EXPECT_GE(owner.log.back().at - begin, 1999 * 10 * 1000 / 38400);
    clock.advance(500);
    owner.offer(1, clock);
    EXPECT_EQ(owner.log.back().at, clock.now_ms());
    EXPECT_EQ(owner.log.back().n, 1u);
    clock.remove(&owner);
}

// An owner that comes late gets at most a run (and a byte) at once: the line
// time it missed is not handed over in one burst.
TEST(Pacer, ALateOwnerGetsAtMostARun) {
    SimClock clock(kStart);
    PacedOwner owner(38400);
    owner.late_ms = 200;
    clock.add(&owner);
    owner.offer(4000, clock);
    drain(clock, owner);
    const size_t run = most_at_once(owner.pacer, 38400);
    for (const Delivery& d : owner.log) EXPECT_LE(d.n, run);
    EXPECT_LE(busiest(owner.log, 100), line_bytes(38400, 100) + run);
    clock.remove(&owner);
}

}  // namespace
}  // namespace fg

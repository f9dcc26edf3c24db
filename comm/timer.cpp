// The program's one millisecond timer: a deadline in whole seconds and
// milliseconds, read from the clock's time of day at hundredths of a second,
// and the delay and the polling pause built on it.
#include "comm/timer.h"

#include <algorithm>

namespace fg {

namespace {

constexpr int64_t kMsPerSecond = 1000;
constexpr int kMsPerHundredth = 10;
constexpr int kCarryFrom = 950;  // milliseconds above this (up to 1000) round to the next second

struct TimeOfDay {
    int64_t seconds;
    int millis;  // hundredths x 10
};

TimeOfDay time_of_day(Host& h) {
    int64_t now = h.os.clock.now_ms();
    int64_t s = now / kMsPerSecond;
    int64_t ms = now % kMsPerSecond;
    if (ms < 0) {  // before 1970; keeps the hundredths in 0..99
        ms += kMsPerSecond;
        --s;
    }
    return {s, static_cast<int>(ms / kMsPerHundredth) * kMsPerHundredth};
}

}  // namespace

int ms_timer(Host& h, int mode, long ms) {
    TimeOfDay now = time_of_day(h);
    if (mode == kTimerStart) {
        int64_t s = 0;
        long m = ms;
        if (ms >= kMsPerSecond) {
            s = ms / kMsPerSecond;
            m = ms % kMsPerSecond;
        }
        h.timer.seconds = now.seconds + s;
        h.timer.millis = static_cast<int>(now.millis + m);
        if (h.timer.millis > kCarryFrom && h.timer.millis <= kMsPerSecond) {
            h.timer.millis = 0;
            ++h.timer.seconds;
        } else if (h.timer.millis > kMsPerSecond) {
            ++h.timer.seconds;
            h.timer.millis -= static_cast<int>(kMsPerSecond);
        }
        return 0;
    }
    if (now.seconds < h.timer.seconds) return 0;
    if (now.seconds > h.timer.seconds) return 1;
    return h.timer.millis < now.millis ? 1 : 0;
}

bool timer_cut(Host& h, ModemWait how) {
    return how == ModemWait::UntilStop && h.os.stop_requested();
}

void delay_ms(Host& h, long ms, ModemWait how) {
    ms_timer(h, kTimerStart, ms);
    while (!ms_timer(h, kTimerTest, 0) && !timer_cut(h, how)) timer_pause(h);
}

void timer_pause(Host& h, int64_t latest_ms) {
    // The test says "expired" from the first hundredth whose milliseconds are
    // past the deadline's: sleep until that moment (or new input).
    int64_t deadline = h.timer.deadline_ms();
    int64_t q = deadline / kMsPerHundredth;
    if (deadline < 0 && deadline % kMsPerHundredth != 0) --q;  // floor
    h.os.wait(std::min((q + 1) * kMsPerHundredth, latest_ms));
}

}  // namespace fg

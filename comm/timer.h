// The program's one millisecond timer deadline and the delay built on it.
#pragma once

#include "host/host.h"
#include "platform/clock.h"

namespace fg {

constexpr int kTimerStart = 0;
constexpr int kTimerTest = 1;

// What ends a wait of modem control before its time: nothing (a hang-up and
// the restart after a call always run their course, so the line is really
// dropped), or also a stop request (the set-up at start-up and the waits
// between calls, so that a stop never waits for a modem).
enum class ModemWait { Full, UntilStop };

// True when a wait of kind how must end now: a stop request cuts UntilStop.
[[nodiscard]] bool timer_cut(Host& h, ModemWait how);

// Mode 0 starts the deadline ms from now (returns 0); any other mode returns 1
// once the deadline has passed, else 0.
int ms_timer(Host& h, int mode, long ms);
// Waits ms milliseconds (sleeping in the host's wait, the line serviced); an
// UntilStop wait ends at once on a stop request.
void delay_ms(Host& h, long ms, ModemWait how = ModemWait::Full);
// One pass of a polling loop: sleeps until the timer deadline or new input,
// or until latest_ms (ms since 1970) when that comes first.
void timer_pause(Host& h, int64_t latest_ms = kNever);

}  // namespace fg

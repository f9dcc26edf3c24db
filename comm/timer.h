// Waits of the host: deadlines its loops own, and the delay built on them.
#pragma once

#include "host/host.h"
#include "platform/clock.h"

namespace fg {

// What ends a wait of modem control before its time: nothing (a hang-up and
// the restart after a call always run their course, so the line is really
// dropped), or also a stop request (the set-up at start-up and the waits
// between calls, so that a stop never waits for a modem).
enum class ModemWait { Full, UntilStop };

// True when a wait of kind how must end now: a stop request cuts UntilStop.
[[nodiscard]] bool timer_cut(Host& h, ModemWait how);

// The deadline of a wait of ms milliseconds from now, with the host's tick rounding.
[[nodiscard]] inline Deadline deadline_in(Host& h, long ms) {
    return deadline_after(h.os.now_ms(), ms);
}
[[nodiscard]] inline bool passed(Host& h, Deadline d) { return d.passed(h.os.now_ms()); }

// Waits ms milliseconds (sleeping in the host's wait, the line serviced); an
// UntilStop wait ends at once on a stop request.
void delay_ms(Host& h, long ms, ModemWait how = ModemWait::Full);

}  // namespace fg

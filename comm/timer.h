// Waits of the host: the scope each runs in, deadlines its loops own, and the
// delay and the polling pass built on them.
#pragma once

#include "host/host.h"
#include "platform/clock.h"

namespace fg {

// The scope a wait runs in, which decides what ends it before its time.
enum class Scope {
    // Caller I/O: while a call is up, ended by the reason the call is over
    // (carrier lost while watched, a stop, the caller's time, the host hanging up).
    Call,
    // Modem control (a hang-up, the restart after a call): never cut short,
    // so that the line is really dropped; its result still reports a stop
    // that was asked for by its end.
    Modem,
    // Idle or dialing, no call up (the set-up at start-up, the waits between
    // calls, a call event's dialing and redial wait): ended by a stop request,
    // so that a stop never waits for a modem.
    Idle,
};

// The reason a wait of scope s must end now, or None.
[[nodiscard]] CallOver scope_over(Host& h, Scope s);
// What a wait of scope s reports at its end: scope_over, and for Modem a stop
// that was asked for meanwhile.
[[nodiscard]] CallOver scope_report(Host& h, Scope s);

// The deadline of a wait of ms milliseconds from now, with the host's tick rounding.
[[nodiscard]] inline Deadline deadline_in(Host& h, long ms) {
    return deadline_after(h.os.now_ms(), ms);
}
[[nodiscard]] inline bool passed(Host& h, Deadline d) { return d.passed(h.os.now_ms()); }

// Waits ms milliseconds (sleeping in the host's wait, the line serviced), or
// until the scope ends; the scope's report at the end (None when nothing
// ended it), else the reason that cut it short.
[[nodiscard]] CallOver delay_ms(Host& h, long ms, Scope s);
// Waits until the deadline d, or until the scope ends; what delay_ms returns.
[[nodiscard]] CallOver wait_until(Host& h, Deadline d, Scope s);
// One pass of a waiting loop: the reason at once when the scope has ended,
// else sleeps until d or new input and returns None.
[[nodiscard]] CallOver pause(Host& h, Deadline d, Scope s);

}  // namespace fg

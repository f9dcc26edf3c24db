// The scopes of the host's waits, the delay and the polling pass.
#include "comm/timer.h"

#include "comm/call.h"

namespace fg {

// Decides whether a wait may go on and runs the waits: wait_until and pause both ask scope_over
// before they sleep, so a reason already present costs no sleep.
CallOver scope_over(Host& h, Scope s) {
    switch (s) {
        case Scope::Call:
            return h.call.active ? call_over(h) : CallOver::None;
        case Scope::Modem:
            return CallOver::None;
        case Scope::Idle:
            return h.os.stop_requested() ? CallOver::Stop : CallOver::None;
    }
    return CallOver::None;
}

CallOver scope_report(Host& h, Scope s) {
    // scope_over hides a stop from Modem waits, so it is asked for here.
    if (s == Scope::Modem) return h.os.stop_requested() ? CallOver::Stop : CallOver::None;
    return scope_over(h, s);
}

CallOver delay_ms(Host& h, long ms, Scope s) { return wait_until(h, deadline_in(h, ms), s); }

CallOver wait_until(Host& h, Deadline end, Scope s) {
    while (!passed(h, end)) {
        if (const CallOver why = scope_over(h, s); why != CallOver::None) return why;
        // May return early on new input, hence the loop.
        h.os.wait(end);
    }
    return scope_report(h, s);
}

CallOver pause(Host& h, Deadline d, Scope s) {
    if (const CallOver why = scope_over(h, s); why != CallOver::None) return why;
    h.os.wait(d);
    // An end during the sleep shows on the caller's next pass.
    return CallOver::None;
}

}  // namespace fg

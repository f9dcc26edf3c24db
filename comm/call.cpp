// The call's over state: set once, read by every caller wait.
#include "comm/call.h"

#include "comm/uart.h"

namespace fg {

void call_begin(Host& h) {
    h.call = CallState{};
    h.call.active = true;
}

void call_finish(Host& h) { h.call = CallState{}; }

void call_end(Host& h, CallOver why) {
    if (h.call.active && h.call.over == CallOver::None) h.call.over = why;
}

CallOver call_over(Host& h) {
    CallState& c = h.call;
    if (c.over != CallOver::None) return c.over;
    CallOver now = CallOver::None;
    if (h.os.stop_requested()) {
        now = CallOver::Stop;
    } else if (SerialPort* p = h.cfg.carrier_watch ? caller_line(h) : nullptr) {
        if (com_carrier(*p) == 0) now = CallOver::Carrier;
    }
    // Outside a call the reason is reported, not kept.
    if (c.active) c.over = now;
    return now;
}

}  // namespace fg

// The delay of the host, on a deadline of its own.
#include "comm/timer.h"

namespace fg {

bool timer_cut(Host& h, ModemWait how) {
    return how == ModemWait::UntilStop && h.os.stop_requested();
}

void delay_ms(Host& h, long ms, ModemWait how) {
    const Deadline end = deadline_in(h, ms);
    while (!passed(h, end) && !timer_cut(h, how)) h.os.wait(end);
}

}  // namespace fg

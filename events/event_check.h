// When the host's appointments are due: the call events of the configuration
// (at a clock time, or at the first check after start-up) and the event time
// (EVENT:, or TIMEOUT: turned into a clock time), at which the host stops.
// Times are compared as hour x 100 + minute of the local clock.
#pragma once

#include "host/host.h"

namespace fg {

// True when the answer loop has anything to check: an event time or a call event.
[[nodiscard]] bool event_configured(const Host& h);
// Stores the current hour and minute as the last activity time, from which
// the window test counts.
void note_activity_time(Host& h);
// What one check did: how many call events it ran (the waiting screen is
// redrawn after one), and whether the host must stop (the event time has
// come, or the start-up directory is gone).
struct EventsChecked {
    int ran = 0;
    bool stop = false;
};
// Runs the call events that are due (each to its end) and tells whether the
// event time has come. after_call is false on every pass of the wait loop,
// true after a call or a failed ringback (which runs no call event).
[[nodiscard]] EventsChecked event_check(Host& h, bool after_call);
// The window test alone: true when the event time lies between the last
// activity time and now (midnight between them included).
[[nodiscard]] bool event_window_passed(const Host& h, int now_hhmm);

}  // namespace fg

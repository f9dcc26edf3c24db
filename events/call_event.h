// One call event: the status display (or the call trace of CALLDBUG), the
// dialing with redials, the scripted logon, the transfers and the goodbye,
// framed by the event's log entry.
#pragma once

#include <string>

#include "events/event_run.h"
#include "host/host.h"

namespace fg {

// How the dialing of an event ended: connected and logged on, or not; over
// is Stop when a stop request ended it (dialing and the redial wait end at
// once; a hang-up runs its course and reports it).
struct [[nodiscard]] Dialled {
    bool connected = false;
    CallOver over = CallOver::None;
    explicit operator bool() const { return connected; }
};

// Runs event k (0-based) to its end, within the host's event limit (dialing
// and redials included; then the line is hung up); afterwards the host
// stands in the start-up directory again with a clear screen (the caller
// redraws the waiting screen). Stop when a stop request ended it or came
// during it. When the start-up directory cannot be entered again the error
// is recorded (run.error) and the host must stop.
[[nodiscard]] CallOver run_call_event(Host& h, int k);
// Dials the event, with its redials; no attempt starts and no redial wait
// goes on once the event's time is up.
Dialled dial_remote(Host& h, const EventRun& run);

// How a modem line during dialing counts.
enum class DialLine { Silence, Ringing, Connect, Failed, Other };
[[nodiscard]] DialLine dial_classify(const std::string& line);

}  // namespace fg

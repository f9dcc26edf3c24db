// One call event: the status display (or the call trace of CALLDBUG), the
// dialing with redials, the scripted logon, the transfers and the goodbye,
// framed by the event's log entry.
#pragma once

#include <string>

#include "host/host.h"

namespace fg {

// Runs event k (0-based) to its end; afterwards the host stands in the
// start-up directory again with a clear screen (the caller redraws the
// waiting screen). False when the start-up directory cannot be entered again:
// the error is recorded and the host must stop.
[[nodiscard]] bool run_call_event(Host& h, int k);
// Dials event k, with its redials: true once connected and logged on.
[[nodiscard]] bool dial_remote(Host& h, int k);

// How a modem line during dialing counts.
enum class DialLine { Silence, Ringing, Connect, Failed, Other };
[[nodiscard]] DialLine dial_classify(const std::string& line);

}  // namespace fg

// The answer loop: waits for calls and local logons and runs one session for each.
#pragma once

#include "host/host.h"

namespace fg {

// Runs until the host is to stop (Esc, event time, empty local first name, exit flag).
void answer_loop(Host& h);

}  // namespace fg

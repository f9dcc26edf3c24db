// One caller session, remote or local: welcome file, logon, bulletin, mail
// notice and the command loop, then the return to the start-up directory.
#pragma once

#include "host/host.h"

namespace fg {

constexpr long kMenuTimeoutMs = 120000;
constexpr int kCommandLineMax = 70;

void run_session(Host& h);
// Hooks the session's services into the layers below: F1 at the console
// during a remote caller's line input opens the SysOp chat.
void session_hooks(Host& h);

}  // namespace fg

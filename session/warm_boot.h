// The hidden W command: goodbye, hang-up, and the accounts, access rules,
// logging and event settings read again from FERNGATE.CFG.
#pragma once

#include "session/dispatch.h"

namespace fg {

void warm_boot(Host& h, SessionControl& ctl);

}  // namespace fg

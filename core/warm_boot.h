// The hidden W command: goodbye, hang-up, and the accounts, access rules,
// logging and event settings read again from FERNGATE.CFG.
#pragma once

#include "core/dispatch.h"

namespace fg {

// True when the current user's level reaches the warm-boot level (BOOT:).
[[nodiscard]] bool warm_boot_allowed(const Host& h);
void warm_boot(Host& h, SessionControl& ctl);

}  // namespace fg

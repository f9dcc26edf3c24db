// Getting the modem into a known state: the reset and initialisation strings
// of the configuration at start-up, and a plain "AT" after every remote call.
#pragma once

#include "host/host.h"

namespace fg {

constexpr int kModemOk = 0;
constexpr int kModemFailed = 1;  // the reason is in the error text

// Resets (when a reset string is configured) and initialises the modem;
// kModemFailed after recording "Error in modem reset command string\n" or
// "Error in modem init command string\n". An ISDN adapter gets the reset only.
[[nodiscard]] int modem_setup(Host& h);
// After a remote call: hangs up, puts the port back at the configured speed,
// drains it and tests the modem with "AT"; kModemFailed after recording
// "Modem would not restart\n".
[[nodiscard]] int modem_restart(Host& h);

}  // namespace fg

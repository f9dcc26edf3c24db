// Getting the modem into a known state: the reset and initialisation strings
// of the configuration at start-up, and a plain "AT" after every remote call.
#pragma once

#include "host/host.h"

namespace fg {

constexpr int kModemOk = 0;
constexpr int kModemFailed = 1;   // the reason is in the error text
constexpr int kModemStopped = 2;  // a stop request ended the set-up; no error

// Resets (when a reset string is configured) and initialises the modem;
// kModemFailed after recording "Error in modem reset command string\n" or
// "Error in modem init command string\n". An ISDN adapter gets the reset only.
// A stop request ends every wait of the set-up at once: kModemStopped, with
// nothing recorded, so that the host stops as it would on Esc.
[[nodiscard]] int modem_setup(Host& h);
// After a remote call: hangs up, puts the port back at the configured speed,
// drains it and tests the modem with "AT"; kModemFailed after recording
// "Modem would not restart\n". A stop request does not cut it short, so that
// the line is really dropped before the host stops.
[[nodiscard]] int modem_restart(Host& h);

}  // namespace fg

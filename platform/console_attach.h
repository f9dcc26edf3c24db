// ferngate --attach: this terminal becomes the console of a headless host
// through its console socket (ConsoleSocket), with the terminal console's
// renderer and keys. Ctrl-] then d detaches (Ctrl-] twice sends one Ctrl-]);
// closing the terminal, a hang-up or an interrupt detaches too. The host and
// its call go on either way.
#pragma once

#include <string>

namespace fg {

// The console socket's name in the boot directory or the runtime directory.
constexpr const char* kConsoleSocketName = "console.sock";

// Attaches to the socket at path until detached. Returns the exit status: 0
// when detached, 1 when the host could not be reached, refused the console
// or went away (the reason on standard error).
int attach_console(const std::string& path);

}  // namespace fg

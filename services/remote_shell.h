// Command S for a remote caller: the SysOp's FGREMOTE.BAT of the session's
// current directory, run with the port number and the line speed, with the
// caller's line lent to it for as long as it runs (the SHELL: level is the
// command table's, session/dispatch.cpp).
#pragma once

#include <string>

#include "core/boot_dir.h"
#include "host/host.h"

namespace fg {

constexpr long kShellPauseMs = 60000;  // the Enter pause after a refusal

// What the batch file is run with: "FGREMOTE.BAT <port> <speed>".
[[nodiscard]] std::string remote_shell_command(const Host& h);
// Runs FGREMOTE.BAT for a caller at the shell level, or tells the caller why
// not. A carrier lost or a stop request while it runs ends the call
// (every later caller wait returns at once with it). The line's speed and framing are the
// dispatch's to program again afterwards.
void remote_shell(Host& h);

}  // namespace fg

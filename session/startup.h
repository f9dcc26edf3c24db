// The host's outer frame: the start-up sequence up to the answer loop, and the
// one shutdown path that every stop goes through.
#pragma once

#include "core/boot_dir.h"
#include "host/host.h"

namespace fg {

constexpr const char* kBannerTitle = " Ferngate Plus - V1.00 ";
constexpr const char* kAbortText = "\n\n\nFerngate Execution Aborted!\n\n";

// Runs the host from start-up to shutdown. Returns 0 after a normal stop and
// 1 when the host stopped with the abort message.
[[nodiscard]] int host_main(Host& h);

// Start-up up to and including the configuration read and the session-file
// merge: 0 when the host may go on to the port, 1 when an error is recorded.
// The boot directory's lock is taken first; when another host holds it,
// nothing else is done.
[[nodiscard]] int startup_prepare(Host& h);

// Reads the configuration as start-up does, touching no port and no file:
// 0 when it is valid, 1 when not (the error lines have been printed).
[[nodiscard]] int check_configuration(Host& h);

// The shutdown sequence: port closed, abort message, boot drive and directory
// restored, cursor shown.
void shutdown(Host& h);

}  // namespace fg

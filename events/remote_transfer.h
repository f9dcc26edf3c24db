// The transfers of a call event once the remote has said "Begin": the XMODEM
// receiver or sender in the transfer status window, and the log lines. A
// received file is written under a temporary name beside the local file and
// takes the local name only once it has arrived whole, so a failed transfer
// never costs the file that was there. Both act on directory entries: a link
// at either name is replaced or removed as a link, never written through.
#pragma once

#include <string>

#include "events/event_run.h"
#include "host/host.h"

namespace fg {

// True when a file can be created where a receive step writes (the check
// before the request; nothing is left behind and the local file stays).
[[nodiscard]] bool receive_check(Host& h, const std::string& local);
// Receives step j; Done when the file arrived and the remote's prompt is
// back. A file that would leave the disk less free space than the host's
// reserve is cancelled and removed, and a transfer still going when the
// event's time is up is cancelled: both fail the step (logged).
[[nodiscard]] StepEnd receive_remote_file(Host& h, const EventRun& run, int j);
// Sends step j under remote_name; Done when it went and the remote's prompt
// is back. Cancelled when the event's time is up, which fails the step.
[[nodiscard]] StepEnd send_remote_file(Host& h, const EventRun& run, int j,
                                       const std::string& remote_name);

}  // namespace fg

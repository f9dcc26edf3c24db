// The transfers of a call event once the remote has said "Begin": the XMODEM
// receiver or sender in the transfer status window, and the log lines. A
// received file is written under a temporary name beside the local file and
// takes the local name only once it has arrived whole, so a failed transfer
// never costs the file that was there. Both act on directory entries: a link
// at either name is replaced or removed as a link, never written through.
#pragma once

#include <string>

#include "host/host.h"

namespace fg {

// The temporary name a receive step writes to: in the directory of the local
// name, FERNGATE.RCV.
[[nodiscard]] std::string receive_temp_name(const std::string& local);
// True when a file can be created where a receive step writes (the check
// before the request; nothing is left behind and the local file stays).
[[nodiscard]] bool receive_check(Host& h, const std::string& local);
// Receives step j of event k; true when the file arrived and the remote's
// prompt is back.
[[nodiscard]] bool receive_remote_file(Host& h, int k, int j);
// Sends step j of event k under remote_name; true when it went and the
// remote's prompt is back.
[[nodiscard]] bool send_remote_file(Host& h, int k, int j, const std::string& remote_name);

}  // namespace fg

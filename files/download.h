// Command D: a file of the caller's current directory sent with the host's
// XMODEM sender (128-byte or 1K blocks) or an external protocol.
#pragma once

#include <string_view>

#include "host/host.h"

namespace fg {

// arg is the chained file name (empty: it is asked for). The host's private
// files (configuration, log, mail), by whatever name or link they are
// reached, are sent only to the SysOp level, the SSH host key to nobody;
// others are told "not found".
void download_file(Host& h, std::string_view arg);

}  // namespace fg

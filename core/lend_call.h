// Lending the caller's line to a child program (external protocols, the
// remote shell): the port suspended around the run, and a lost carrier or a
// stop request during it ending the call as it would end any dialogue.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "comm/uart.h"
#include "host/host.h"
#include "platform/line_lend.h"

namespace fg {

// The speed of the call; the port's own when the call reported none (an ISDN
// call answered without a CONNECT line).
[[nodiscard]] long lend_call_speed(const Host& h);
// Runs "/bin/sh script args..." (host paths) in cwd on the host's line (the
// caller's, host_line) and returns how it ended; a lost carrier or a stop
// sets the call's over state. room_left, when set, is asked while the script
// runs and ends it once the disk has no more room for what it receives;
// file_size_limit, when set, is the largest file it may write.
LendResult lend_call_run(Host& h, SerialPort& line, const std::string& script,
                         std::vector<std::string> args, const std::string& cwd,
                         std::function<bool()> room_left = {},
                         std::optional<int64_t> file_size_limit = {});

}  // namespace fg

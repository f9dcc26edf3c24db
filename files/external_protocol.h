// External transfer protocols: the batch file of the boot directory named by
// the protocol's entry, run as "/bin/sh BATCH PORT SPEED NAME" (each its own
// word) with the caller's line lent to it for as long as it runs.
#pragma once

#include <string>

#include "comm/xmodem.h"
#include "host/host.h"

namespace fg {

// The three texts of a run: shown to both screens (after two line breaks),
// to both screens, and the last one to each screen around the command line.
struct ExternalTexts {
    std::string ready;
    std::string line;
    std::string start;
};

// The speed of the call; the port's own when the call reported none (an
// ISDN call answered without a CONNECT line).
[[nodiscard]] long external_speed(const Host& h);
// The command line in DOS form: "C:\HOST\PROTOSND.BAT 2 9600 NOTES.TXT".
[[nodiscard]] std::string external_command(const Host& h, const std::string& batch,
                                           const std::string& name);
// Runs the download (or upload) batch of protocol number protocol (3 to 8)
// for the file name, which check_file_name has passed. A script that cannot
// be started or ends with a non-zero status is reported on the local screen
// alone; a carrier lost or a stop request meanwhile ends the script and the
// call. The line gets the call's speed and framing again afterwards.
// room, for an upload, is the room check of the directory it lands in: a
// script that would leave the disk less free space than the host's reserve
// is ended and the caller's program cancelled.
enum class ExternalEnd {
    Succeeded,  // the script ran and ended by itself with status 0
    Failed,     // it could not start, failed, or the call or the host ended it
    NoRoom,     // the disk's reserve was reached: the script was ended
};
ExternalEnd external_run(Host& h, int protocol, bool download, const std::string& name,
                         const ExternalTexts& texts, const XferRoom& room = {});

}  // namespace fg

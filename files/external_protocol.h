// External transfer protocols: the batch file of the boot directory named by
// the protocol's entry, run as "/bin/sh BATCH PORT SPEED NAME" (each its own
// word) with the caller's line lent to it for as long as it runs.
#pragma once

#include <cstdint>
#include <optional>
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
// The command line in DOS form, for the batch file PROTOSND.BAT:
// "C:\HOST\PROTOSND.BAT 2 9600 NOTES.TXT".
[[nodiscard]] std::string external_command(const Host& h, const std::string& batch,
                                           const std::string& name);

// One run of an external protocol: its number (3 to 8), the direction, the
// name as the caller's texts and the log give it (upper-cased) and the file
// the batch file gets: the entry as spelled on disk for a file that exists
// (sz finds "t10k.bin" under that name only), the upper-cased name for a
// file the upload creates.
struct ExternalRun {
    int protocol = 0;
    bool download = true;
    std::string name;
    std::string file;
};

// Runs the download (or upload) batch of the protocol for the file. How it
// ended (its exit status) goes to the local screen and the journal alone,
// one line: "external download T10K.BIN: ZMSEND.BAT exited with status 1";
// a carrier lost or a stop request meanwhile ends the script and the call.
// The line gets the call's speed and framing again afterwards.
// room, for an upload, is the room check of the directory it lands in: a
// script that would leave the disk less free space than the host's reserve
// is ended and the caller's program cancelled. file_size_limit, for an
// upload, is the room above the reserve when it starts: no file the script
// writes may grow past it (its writes fail), so that a fast line cannot
// run past the reserve between two room checks.
enum class ExternalEnd {
    Succeeded,  // the script ran and ended by itself with status 0
    Failed,     // it could not start, failed, or the call or the host ended it
    NoRoom,     // the disk's reserve was reached: the script was ended
};
ExternalEnd external_run(Host& h, const ExternalRun& run, const ExternalTexts& texts,
                         const XferRoom& room = {}, std::optional<int64_t> file_size_limit = {});

}  // namespace fg

// Command U: a file from the caller into the current directory, with the
// host's XMODEM receiver or an external protocol (the UPLOAD: level is the
// command table's, session/dispatch.cpp), guarded onto an existing file by
// the OVERWRITE: level, with an optional backup of the file it replaces.
#pragma once

#include <string>
#include <string_view>

#include "host/host.h"

namespace fg {

// The backup name of a file: the name up to and including its first ".",
// then "BAK" (a name without a "." gets "BAK" appended).
[[nodiscard]] std::string upload_backup_name(std::string_view name);

// arg is the chained file name (empty: it is asked for). The built-in
// receiver writes a temporary file of the same directory, which takes the
// file's name once the transfer has succeeded: a failed or cancelled upload
// leaves an existing file as it was, and under a new name leaves what was
// received under that name. An external protocol runs with the old file set
// aside, which comes back when the run fails or brings no file. Every step
// acts on the directory entry named (a link is replaced as a link, never
// followed). Below the SysOp level the host's private files
// (configuration, log, mail) and the files it runs (FGREMOTE.BAT, the
// external protocols' batch files) are never replaced or created, by
// whatever name or link they are reached; the SSH host key and the boot
// directory's lock never, at any level.
void upload_file(Host& h, std::string_view arg);

}  // namespace fg

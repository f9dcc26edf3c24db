// Full names of the host's own files (configuration, log, mail, display
// files), which all live in the boot directory; the way back from there to
// the start-up directory after a session or a call event.
#pragma once

#include <string>
#include <string_view>

#include "host/host.h"

namespace fg {

// The remote shell's script, looked for in the caller's current directory.
constexpr const char* kShellScript = "FGREMOTE.BAT";
// The lock file that keeps a second host out of the boot directory.
constexpr const char* kLockFileName = "FERNGATE.LCK";
// The SSH host key's file (the virtual modem's, which start-up hands it by
// its full name): private to the host.
constexpr const char* kHostKeyName = "FERNGATE.KEY";

// The boot directory, a '\' unless it already ends with one, and the name.
inline std::string boot_file(const HostConfig& cfg, std::string_view name) {
    std::string path = cfg.boot_dir;
    if (path.empty() || path.back() != '\\') path += '\\';
    path += name;
    return path;
}

// The host's error text when the start-up directory cannot be entered.
constexpr const char* kStartDirText = "Error accessing Start-up directory!";

// Why the start-up directory cannot be entered (for standard error), empty
// when it can; nothing is entered. The one check of start-up, of the
// configuration check and of the return after a session.
[[nodiscard]] std::string start_dir_failure(const Host& h);
// Records that the start-up directory cannot be entered (kStartDirText), and
// why (h.run.error_detail).
void start_dir_error(Host& h, std::string why);

// Makes the start drive and the start-up directory current again, after a
// session or a call event. When that fails (the directory vanished meanwhile)
// the host cannot go on: the error is recorded with its reason
// (start_dir_error), the exit flag is raised and the result is false.
bool return_to_start(Host& h);

// The private files of the boot directory are the configuration (passwords),
// the activity log with its session files, the SSH host key and the mail
// files (*.FG).
// Commands that open a caller-named file refuse them to callers below the
// SysOp level, so that mail and passwords are read only through their own
// commands. Both checks decide by the file itself (device and inode), so a
// symbolic or hard link to a private file is refused like the file.
//
// True when name, taken in the current directory, reaches a private file, or
// would create one (a private name in the boot directory): for a file that a
// command would write or replace.
[[nodiscard]] bool boot_file_private(Host& h, std::string_view name);
// True when the open file f is a private file: for a file a command has
// opened to read or send, checked before anything of it is shown.
[[nodiscard]] bool boot_file_private(Host& h, const DosFile& f);

// The SSH host key is private to every caller, the SysOp's level included:
// whoever holds it can pose as this host to its SSH callers, and a line may
// be plain telnet. True when name, taken in the current directory, reaches
// it or would create it, or when the open file f is it.
[[nodiscard]] bool host_key_file(Host& h, std::string_view name);
[[nodiscard]] bool host_key_file(Host& h, const DosFile& f);

// The boot directory's lock file is the running host's own: a file put in its
// place holds no lock, and a second host would start on the same directory.
// True when name, taken in the current directory, reaches it (by any link)
// or is its place; no upload writes it, the SysOp's included.
[[nodiscard]] bool host_lock_file(Host& h, std::string_view name);

// The files the host runs: FGREMOTE.BAT of any directory (command S runs the
// one of the caller's current directory) and the batch files of the
// configured external protocols in the boot directory. True when name, taken
// in the current directory, reaches one (by any link) or would create one.
// Below the SysOp level no upload writes them; reading them is not refused.
[[nodiscard]] bool host_run_file(Host& h, std::string_view name);

}  // namespace fg

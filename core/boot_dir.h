// Full names of the host's own files (configuration, log, mail, display
// files), which all live in the boot directory.
#pragma once

#include <string>
#include <string_view>

#include "host/host.h"

namespace fg {

// The boot directory, a '\' unless it already ends with one, and the name.
inline std::string boot_file(const HostConfig& cfg, std::string_view name) {
    std::string path = cfg.boot_dir;
    if (path.empty() || path.back() != '\\') path += '\\';
    path += name;
    return path;
}

// True when name, taken in the current directory, is one of the host's
// private files of the boot directory: the configuration (passwords), the
// activity log and its session files, the SSH host key, or a mail file (*.FG). Commands that
// open a caller-named file refuse these to callers below the SysOp level, so
// that mail and passwords are read only through their own commands.
[[nodiscard]] bool boot_file_private(Host& h, std::string_view name);

}  // namespace fg

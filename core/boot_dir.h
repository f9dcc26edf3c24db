// Full names of the host's own files (configuration, log, mail, display
// files), which all live in the boot directory.
#pragma once

#include <string>
#include <string_view>

#include "core/host_config.h"

namespace fg {

// The boot directory, a '\' unless it already ends with one, and the name.
inline std::string boot_file(const HostConfig& cfg, std::string_view name) {
    std::string path = cfg.boot_dir;
    if (path.empty() || path.back() != '\\') path += '\\';
    path += name;
    return path;
}

}  // namespace fg

// The security levels of drives and directories for the C command: the
// ACCESS: rules in configuration order, the default level, and the start-up
// directory that every caller may always return to.
#pragma once

#include <string_view>

#include "host/host.h"

namespace fg {

// True when a caller of level may select drive letter (either case): the
// first rule that names the drive alone ("D:") decides; without one the
// drive is open.
[[nodiscard]] bool dir_access_drive(const HostConfig& cfg, int level, char letter);
// True when a caller of level may stand in dir (DOS form, "C:\FILES"): the
// start-up directory always; else the first rule naming exactly dir (any
// case; a rule does not cover the directories below it); else the default
// level when one is configured; else yes. short_dir is the same directory
// by its short names ("C:\FILES\RETROG~1" for "C:\FILES\Retro Games"):
// the start-up directory may be written so, and the first rule written so
// must allow the caller as well. A rule by short names thus only ever asks
// more: it follows the short name, which passes to another directory when
// the one that had it goes.
[[nodiscard]] bool dir_access_path(const HostConfig& cfg, int level, std::string_view dir,
                                   std::string_view short_dir = {});

// The two checks for the logged-on caller: the drive letter, and the
// process's current directory as the file system reports it.
[[nodiscard]] bool drive_allowed(const Host& h, char letter);
[[nodiscard]] bool path_allowed(const Host& h);

}  // namespace fg

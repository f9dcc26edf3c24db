// Command G (also run before a warm boot and after a menu timeout): a last
// comment to the SysOp, the goodbye file, and the line emptied for the hang-up.
#pragma once

#include "host/host.h"

namespace fg {

constexpr int kGoodbyeEnd = 0;
constexpr int kGoodbyeReturn = -1;  // the caller chose to return to the menu

[[nodiscard]] int goodbye(Host& h);

}  // namespace fg

// The local DOS shell of the SysOp: the user's shell on the restored terminal,
// with the prompt variables set for it, and the screen exactly back afterwards.
#pragma once

#include "host/host.h"

namespace fg {

void local_shell(Host& h);

}  // namespace fg

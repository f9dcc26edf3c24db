// The TIME command (not shown in the menu): the host's local date and time.
#pragma once

#include "host/host.h"

namespace fg {

void show_time(Host& h);

}  // namespace fg

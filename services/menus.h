// The main menu (full, or the one-line prompt of expert mode) and the help
// and information screens, which pause for Enter outside expert mode.
#pragma once

#include "host/host.h"

namespace fg {

void show_menu(Host& h);
void show_help(Host& h);
void show_info(Host& h);

}  // namespace fg

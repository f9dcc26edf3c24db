// Command T: a text file of the caller's current directory, shown with a
// Continue question every 21 screen lines.
#pragma once

#include <string_view>

#include "host/host.h"

namespace fg {

// arg is the chained file name (empty: it is asked for).
void type_file(Host& h, std::string_view arg);

}  // namespace fg

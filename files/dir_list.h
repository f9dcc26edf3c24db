// Command L: the sub-directories and files of the caller's current directory,
// paged with the Continue question.
#pragma once

#include "host/host.h"

namespace fg {

void list_directory(Host& h);

}  // namespace fg

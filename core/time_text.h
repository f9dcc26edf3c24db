// The time text of the log lines and the mail headers: the local date and time
// as "Www Mmm DD hh:mm:ss YYYY" and a newline, for example
// "Mon Jan 07 14:05:09 1991\n".
#pragma once

#include <ctime>

#include "host/host.h"

namespace fg {

// 24 characters, the newline and the terminator.
constexpr int kTimeTextSize = 26;

// Formats t into out (kTimeTextSize bytes), newline included.
void time_text_format(const std::tm& t, char* out);
// The time text of the host's clock now, in local time.
void time_text_now(Host& h, char* out);

}  // namespace fg

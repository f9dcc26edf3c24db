// Keyboard prompts of a local session and two small buffer helpers used
// everywhere: the line prompt with echo (Alt+C opens the local shell), the
// clearing of a buffer and the cutting of line ends.
#pragma once

#include "host/host.h"

namespace fg {

constexpr int kAltCScan = Key::kScanAltC;  // scan code of Alt+C

// Reads up to n characters from the keyboard with echo until Enter; buf holds
// n + 1 bytes cleared by the caller. Ends early, as Enter would, when the host
// is asked to stop.
void console_input_line(Host& h, int n, char* buf);
void clear_buffer(int count, char* buf);
// Replaces every CR and LF among the first length + 1 bytes by NUL.
void strip_line_ends(int length, char* text);

}  // namespace fg

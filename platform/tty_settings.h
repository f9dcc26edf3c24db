// The terminal settings a serial line gets: raw bytes, no flow control,
// carrier watched, the asked speed and framing. Uses the kernel's termios2,
// so this header must not be mixed with <termios.h>.
#pragma once

#include <asm/termbits.h>

#include "platform/line.h"

namespace fg {

// Rewrites t for the host's line; bps 0 keeps t's speed. Speeds without a
// B-constant of their own (7200, 14400) become BOTHER with the exact rate.
void tty_make_raw(termios2& t, long bps, const Framing& framing);

}  // namespace fg

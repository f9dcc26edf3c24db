// Showing text files to the caller line by line: the display files and mail
// files of the boot directory (show_text_file) and the T command, a file of
// the caller's current directory (type_file). Both page every 21 lines and
// leave h.buf.response empty.
#pragma once

#include "core/host.h"

namespace fg {

constexpr int kShowPlain = 0;  // every line, press_enter every 21 lines
constexpr int kShowMail = 1;   // a mail file, one message at a time

constexpr int kShown = 0;
constexpr int kNotShown = -1;

// Shows a file of the boot directory; kNotShown (and nothing shown) when it
// cannot be opened. A page pause that ends by timeout, carrier loss or a stop
// request ends the display (kShown all the same).
[[nodiscard]] int show_text_file(Host& h, const char* name, int mode);
// Command T; a chained file name is taken from h.buf.response.
void type_file(Host& h);
// Screen lines that a shown text of len characters (its "\r\n" included)
// takes on an 82-column terminal, as the T command counts them.
[[nodiscard]] int type_screen_lines(int len);

}  // namespace fg

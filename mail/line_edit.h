// The line operations of the message editor on h.buf.lines: replace a string
// in a line, delete a line, insert a line. count is the index of the last line
// of the message (0 to 19); every input ends with a negative result on timeout
// or carrier loss.
#pragma once

#include "core/host.h"

namespace fg {

// One answer of the editor with echo from the caller and the keyboard, 60 s;
// the message in h.buf.lines survives a SysOp chat started by F1 meanwhile.
[[nodiscard]] int editor_input(Host& h, int maxlen, char* buf);

// 0, or negative when an input ended by timeout or carrier loss.
[[nodiscard]] int edit_line(Host& h, int count);
// 1 when a line was deleted, 0 when not, negative on timeout or carrier loss.
[[nodiscard]] int delete_line(Host& h, int count);
// 0 when done (a line was inserted exactly when the typed line was not
// empty), negative on timeout or carrier loss.
[[nodiscard]] int insert_line(Host& h, int count);

}  // namespace fg

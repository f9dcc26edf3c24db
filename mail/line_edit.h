// The line operations of the message editor on the message's lines: replace
// a string in a line, delete a line, insert a line. count is the index of the
// last line of the message (0 to 19); every input ends with a negative result
// on timeout or the end of the call.
#pragma once

#include <string>

#include "comm/line_input.h"
#include "host/host.h"

namespace fg {

// One answer of the editor with echo from the caller and the keyboard, 60 s;
// a negative result on timeout or the end of the call.
[[nodiscard]] int editor_input(Host& h, int maxlen, std::string& out);

// 0, or negative when an input ended by timeout or the end of the call.
[[nodiscard]] int edit_line(Host& h, EditLines& lines, int count);
// 1 when a line was deleted, 0 when not, negative on timeout or the end of the call.
[[nodiscard]] int delete_line(Host& h, EditLines& lines, int count);
// 0 when done (a line was inserted exactly when the typed line was not
// empty), negative on timeout or the end of the call.
[[nodiscard]] int insert_line(Host& h, EditLines& lines, int count);

}  // namespace fg

// The caller line editors: one line from the caller and the keyboard at once,
// the keyboard alone, and the word-wrapping editor of messages and chat.
#pragma once

#include "core/host.h"

namespace fg {

constexpr int kEchoOn = 1;    // show and echo the characters
constexpr int kEchoMask = 2;  // show and echo "*" (any other mode: nothing)
// Logon lines: the first one or two words (the names) are shown, the letters
// and digits of every later word (the password typed on the same line) are
// echoed as "*", so a password never appears on either screen.
constexpr int kEchoNames1 = 3;
constexpr int kEchoNames2 = 4;
constexpr int kInputOk = 0;
constexpr int kInputLost = -1;  // timeout or carrier lost
constexpr int kWrapEditor = 0;
constexpr int kWrapChat = 1;

// Reads a line of at most maxlen characters into buf (maxlen + 1 bytes),
// giving up timeout ms after the last character. kInputOk for a line (also
// an empty one after F1 ran the SysOp chat), kInputLost on timeout or a lost
// carrier (the text typed so far is kept).
[[nodiscard]] int input_line(Host& h, int maxlen, char* buf, int mode, long timeout);
// The keyboard-only line of a local session: no timeout, nothing sent to the
// port; mode kEchoOn shows the characters, any other mode "*".
void local_input_line(Host& h, int maxlen, char* buf, int mode);
// The word-wrapping editor on h.buf.lines. Editor mode: numbered lines 0 to
// 19, returns the index of the last line entered, -1 when the first is left
// empty. Chat mode: lines 0 and 1 alternate until F1. Both: 0 when F1 is
// pressed at the console, kInputLost on timeout or a lost carrier.
[[nodiscard]] int input_wrapped_line(Host& h, int width, int mode, long timeout);
// Moves the last word of a full line (src) to dst when a break lies within
// the last 20 positions; returns the number of characters moved.
int word_wrap(char* src, char* dst);

}  // namespace fg

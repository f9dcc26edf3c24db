// The caller line editors: one line from the caller and the keyboard at once,
// the keyboard alone, and the word-wrapping editor of messages and chat.
#pragma once

#include "core/host.h"

namespace fg {

constexpr int kEchoOn = 1;
constexpr int kEchoMask = 2;
constexpr int kInputOk = 0;
constexpr int kInputLost = -1;  // timeout or carrier lost
constexpr int kWrapEditor = 0;
constexpr int kWrapChat = 1;

// buf holds maxlen + 1 bytes.
[[nodiscard]] int input_line(Host& h, int maxlen, char* buf, int mode, long timeout);
void local_input_line(Host& h, int maxlen, char* buf, int mode);
// Lines live in h.buf.lines.
[[nodiscard]] int input_wrapped_line(Host& h, int width, int mode, long timeout);
int word_wrap(char* src, char* dst);

}  // namespace fg

// The caller line editors: one line from the caller and the keyboard at once,
// the keyboard alone, and the word-wrapping editor of messages and chat. Each
// returns what was typed and how the line ended; none keeps state between calls.
#pragma once

#include <array>
#include <string>

#include "host/host.h"

namespace fg {

constexpr int kEchoOn = 1;    // show and echo the characters
constexpr int kEchoMask = 2;  // show and echo "*" (any other mode: nothing)
// Logon lines: the first one or two words (the names) are shown, the letters
// and digits of every later word (the password typed on the same line) are
// echoed as "*", so a password never appears on either screen.
constexpr int kEchoNames1 = 3;
constexpr int kEchoNames2 = 4;
constexpr int kWrapEditor = 0;
constexpr int kWrapChat = 1;

// The lines of the wrapping editor: 20 lines of up to 84 characters.
constexpr int kEditLineCount = 20;
constexpr int kEditLineSize = 85;
using EditLine = std::array<char, kEditLineSize>;
using EditLines = std::array<EditLine, kEditLineCount>;

// How a line ended.
enum class LineEnd {
    Enter = 0,    // the line was entered
    Timeout = 1,  // nothing typed for the time-out
    Carrier = 2,  // the carrier was lost while watched, or the line vanished
    Stop = 3,     // the host was asked to stop, or the call is over
    F1 = 4,       // F1: a remote caller's line ran the SysOp chat and is empty
                  // (a call that ended in the chat gives its own reason);
                  // in the wrapping editor it ends the input
};

struct LineInput {
    std::string text;  // what was typed (kept when the line ended otherwise)
    LineEnd end = LineEnd::Enter;
    // True when the line counts as answered: Enter, or the chat of F1.
    bool ok() const { return end == LineEnd::Enter || end == LineEnd::F1; }
};

// Reads a line of at most maxlen characters from the caller and the keyboard,
// giving up timeout ms after the last character.
[[nodiscard]] LineInput input_line(Host& h, int maxlen, int mode, long timeout);
// The keyboard-only line of a local session: no timeout, nothing sent to the
// port; mode kEchoOn shows the characters, any other mode "*". Ends with Enter,
// or Stop when the host is asked to stop.
[[nodiscard]] LineInput local_input_line(Host& h, int maxlen, int mode);
// An answer of the session's own kind: the keyboard alone in a local session
// (no timeout), else input_line.
[[nodiscard]] LineInput session_input(Host& h, int maxlen, int mode, long timeout);

struct WrapInput {
    // Editor mode: the index of the last line entered, -1 when the first was
    // left empty; 0 after F1. Chat mode: 0.
    int last = -1;
    LineEnd end = LineEnd::Enter;
    bool ok() const { return end == LineEnd::Enter || end == LineEnd::F1; }
};

// The word-wrapping editor on lines. Editor mode: numbered lines 0 to 19 until
// an empty line or the last one. Chat mode: lines 0 and 1 alternate until F1.
// F1 at the console ends either; a time-out, lost carrier or stop ends it with
// that reason (the lines stay as typed).
[[nodiscard]] WrapInput input_wrapped_line(Host& h, EditLines& lines, int width, int mode,
                                           long timeout);
// Moves the last word of a full line (src) to dst when a break lies within
// the last 20 positions; returns the number of characters moved.
int word_wrap(char* src, char* dst);

}  // namespace fg

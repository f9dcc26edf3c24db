// Modem I/O on the open port: waiting byte output, input with a timeout,
// texts plain and paced, modem response lines, the CONNECT speed, the escape
// to command mode and hanging up.
#pragma once

#include <cstdint>
#include <string>

#include "comm/timer.h"
#include "host/host.h"

namespace fg {

constexpr int kNoByte = -1;  // get_byte_timeout: nothing came in time

// A byte read: the byte or kNoByte, and the reason when the scope ended the
// read (None when a byte came, or the time ran out with the scope going on).
struct [[nodiscard]] ByteIn {
    int byte = kNoByte;
    CallOver over = CallOver::None;
};

// A modem response (or a hang-up's answer) and the scope's report at its end.
struct [[nodiscard]] ModemLine {
    std::string text;
    CallOver over = CallOver::None;
};

// Queues a byte for the caller, waiting while the transmit ring is full; None
// when queued, else the reason the call ended first.
[[nodiscard]] CallOver put_byte_wait(Host& h, uint8_t byte);
// The byte waiting now, without a wait (kNoByte when none), or kNoByte and
// the reason when the scope has ended (for Call, before the ring is read).
ByteIn take_byte(Host& h, Scope s);
// The next byte within ms, or kNoByte. A Call read ends at once when the call
// is over (before the ring is read: what comes with the end is not the
// caller's); a Modem or Idle read takes what is waiting first.
ByteIn get_byte_timeout(Host& h, long ms, Scope s);
// Discards what the caller sends until the line has been quiet for a second,
// for five seconds at most (what is still waiting is thrown away), or the
// call is over.
void drain_input(Host& h);
// Sends a text to the modem, waiting up to ms for room at a time; nothing
// once the scope has ended, and a send cut short by it ends there (the rest
// is not sent); the reason, else None.
[[nodiscard]] CallOver send_string(Host& h, const char* text, long ms, Scope s);
// Sends a text with 50 ms after every character.
[[nodiscard]] CallOver send_string_paced(Host& h, const char* text, long ms, Scope s);
// Reads one modem response: lines joined, at most 127 characters; a later
// line starts within 100 ms of the line end before it. The whole read lasts
// at most ms plus 5 s; a read cut short by its scope returns what it has at
// once, with the reason.
ModemLine read_modem_line(Host& h, long ms, Scope s);
// Programs the port for the speed of a CONNECT response (unless locked).
void set_connect_baud(Host& h, const std::string& response);
// Modem control: never cut short.
void modem_escape(Host& h);
// Hangs up: DTR dropped for 2 s without a hang-up command, else the escape
// and the command (twice when the modem said nothing); the modem's answer,
// and Stop when a stop was asked for by the end (modem control runs its course).
ModemLine hang_up(Host& h);

}  // namespace fg

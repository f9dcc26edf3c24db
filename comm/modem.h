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

// Queues a byte, waiting while the transmit ring is full; 0 when queued, 1
// when the call ended first.
int put_byte_wait(Host& h, uint8_t byte);
// The next byte from the caller within ms, or kNoByte (also at once when the
// call is over).
[[nodiscard]] int get_byte_timeout(Host& h, long ms);
// Discards what the caller sends until the line has been quiet for a second,
// for five seconds at most (what is still waiting is thrown away), or the
// call is over.
void drain_input(Host& h);
// Sends a text to the modem, waiting up to ms for room at a time; an
// UntilStop send ends on a stop request (the rest is not sent).
void send_string(Host& h, const char* text, long ms, ModemWait how = ModemWait::Full);
// Sends a text with 50 ms after every character.
void send_string_paced(Host& h, const char* text, long ms, ModemWait how = ModemWait::Full);
// Reads one modem response: lines joined, at most 127 characters; a later
// line starts within 100 ms of the line end before it. The whole read lasts
// at most ms plus 5 s; an UntilStop read returns what it has at once on a
// stop request.
[[nodiscard]] std::string read_modem_line(Host& h, long ms, ModemWait how = ModemWait::Full);
// Programs the port for the speed of a CONNECT response (unless locked).
void set_connect_baud(Host& h, const std::string& response);
void modem_escape(Host& h);
// Hangs up: DTR dropped for 2 s without a hang-up command, else the escape
// and the command (twice when the modem said nothing); the modem's answer.
std::string hang_up(Host& h);

}  // namespace fg

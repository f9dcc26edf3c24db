// Modem I/O on the open port: waiting byte output, input with a timeout,
// texts plain and paced, modem response lines, the CONNECT speed, the escape
// to command mode and hanging up.
#pragma once

#include <cstdint>

#include "core/host.h"

namespace fg {

constexpr int kNoByte = -1;  // get_byte_timeout: nothing came in time

int put_byte_wait(Host& h, uint8_t byte);
[[nodiscard]] int get_byte_timeout(Host& h, long ms);
void drain_input(Host& h);
void send_string(Host& h, const char* text, long ms);
void send_string_paced(Host& h, const char* text, long ms);
// Reads one modem response (lines joined, at most 127 characters) into the response buffer.
void read_modem_line(Host& h, long ms);
void set_connect_baud(Host& h);
void modem_escape(Host& h);
void hang_up(Host& h);

}  // namespace fg

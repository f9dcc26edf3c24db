// The UART driver: one open COM port with a receive ring and a transmit ring
// of 1024 bytes each (1023 usable), serviced by the host's one wait as the
// interrupt handler of the PC would: bytes move between the Line and the rings
// there, never in the main code.
#pragma once

#include <cstdint>
#include <memory>

#include "core/host.h"
#include "platform/line.h"

namespace fg {

constexpr int kRingSize = 1024;
constexpr int kComEmpty = -1;     // com_get: nothing has arrived
constexpr int kComTxFull = -1;    // com_put: transmit ring full

struct SerialPort;

// Base port and interrupt vector of COM1..COM4.
struct ComAddress {
    int base_port;
    int vector;
};
ComAddress com_address(int port_number);

// Opens the line of the COM port at base_port and hooks it to the host's wait.
[[nodiscard]] SerialPort* com_open(Host& h, int base_port, int vector);
void com_set_line(Host& h, SerialPort& p, long speed, char parity, int data_bits, int stop_bits);
[[nodiscard]] int com_put(uint8_t byte, SerialPort& p);
[[nodiscard]] int com_get(SerialPort& p);
void com_tx_drain(Host& h, SerialPort& p);
[[nodiscard]] int com_carrier(SerialPort& p);
[[nodiscard]] int com_ring(SerialPort& p);
[[nodiscard]] int com_answer_dtr(Host& h, SerialPort& p);
void com_suspend(Host& h, SerialPort& p);
void com_resume(Host& h, SerialPort& p);
void com_close(Host& h, SerialPort* p);

}  // namespace fg

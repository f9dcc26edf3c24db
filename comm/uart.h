// The UART driver: one open COM port with a receive ring and a transmit ring
// of 1024 bytes each (1023 usable), serviced by the host's one wait as the
// interrupt handler of the PC would: bytes move between the Line and the rings
// there (and, to start transmission at once, when com_put finds the transmit
// ring empty), never behind the main code's back.
//
// Ring discipline: head is the slot most recently filled, tail the slot most
// recently emptied; one slot always stays free. rx_head and tx_tail belong to
// the pump (the "interrupt handler"), rx_tail and tx_head to the main code.
// Each side reads the other's index only to test for full or empty, and
// publishes its own index after the byte itself, so the pump could move to an
// I/O thread without changing the rings (com_start_tx, the main code's start
// of transmission, would then become a wake-up of that thread).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

#include "host/host.h"
#include "platform/clock.h"
#include "platform/line.h"

namespace fg {

constexpr int kRingSize = 1024;
constexpr int kComEmpty = -1;     // com_get: nothing has arrived
constexpr int kComTxFull = -1;    // com_put: transmit ring full


// One ring of kRingSize bytes; see the discipline above.
struct ComRing {
    std::array<uint8_t, kRingSize> buf{};
    std::atomic<uint16_t> head{0};
    std::atomic<uint16_t> tail{0};
    bool empty() const;
    bool full() const;
    int count() const;
    // Producer side: false when the ring is full (the byte is refused).
    bool push(uint8_t b);
    // Consumer side: -1 when empty.
    int pop();
    // Both indexes back to the start; only while the other side is stopped.
    void reset();
};

// Bytes read from the line that found the receive ring full: the device's
// own input queue (the kernel's tty buffer, a UART's FIFO), so that a burst
// that arrives in one read (a 1K XMODEM block from a line as fast as the
// machine) waits for room instead of being lost. Only the pump touches it.
constexpr int kDeviceQueueSize = 4096;
struct DeviceQueue {
    std::array<uint8_t, kDeviceQueueSize> buf{};
    int start = 0;
    int size = 0;
    bool empty() const { return size == 0; }
    bool push(uint8_t b);  // false when full (the byte is lost)
    int front() const { return buf[start]; }
    void pop();
    void clear() { start = size = 0; }
};

struct SerialPort final : Pollable {
    Host* host = nullptr;
    int number = 0;    // COM port number 1..4
    std::unique_ptr<Line> line;
    ComRing rx;
    ComRing tx;
    DeviceQueue held;  // received bytes waiting for room in rx
    long speed = 0;
    Framing framing;
    bool dtr = false;        // as last set on the line
    bool attached = false;   // serviced by the host's wait
    bool line_gone = false;  // the last read or write found the line gone
    bool last_dcd = false;   // carrier as last seen by the pump

    // Pollable: the "interrupt handler".
    void poll_fds(std::vector<pollfd>& out) override;
    int64_t next_deadline() const override;
    bool service(int64_t now_ms) override;
    // Moves queued bytes to the line while it accepts them; true when the
    // ring ran empty or got room again.
    bool pump_tx();
    // Moves received bytes into the receive ring, through the device queue
    // when the ring is full (bytes beyond both are lost); true when one was
    // stored in the ring.
    bool pump_rx();
};

// Opens the line of COM port number (1 to 4) and hooks it to the host's wait;
// null for another number or when the line cannot be opened.
[[nodiscard]] SerialPort* com_open(Host& h, int number);
void com_set_line(Host& h, SerialPort& p, long speed, char parity, int data_bits, int stop_bits);
[[nodiscard]] int com_put(uint8_t byte, SerialPort& p);
// com_put without starting transmission: a text queued byte by byte with
// com_queue and then handed over with one com_start_tx leaves in one write
// instead of one write per byte.
[[nodiscard]] int com_queue(uint8_t byte, SerialPort& p);
void com_start_tx(SerialPort& p);
[[nodiscard]] int com_get(SerialPort& p);
void com_tx_drain(Host& h, SerialPort& p);
[[nodiscard]] int com_carrier(SerialPort& p);
[[nodiscard]] int com_ring(SerialPort& p);
[[nodiscard]] int com_answer_dtr(Host& h, SerialPort& p);
// Raises or drops DTR; RTS stays on while the port is open.
void com_set_dtr(SerialPort& p, bool on);
// Discards what has been received and not yet read.
void com_flush_rx(SerialPort& p);
void com_suspend(Host& h, SerialPort& p);
void com_resume(Host& h, SerialPort& p);
void com_close(Host& h, SerialPort* p);

}  // namespace fg

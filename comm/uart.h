// The UART driver: one open COM port with a receive ring and a transmit ring
// of 1024 bytes each (1023 usable), serviced by the pump inside the host's one
// wait: when poll() finds the Line readable or writable, or one of its timers
// is due, bytes move between the Line and the rings there (and, to start
// transmission at once, when com_put finds the transmit ring empty), never
// behind the main code's back.
//
// Ring discipline: head is the slot most recently filled, tail the slot most
// recently emptied; one slot always stays free. rx_head and tx_tail belong to
// the pump, rx_tail and tx_head to the main code, and both run on the host's
// one thread. Each side moves only its own index, and only over slots the
// other has finished with: a push never reaches the tail, a pop never passes
// the head (checked in the debug and test builds).
//
// The escape guard. A Hayes modem leaves data mode for command mode when it
// sees silence for its guard time (S12, one second by default), three escape
// characters ("+", S2) each within the guard time of the one before, and the
// guard time of silence again. Everything the host sends in a call carries
// bytes a caller controls (the echo of what is typed, mail, text files, file
// names, chat), so the pump, where bytes really leave for the line, keeps the
// sequence to the host's own escape: a third "+" in a row whose first came
// after at least kEscapeArmMs of silence is held back until kEscapeHoldMs
// after the second has left the line (the device's output queue counted at
// 10 bits a byte). The modem then sees that "+" after the guard time, as the
// possible start of an escape and not its end, and every later run is guarded
// the same way. Only bytes queued with com_put_escape (modem_escape) pass
// unguarded. Nothing is dropped, inserted or reordered, so binary transfers
// stay transparent; a run of "+" that follows other bytes without a pause
// (any byte of a flowing XMODEM block) cannot begin an escape and is never
// delayed. This holds for a guard time (S12) from 0.5 s to 1 s, the range in
// which modem_escape itself works.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <memory>

#include "host/host.h"
#include "platform/clock.h"
#include "platform/line.h"

namespace fg {

constexpr int kRingSize = 1024;
constexpr int kComEmpty = -1;          // com_get: nothing has arrived
constexpr int kComTxFull = -1;         // com_put: transmit ring full
constexpr uint8_t kEscapeChar = '+';   // the modem's escape character (S2 = 43)
constexpr int64_t kEscapeArmMs = 500;  // silence before a "+" that could begin an escape
// A held third "+" leaves this long after the second has left the line: more
// than the longest guard time the host's own escape works with (1 s).
constexpr int64_t kEscapeHoldMs = 1250;

// One ring of kRingSize bytes; see the discipline above.
struct ComRing {
    std::array<uint8_t, kRingSize> buf{};
    uint16_t head = 0;
    uint16_t tail = 0;
    bool empty() const;
    bool full() const;
    int count() const;
    // Producer side: false when the ring is full (the byte is refused).
    bool push(uint8_t b);
    // Consumer side: -1 when empty.
    int pop();
    // Producer side: as many of the n bytes as there is room for, in order;
    // the count stored.
    int push_span(const uint8_t* bytes, int n);
    // Consumer side: up to max bytes, oldest first; the count taken.
    int pop_span(uint8_t* out, int max);
    // Both indexes back to the start; only while the other side is stopped.
    void reset();
    void check() const;
};

// Bytes read from the line that found the receive ring full: the device's
// own input queue (as the kernel's tty or socket buffer is), so that a burst
// that arrives in one read (a 1K XMODEM block from a line as fast as the
// machine) waits for room instead of being lost. Only the pump touches it.
constexpr int kDeviceQueueSize = 4096;
struct DeviceQueue {
    std::array<uint8_t, kDeviceQueueSize> buf{};
    int start = 0;
    int size = 0;
    bool empty() const { return size == 0; }
    bool push(uint8_t b);                        // false when full (the byte is lost)
    int push_span(const uint8_t* bytes, int n);  // the count stored; the rest is lost
    int front() const { return buf[static_cast<size_t>(start)]; }
    void pop();
    void clear() { start = size = 0; }
};

// The pump's record of what it has handed to the line, for the escape guard.
struct EscapeGuard {
    int run = 0;                      // "+" in a row since one that came after silence; 0: none
    int64_t last_ms = INT64_MIN / 2;  // when the last byte was handed over
    int64_t second_left_ms = 0;       // when the run's second "+" leaves the line
    int64_t hold_until = kNever;      // a held "+" may go at this time; kNever: none held
    // True when b may be handed over at now.
    bool admits(uint8_t b, int64_t now) const;
    // b was handed over at now and leaves the line at left_ms (read only for
    // a "+", so other bytes may pass any value); own: it is the host's own escape.
    void note(uint8_t b, int64_t now, int64_t left_ms, bool own);
    // admits and note over n bytes handed over together at now behind
    // `pending` others on a line of `speed` bit/s: how many may go (all n, or
    // up to a "+" that is held), the guard brought up to date over those. The
    // same as a byte at a time, without looking at every byte.
    size_t scan(const uint8_t* bytes, size_t n, int64_t now, int pending, long speed);
};

// When a byte handed over at now behind queued_before others leaves a line of
// speed bit/s (10 bits a byte); now on a line of no known speed.
[[nodiscard]] int64_t escape_leaves_at(int64_t now, int queued_before, long speed);

struct SerialPort final : Pollable {
    Host* host = nullptr;
    int number = 0;  // COM port number 1..4
    std::unique_ptr<Line> line;
    ComRing rx;
    ComRing tx;
    DeviceQueue held;  // received bytes waiting for room in rx
    EscapeGuard guard;
    std::bitset<kRingSize> own_escape;  // tx slots queued by com_put_escape
    long speed = 0;
    Framing framing;
    bool dtr = false;        // as last set on the line
    bool attached = false;   // serviced by the host's wait
    bool line_gone = false;  // the last read or write found the line gone
    bool last_dcd = false;   // carrier as last seen by the pump

    // Pollable: the pump, run by the host's wait.
    void poll_fds(std::vector<pollfd>& out) override;
    void polled(std::span<const pollfd> mine) override {
        if (line) line->polled(mine);
    }
    int64_t next_deadline() const override;
    bool service(int64_t now_ms) override;
    // Moves queued bytes to the line while it accepts them and the escape
    // guard lets them go; true when the ring ran empty or got room again.
    bool pump_tx();
    // With the ring empty, writes as many of the n bytes straight to the line
    // as it and the escape guard take; the count written (n when the line
    // has gone).
    size_t write_direct(const uint8_t* bytes, size_t n);
    // Empties the transmit ring (what it held is given up).
    void tx_clear();
    // How many of the run bytes from ring slot first the escape guard lets go
    // now; sets guard.hold_until when it holds one back.
    int guarded_count(uint16_t first, int run, int64_t now, int pending);
    // Records n bytes from slot first as handed over at now.
    void note_sent(uint16_t first, int n, int64_t now, int pending);
    // When a byte handed over at now behind queued_before others leaves the line.
    int64_t leaves_at(int64_t now, int queued_before) const;
    // Moves received bytes into the receive ring, through the device queue
    // when the ring is full (bytes beyond both are lost, except on a
    // flow-controlled line, which is read only as far as both have room);
    // true when one was stored in the ring.
    bool pump_rx();
    // Bytes the receive ring and the device queue can still take.
    [[nodiscard]] int rx_room() const;
};

// Opens the line of COM port number (1 to 4) and hooks it to the host's wait;
// null for another number or when the line cannot be opened.
[[nodiscard]] PortHandle com_open(Host& h, int number);
// The host's line (Host::port), or null. Start-up opens it before the answer
// loop and a run that cannot open it stops there, so every session, call
// event and modem operation of a run has it. Only a host that runs with no
// line has none: --check (which reads the configuration and stops), and the
// tests of layers that need no line; there whatever would go to the line or
// come from it does nothing (no byte comes, output and modem commands are
// dropped, nothing is lent). This and caller_line are the one test of it.
[[nodiscard]] SerialPort* host_line(const Host& h);
// The line the session's caller is on: host_line, null in a local session
// (the SysOp at the keyboard), where nothing goes to the port.
[[nodiscard]] SerialPort* caller_line(const Host& h);
void com_set_line(Host& h, SerialPort& p, long speed, char parity, int data_bits, int stop_bits);
[[nodiscard]] int com_put(uint8_t byte, SerialPort& p);
// com_put without starting transmission: a text queued byte by byte with
// com_queue and then handed over with one com_start_tx leaves in one write
// instead of one write per byte.
[[nodiscard]] int com_queue(uint8_t byte, SerialPort& p);
// Hands n bytes (a whole XMODEM block) to the port: when the transmit ring is
// empty they go to the line in one write, as far as the line and the escape
// guard take them, and the rest is queued in the ring and started; the count
// taken (written or queued), less than n when the ring filled. Bytes handed
// to a line that has gone count as taken: they are gone with it.
[[nodiscard]] size_t com_put_block(SerialPort& p, const uint8_t* bytes, size_t n);
void com_start_tx(SerialPort& p);
// Queues one escape character of the host's own escape (modem_escape), which
// the escape guard lets pass; com_put's result.
[[nodiscard]] int com_put_escape(SerialPort& p);
[[nodiscard]] int com_get(SerialPort& p);
// Up to max received bytes at once, oldest first, as that many com_get calls
// would take them; the count (0 when nothing has arrived).
[[nodiscard]] int com_get_block(SerialPort& p, uint8_t* out, int max);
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
// A port closes when its handle goes (PortClose): reset the handle to close it.

}  // namespace fg

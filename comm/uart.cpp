// The UART driver on a Line: the two rings and the pump that the host's one
// wait runs when the Line is ready or one of its timers is due.
#include "comm/uart.h"

#include <algorithm>
#include <cstring>

#include "comm/call.h"
#include "comm/timer.h"
#include "platform/fatal.h"

namespace fg {

namespace {

// Bytes taken from the line per read call: a 1K XMODEM block and more, so a
// block that has arrived is read in one call.
constexpr int kReadChunk = 4096;
constexpr int kReadPerService = 8192;  // bytes read per pass at most (the rest on the next)
constexpr int kAnswerDtrMs = 10000;    // ISDN: time for the adapter to bring carrier
// A serial device reports no event when carrier comes up (only when it drops),
// so a wait for carrier looks again this often.
constexpr int64_t kCarrierLookMs = 250;
constexpr int64_t kDrainPassMs = 1000;    // com_tx_drain sleeps at most this long per pass
constexpr int64_t kDrainStallMs = 30000;  // no progress this long: the line is not draining

constexpr int kComPorts = 4;      // COM1 to COM4
constexpr int kBitsPerByte = 10;  // start, 8 data bits, stop

uint16_t ring_next(uint16_t i) { return static_cast<uint16_t>((i + 1) % kRingSize); }

// An escape character handed over after this much silence may begin an escape.
bool after_silence(int64_t since_ms) { return since_ms >= kEscapeArmMs; }

Framing make_framing(char parity, int data_bits, int stop_bits) {
    Framing f;
    f.parity = (parity == 'E' || parity == 'O') ? parity : 'N';
    f.data_bits = (data_bits >= 5 && data_bits <= 8) ? data_bits : 5;
    f.stop_bits = stop_bits == 2 ? 2 : 1;
    return f;
}

void attach(Host& h, SerialPort& p) {
    h.os.clock.add(&p);
    p.attached = true;
}

void detach(Host& h, SerialPort& p) {
    h.os.clock.remove(&p);
    p.attached = false;
}

}  // namespace

// ---- rings ----

// Both indices name slots of the ring.
void ComRing::check() const { FG_ASSERT(head < kRingSize && tail < kRingSize); }

bool ComRing::empty() const { return head == tail; }

bool ComRing::full() const { return ring_next(head) == tail; }

int ComRing::count() const {
    check();
    int n = head - tail;
    return n < 0 ? n + kRingSize : n;
}

bool ComRing::push(uint8_t b) {
    check();
    uint16_t p = ring_next(head);
    if (p == tail) return false;
    buf[p] = b;
    head = p;
    return true;
}

int ComRing::pop() {
    check();
    uint16_t t = tail;
    if (head == t) return -1;
    uint16_t p = ring_next(t);
    int b = buf[p];
    tail = p;
    return b;
}

int ComRing::push_span(const uint8_t* bytes, int n) {
    check();
    FG_ASSERT(n >= 0);
    const uint16_t h = head;
    const uint16_t t = tail;
    const int used = h >= t ? h - t : h - t + kRingSize;
    const int take = std::min(n, kRingSize - 1 - used);
    // Slots h+1 onwards: up to the end of the buffer, then from its start.
    const int first = (h + 1) % kRingSize;
    const int run = std::min(take, kRingSize - first);
    std::memcpy(&buf[static_cast<size_t>(first)], bytes, static_cast<size_t>(run));
    std::memcpy(buf.data(), bytes + run, static_cast<size_t>(take - run));
    head = static_cast<uint16_t>((h + take) % kRingSize);
    return take;
}

int ComRing::pop_span(uint8_t* out, int max) {
    check();
    FG_ASSERT(max >= 0);
    const uint16_t t = tail;
    const uint16_t h = head;
    const int have = h >= t ? h - t : h - t + kRingSize;
    const int take = std::min(max, have);
    const int first = (t + 1) % kRingSize;
    const int run = std::min(take, kRingSize - first);
    std::memcpy(out, &buf[static_cast<size_t>(first)], static_cast<size_t>(run));
    std::memcpy(out + run, buf.data(), static_cast<size_t>(take - run));
    tail = static_cast<uint16_t>((t + take) % kRingSize);
    return take;
}

void ComRing::reset() {
    head = 0;
    tail = 0;
}

bool DeviceQueue::push(uint8_t b) {
    if (size == kDeviceQueueSize) return false;
    buf[(start + size) % kDeviceQueueSize] = b;
    ++size;
    return true;
}

int DeviceQueue::push_span(const uint8_t* bytes, int n) {
    const int take = std::min(n, kDeviceQueueSize - size);
    for (int i = 0; i < take; ++i)
        buf[static_cast<size_t>((start + size + i) % kDeviceQueueSize)] = bytes[i];
    size += take;
    return take;
}

void DeviceQueue::pop() {
    FG_ASSERT(size > 0);
    start = (start + 1) % kDeviceQueueSize;
    --size;
}

// ---- the escape guard ----

bool EscapeGuard::admits(uint8_t b, int64_t now) const {
    // A third "+" of a run that could be an escape waits until the modem has
    // seen the guard time after the second.
    return b != kEscapeChar || run != 2 || now >= second_left_ms + kEscapeHoldMs;
}

void EscapeGuard::note(uint8_t b, int64_t now, int64_t left_ms, bool own) {
    if (b != kEscapeChar || own) {
        run = 0;
    } else if (after_silence(now - last_ms)) {
        run = 1;
    } else if (run > 0) {
        ++run;
        if (run == 2) second_left_ms = left_ms;
    }
    last_ms = now;
}

size_t EscapeGuard::scan(const uint8_t* bytes, size_t n, int64_t now, int pending, long speed) {
    for (size_t i = 0; i < n; ++i) {
        const uint8_t b = bytes[i];
        if (!admits(b, now)) return i;
        note(b, now,
             b == kEscapeChar ? escape_leaves_at(now, pending + static_cast<int>(i), speed) : 0,
             false);
        // Every later byte follows this one with no silence between, so none
        // can begin a run, and the guard stays as it is over them.
        if (run == 0) return n;
    }
    return n;
}

int64_t escape_leaves_at(int64_t now, int queued_before, long speed) {
    if (speed <= 0) return now;
    return now + static_cast<int64_t>(queued_before + 1) * kBitsPerByte * 1000 / speed;
}

// ---- the pump ----

void SerialPort::poll_fds(std::vector<pollfd>& out) {
    // A held "+" waits for its time, not for the line to take bytes.
    if (line) line->poll_fds(out, !tx.empty() && guard.hold_until == kNever);
}

int64_t SerialPort::next_deadline() const {
    if (!line) return kNever;
    // Held bytes move as soon as the main code has made room.
    if (!held.empty() && !rx.full()) return host->os.now_ms();
    const int64_t line_next = line->next_deadline();
    return tx.empty() ? line_next : std::min(line_next, guard.hold_until);
}

int SerialPort::rx_room() const {
    return (kRingSize - 1 - rx.count()) + (kDeviceQueueSize - held.size);
}

bool SerialPort::pump_rx() {
    bool stored = false;
    while (!held.empty() && rx.push(static_cast<uint8_t>(held.front()))) {
        held.pop();
        stored = true;
    }
    // A flow-controlled line keeps what does not fit, so only that much is taken.
    const bool flow = line->flow_controlled();
    uint8_t chunk[kReadChunk];
    for (int total = 0; total < kReadPerService;) {
        int want = flow ? std::min(kReadChunk, rx_room()) : kReadChunk;
        if (want == 0) break;
        int n = line->read(chunk, want);
        if (n < 0) {
            line_gone = true;
            return stored;
        }
        line_gone = false;  // (back) in service
        if (n == 0) break;
        // In order: the ring while nothing waits before it, then the device queue.
        const int in_ring = held.empty() ? rx.push_span(chunk, n) : 0;
        if (in_ring > 0) stored = true;
        (void)held.push_span(chunk + in_ring, n - in_ring);  // beyond both: lost
        total += n;
        if (n < want) break;  // the line had no more: another read would find nothing
    }
    return stored;
}

bool SerialPort::pump_tx() {
    if (tx.empty()) {
        guard.hold_until = kNever;
        return false;
    }
    bool was_full = tx.full();
    const int64_t now = host->os.now_ms();
    // Hand over the queued bytes in at most two contiguous runs of the ring,
    // each cut short before a "+" that the escape guard holds back.
    while (!tx.empty()) {
        uint16_t t = tx.tail;
        uint16_t hd = tx.head;
        uint16_t first = ring_next(t);
        int run = (hd >= first) ? hd - first + 1 : kRingSize - first;
        // A run lies inside the ring's buffer and holds only queued bytes.
        FG_ASSERT(run >= 1 && first + run <= kRingSize && run <= tx.count());
        const int pending = line->pending_output();
        int allowed = guarded_count(first, run, now, pending);
        if (allowed == 0) break;  // the next byte is held
        int n = line->write(&tx.buf[first], allowed);
        if (n < 0) {
            // Nobody is listening any more: what was queued is gone with the line.
            line_gone = true;
            tx_clear();
            break;
        }
        if (n == 0) break;
        note_sent(first, n, now, pending);
        tx.tail = static_cast<uint16_t>((t + n) % kRingSize);
        if (n < run) break;
    }
    if (tx.empty()) {
        guard.hold_until = kNever;
        return true;
    }
    return was_full && !tx.full();
}

size_t SerialPort::write_direct(const uint8_t* bytes, size_t n) {
    if (!attached || !line || !tx.empty() || n == 0) return 0;
    const int64_t now = host->os.now_ms();
    const int pending = line->pending_output();
    // The escape guard over the bytes as they would leave, as guarded_count
    // does for the ring: the run stops before a "+" that must be held.
    EscapeGuard g = guard;
    const size_t allowed = g.scan(bytes, n, now, pending, speed);
    if (allowed == 0) return 0;
    const int w = line->write(bytes, static_cast<int>(allowed));
    if (w < 0) {
        line_gone = true;
        return n;
    }
    (void)guard.scan(bytes, static_cast<size_t>(w), now, pending, speed);
    return static_cast<size_t>(w);
}

int64_t SerialPort::leaves_at(int64_t now, int queued_before) const {
    return escape_leaves_at(now, queued_before, speed);
}

int SerialPort::guarded_count(uint16_t first, int run, int64_t now, int pending) {
    guard.hold_until = kNever;
    if (own_escape.none()) {
        // The run is contiguous in the ring: scanned as the bytes of a block are.
        EscapeGuard g = guard;
        const auto allowed = static_cast<int>(g.scan(
            &tx.buf[static_cast<size_t>(first)], static_cast<size_t>(run), now, pending, speed));
        if (allowed < run) guard.hold_until = g.second_left_ms + kEscapeHoldMs;
        return allowed;
    }
    EscapeGuard g = guard;
    for (int i = 0; i < run; ++i) {
        const int slot = (first + i) % kRingSize;
        const uint8_t b = tx.buf[static_cast<size_t>(slot)];
        const bool own = own_escape[static_cast<size_t>(slot)];
        if (!own && !g.admits(b, now)) {
            guard.hold_until = g.second_left_ms + kEscapeHoldMs;
            return i;
        }
        g.note(b, now, b == kEscapeChar ? leaves_at(now, pending + i) : 0, own);
    }
    return run;
}

void SerialPort::note_sent(uint16_t first, int n, int64_t now, int pending) {
    if (own_escape.none()) {
        (void)guard.scan(&tx.buf[static_cast<size_t>(first)], static_cast<size_t>(n), now, pending,
                         speed);
        return;
    }
    for (int i = 0; i < n; ++i) {
        const auto slot = static_cast<size_t>((first + i) % kRingSize);
        const uint8_t b = tx.buf[slot];
        guard.note(b, now, b == kEscapeChar ? leaves_at(now, pending + i) : 0, own_escape[slot]);
        own_escape[slot] = false;
    }
}

void SerialPort::tx_clear() {
    tx.tail = tx.head;
    own_escape.reset();
    guard.hold_until = kNever;
}

bool SerialPort::service(int64_t now_ms) {
    if (!line || !attached) return false;
    bool was_gone = line_gone;
    line->service(now_ms);
    bool input = pump_rx();
    if (pump_tx()) input = true;
    bool dcd = !line_gone && line->dcd();
    if (dcd != last_dcd) input = true;  // carrier came or went
    last_dcd = dcd;
    if (line_gone && !was_gone) input = true;
    return input;
}

// ---- operations ----

SerialPort* host_line(const Host& h) { return h.port.get(); }

SerialPort* caller_line(const Host& h) { return h.session.local ? nullptr : host_line(h); }

PortHandle com_open(Host& h, int number) {
    if (number < 1 || number > kComPorts || !h.os.open_line) return nullptr;
    std::unique_ptr<Line> line = h.os.open_line(number);
    if (!line) return nullptr;
    PortHandle p(new SerialPort);  // straight into its owner
    p->host = &h;
    p->number = number;
    p->line = std::move(line);
    p->last_dcd = p->line->dcd();
    attach(h, *p);
    return p;
}

void com_set_line(Host& h, SerialPort& p, long speed, char parity, int data_bits, int stop_bits) {
    if (speed > 0) p.speed = speed;
    p.framing = make_framing(parity, data_bits, stop_bits);
    if (p.speed > 0) p.line->set_speed(p.speed, p.framing);
    // In ISDN mode DTR stays low until com_answer_dtr raises it, and up while
    // the call it answered lasts (the line programmed again after the remote
    // shell), since the terminal adapter hangs up when it drops. Programming
    // the line keeps the transmit ring: the pump goes on sending what is queued.
    com_set_dtr(p, !h.cfg.isdn || (h.call.active && p.dtr));
}

void com_set_dtr(SerialPort& p, bool on) {
    p.dtr = on;
    p.line->set_dtr(on);
    p.line->set_rts(true);
}

void com_flush_rx(SerialPort& p) {
    while (p.rx.pop() >= 0) {
    }
    p.held.clear();
}

int com_queue(uint8_t byte, SerialPort& p) { return p.tx.push(byte) ? 0 : kComTxFull; }

void com_start_tx(SerialPort& p) {
    if (p.attached && !p.tx.empty()) p.pump_tx();
}

size_t com_put_block(SerialPort& p, const uint8_t* bytes, size_t n) {
    size_t done = p.write_direct(bytes, n);
    while (done < n && p.tx.push(bytes[done])) ++done;
    com_start_tx(p);
    return done;
}

int com_put(uint8_t byte, SerialPort& p) {
    bool was_empty = p.tx.empty();
    if (com_queue(byte, p) != 0) return kComTxFull;
    // An empty ring means the pump is idle: hand the byte to the Line now,
    // not at the next wait.
    if (was_empty) com_start_tx(p);
    return 0;
}

int com_put_escape(SerialPort& p) {
    bool was_empty = p.tx.empty();
    // The slot is marked before the byte is published, so the pump never
    // sees the byte unmarked.
    const auto slot = static_cast<size_t>(ring_next(p.tx.head));
    p.own_escape.set(slot);
    if (!p.tx.push(kEscapeChar)) {
        p.own_escape.reset(slot);
        return kComTxFull;
    }
    if (was_empty) com_start_tx(p);
    return 0;
}

int com_get(SerialPort& p) { return p.rx.pop(); }

int com_get_block(SerialPort& p, uint8_t* out, int max) { return p.rx.pop_span(out, max); }

void com_tx_drain(Host& h, SerialPort& p) {
    if (!p.attached) return;
    int64_t last_progress = h.os.now_ms();
    int last_count = p.tx.count();
    int last_pending = p.line->pending_output();
    // First the ring, then the device's own queue, so that a hang-up that
    // follows does not cut off the end of the text.
    while (!p.tx.empty() || (!p.line_gone && p.line->pending_output() > 0)) {
        if (scope_over(h, Scope::Call) != CallOver::None) return;  // nobody to wait for
        int64_t now = h.os.now_ms();
        int count = p.tx.count();
        int pending = p.line->pending_output();
        if (count < last_count || pending < last_pending) last_progress = now;
        last_count = count;
        last_pending = pending;
        if (now - last_progress > kDrainStallMs) {
            p.tx_clear();  // a line that takes nothing any more: give the bytes up
            return;
        }
        int64_t pass = kDrainPassMs;
        if (p.tx.empty() && p.speed > 0) {
            // Time for the device queue to leave at 10 bits a byte, at least 10 ms.
            pass = std::clamp<int64_t>(pending * 10000 / p.speed, 10, kDrainPassMs);
        }
        h.os.wait(now + pass);
    }
}

int com_carrier(SerialPort& p) { return (!p.line_gone && p.line->dcd()) ? 1 : 0; }

int com_ring(SerialPort& p) { return (!p.line_gone && p.line->ri()) ? 1 : 0; }

int com_answer_dtr(Host& h, SerialPort& p) {
    com_set_dtr(p, true);
    const Deadline end = deadline_in(h, kAnswerDtrMs);
    for (;;) {
        if (com_carrier(p)) return 1;
        if (passed(h, end) || scope_over(h, Scope::Idle) != CallOver::None) return 0;
        h.os.wait(end.or_before(h.os.now_ms() + kCarrierLookMs));
    }
}

void com_suspend(Host& h, SerialPort& p) {
    com_tx_drain(h, p);
    detach(h, p);
    p.rx.reset();
    p.held.clear();
    p.tx.reset();
    p.own_escape.reset();
    p.guard = {};
}

void com_resume(Host& h, SerialPort& p) {
    p.rx.reset();
    p.held.clear();
    p.tx.reset();
    p.own_escape.reset();
    p.guard = {};
    attach(h, p);
    p.last_dcd = com_carrier(p);
}

void PortClose::operator()(SerialPort* p) const {
    if (p->host != nullptr) detach(*p->host, *p);
    p->line->set_dtr(false);
    p->line->set_rts(false);
    std::default_delete<SerialPort>()(p);  // the line closes with it
}

}  // namespace fg

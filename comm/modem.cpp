// Modem I/O on the open port. Every wait here sleeps in the host's one wait
// (timer_pause or a pass of os.wait), never in a loop of its own.
#include "comm/modem.h"

#include <array>
#include <cstdio>
#include <cstring>

#include "comm/timer.h"
#include "comm/uart.h"

namespace fg {

namespace {

constexpr int kBreakAfter = 82;        // a column beyond this gets CR LF inserted
constexpr long kPaceMs = 50;           // pause after each paced character
constexpr long kDrainSilenceMs = 1000; // drain_input: this long without a byte ends it
constexpr long kLineEndWaitMs = 100;   // read_modem_line: after a line end
constexpr int kResponseMax = 127;      // characters kept of a modem response
constexpr long kGuardBeforeMs = 1000;  // escape: silence before "+++"
constexpr long kGuardAfterMs = 2000;   // escape: silence after it
constexpr int kEscapeCount = 3;
constexpr long kDtrDropMs = 2000;      // DTR low this long hangs up; as long to settle after
constexpr long kHangupSettleMs = 1000; // after the hang-up command: time for the answer
constexpr long kPutRetryMs = 1000;     // put_byte_wait: longest sleep while the ring is full
constexpr long kSendWaitMs = 1000;     // callers' wait for a full ring

struct ConnectSpeed {
    const char* text;
    long speed;
};
// First match wins, so longer texts come before their prefixes.
constexpr std::array<ConnectSpeed, 8> kConnectTable = {{
    {"CONNECT 38400", 38400},
    {"CONNECT 19200", 19200},
    {"CONNECT 14400", 14400},
    {"CONNECT 9600", 9600},
    {"CONNECT 7200", 7200},
    {"CONNECT 4800", 4800},
    {"CONNECT 2400", 2400},
    {"CONNECT 1200", 1200},
}};
constexpr long kBareConnectSpeed = 300;

// Queues ch, retrying while the ring is full: each wait lasts up to ms and a
// new one starts when it runs out, so the byte is never dropped. The text is
// handed to the line in runs (com_start_tx), not byte by byte.
void put_retrying(Host& h, SerialPort& p, uint8_t ch, long ms) {
    while (com_queue(ch, p) == kComTxFull) {
        com_start_tx(p);
        ms_timer(h, kTimerStart, ms);
        while (!ms_timer(h, kTimerTest, 0)) {
            if (com_queue(ch, p) == 0) return;
            timer_pause(h);
        }
    }
}

// Queues ch with one wait of up to ms for room; dropped when none came.
void put_once(Host& h, SerialPort& p, uint8_t ch, long ms) {
    if (com_queue(ch, p) == 0) return;
    com_start_tx(p);
    ms_timer(h, kTimerStart, ms);
    while (!ms_timer(h, kTimerTest, 0)) {
        if (com_queue(ch, p) == 0) return;
        timer_pause(h);
    }
}

// Sleeps until the timer deadline has passed.
void wait_timer(Host& h, long ms) {
    ms_timer(h, kTimerStart, ms);
    while (!ms_timer(h, kTimerTest, 0)) timer_pause(h);
}

void debug_line(Host& h, const char* text) {
    if (h.cfg.debug) h.os.console.out(text);
}

// One pass of the hang-up command: escape, the command, and the modem's
// answer read into the response buffer.
void hang_up_pass(Host& h) {
    modem_escape(h);
    send_string_paced(h, h.cfg.hangup.c_str(), kSendWaitMs);
    read_modem_line(h, kHangupSettleMs);
}

}  // namespace

int put_byte_wait(Host& h, uint8_t byte) {
    if (!h.port) return 0;
    while (com_put(byte, *h.port) == kComTxFull) h.os.wait(h.os.now_ms() + kPutRetryMs);
    return 0;
}

int get_byte_timeout(Host& h, long ms) {
    ms_timer(h, kTimerStart, ms);
    for (;;) {
        if (h.port) {
            int ch = com_get(*h.port);
            if (ch != kComEmpty) return ch;
        }
        if (ms_timer(h, kTimerTest, 0)) return kNoByte;
        timer_pause(h);
    }
}

void drain_input(Host& h) {
    while (get_byte_timeout(h, kDrainSilenceMs) != kNoByte) {
    }
}

void send_string(Host& h, const char* text, long ms) {
    if (!h.port || !text) return;
    SerialPort& p = *h.port;
    int column = 0;
    for (const char* c = text; *c; ++c) {
        uint8_t ch = static_cast<uint8_t>(*c);
        put_retrying(h, p, ch, ms);
        column = (ch == '\r' || ch == '\n') ? 0 : column + 1;
        if (column > kBreakAfter) {
            put_once(h, p, '\r', ms);
            put_once(h, p, '\n', ms);
            column = 0;
        }
    }
    com_start_tx(p);
}

void send_string_paced(Host& h, const char* text, long ms) {
    (void)ms;  // the pace is fixed
    if (!text) return;
    for (const char* c = text; *c; ++c) {
        put_byte_wait(h, static_cast<uint8_t>(*c));
        delay_ms(h, kPaceMs);
    }
}

void read_modem_line(Host& h, long ms) {
    char* buf = h.buf.response.data();
    buf[0] = 0;
    int i = 0;
    long wait = ms;
    for (;;) {
        int ch = get_byte_timeout(h, wait);
        if (ch == kNoByte) {
            buf[i] = 0;
            return;
        }
        if (ch == '\r' || ch == '\n') {
            buf[i] = 0;
            wait = kLineEndWaitMs;
            continue;
        }
        buf[i++] = static_cast<char>(ch);
        if (i >= kResponseMax) {
            buf[kResponseMax] = 0;
            return;
        }
    }
}

void set_connect_baud(Host& h) {
    const char* resp = h.buf.response.data();
    if (!h.cfg.speed_locked) {
        long found = 0;
        for (const ConnectSpeed& c : kConnectTable) {
            if (std::strstr(resp, c.text)) {
                found = c.speed;
                break;
            }
        }
        if (found == 0 && std::strcmp(resp, "CONNECT") == 0) found = kBareConnectSpeed;
        if (found != 0) {
            if (found != h.cfg.baud && h.port) com_set_line(h, *h.port, found, 'N', 8, 1);
            h.session.connect_speed = found;
        }
    }
    if (h.cfg.debug) {
        char line[kResponseSize + 64];
        std::snprintf(line, sizeof line, "Modem Connect Response :%s\n", resp);
        debug_line(h, line);
        if (h.cfg.speed_locked) {
            std::snprintf(line, sizeof line, "Baud rate locked at %ld\n", h.cfg.baud);
            debug_line(h, line);
        }
    }
}

void modem_escape(Host& h) {
    wait_timer(h, kGuardBeforeMs);
    for (int accepted = 0; accepted < kEscapeCount;) {
        if (!h.port || com_put('+', *h.port) == 0) ++accepted;  // a refusal is not counted
        delay_ms(h, kPaceMs);
    }
    wait_timer(h, kGuardAfterMs);
}

// Without a hang-up command: DTR low for 2 s, then back up (in ISDN mode it
// stays low until the next answer). With one: escape, the command, and the
// modem's answer; a second pass follows only when no answer came at all.
void hang_up(Host& h) {
    if (!h.port) return;
    SerialPort& p = *h.port;
    if (!h.cfg.hangup_given || h.cfg.hangup.empty()) {
        com_set_mcr(p, kMcrRtsOut2);
        delay_ms(h, kDtrDropMs);
        com_set_mcr(p, h.cfg.isdn ? kMcrRtsOut2 : kMcrDtrRtsOut2);
        delay_ms(h, kDtrDropMs);
        return;
    }
    hang_up_pass(h);
    if (h.buf.response[0] == 0) hang_up_pass(h);
}

}  // namespace fg

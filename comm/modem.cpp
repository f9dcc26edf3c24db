// Modem I/O on the open port. Every wait here sleeps in the host's one wait
// (a pass of os.wait on a deadline of its own), never in a loop of its own,
// and asks its scope once a pass what ends it.
#include "comm/modem.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "comm/call.h"
#include "comm/timer.h"
#include "comm/uart.h"

namespace fg {

namespace {

constexpr int kBreakAfter = 82;         // a column beyond this gets CR LF inserted
constexpr long kPaceMs = 50;            // pause after each paced character
constexpr long kDrainSilenceMs = 1000;  // drain_input: this long without a byte ends it
// drain_input: a line that keeps sending is drained no longer than this; what
// is still coming is discarded, so a caller cannot hold the host at a prompt.
constexpr long kDrainLimitMs = 5000;
constexpr long kLineEndWaitMs = 100;    // read_modem_line: after a line end
constexpr int kResponseMax = 127;       // characters kept of a modem response
constexpr long kResponseTailMs = 5000;  // a whole response at 300 bit/s takes 4.3 s
constexpr long kGuardBeforeMs = 1000;   // escape: silence before "+++"
constexpr long kGuardAfterMs = 2000;    // escape: silence after it
constexpr int kEscapeCount = 3;
constexpr long kDtrDropMs = 2000;       // DTR low this long hangs up; as long to settle after
constexpr long kHangupSettleMs = 1000;  // after the hang-up command: time for the answer
constexpr long kPutRetryMs = 1000;      // put_byte_wait: longest sleep while the ring is full
constexpr long kSendWaitMs = 1000;      // callers' wait for a full ring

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
// handed to the line in runs (com_start_tx), not byte by byte. A scope that
// ends meanwhile ends the wait (the byte is not sent) with its reason; None
// when the byte was queued.
CallOver put_retrying(Host& h, SerialPort& p, uint8_t ch, long ms, Scope s) {
    while (com_queue(ch, p) == kComTxFull) {
        if (const CallOver why = scope_over(h, s); why != CallOver::None) return why;
        com_start_tx(p);
        const Deadline room = deadline_in(h, ms);
        while (!passed(h, room)) {
            if (com_queue(ch, p) == 0) return CallOver::None;
            if (const CallOver why = scope_over(h, s); why != CallOver::None) return why;
            h.os.wait(room);
        }
    }
    return CallOver::None;
}

// Queues ch with one wait of up to ms for room; dropped when none came.
void put_once(Host& h, SerialPort& p, uint8_t ch, long ms) {
    if (com_queue(ch, p) == 0) return;
    com_start_tx(p);
    const Deadline room = deadline_in(h, ms);
    while (!passed(h, room)) {
        if (com_queue(ch, p) == 0) return;
        h.os.wait(room);
    }
}

void debug_line(Host& h, const char* text) {
    if (h.cfg.debug) h.os.console.out(text);
}

// One pass of the hang-up command: escape, the command, and the modem's answer.
std::string hang_up_pass(Host& h) {
    modem_escape(h);
    (void)send_string_paced(h, h.cfg.hangup.c_str(), kSendWaitMs, Scope::Modem);  // never cut
    return read_modem_line(h, kHangupSettleMs, Scope::Modem).text;
}

}  // namespace

CallOver put_byte_wait(Host& h, uint8_t byte) {
    SerialPort* p = host_line(h);
    if (!p) return CallOver::None;
    while (com_put(byte, *p) == kComTxFull) {
        if (const CallOver why = scope_over(h, Scope::Call); why != CallOver::None) return why;
        h.os.wait(h.os.now_ms() + kPutRetryMs);
    }
    return CallOver::None;
}

ByteIn take_byte(Host& h, Scope s) {
    if (s == Scope::Call) {
        if (const CallOver why = scope_over(h, s); why != CallOver::None) return {kNoByte, why};
    }
    if (SerialPort* p = host_line(h)) {
        const int ch = com_get(*p);
        if (ch != kComEmpty) return {ch, CallOver::None};
    }
    return {kNoByte, scope_over(h, s)};
}

ByteIn get_byte_timeout(Host& h, long ms, Scope s) {
    const Deadline end = deadline_in(h, ms);
    // A caller read looks at the call first: the modem's own report of a lost
    // carrier, which comes with the loss, is not the caller's typing.
    const bool over_first = s == Scope::Call;
    for (;;) {
        if (over_first) {
            if (const CallOver why = scope_over(h, s); why != CallOver::None) return {kNoByte, why};
        }
        if (SerialPort* p = host_line(h)) {
            const int ch = com_get(*p);
            if (ch != kComEmpty) return {ch, CallOver::None};
        }
        if (passed(h, end)) return {kNoByte, scope_over(h, s)};
        if (!over_first) {
            if (const CallOver why = scope_over(h, s); why != CallOver::None) return {kNoByte, why};
        }
        h.os.wait(end);
    }
}

void drain_input(Host& h) {
    const int64_t limit = h.os.now_ms() + kDrainLimitMs;
    for (;;) {
        const int64_t left = limit - h.os.now_ms();
        if (left <= 0) break;
        const ByteIn in = get_byte_timeout(h, std::min<long>(kDrainSilenceMs, left), Scope::Call);
        if (in.over != CallOver::None) return;  // the call is over: nobody to listen to
        if (in.byte == kNoByte) {
            if (h.os.now_ms() < limit) return;  // quiet
            break;
        }
    }
    if (SerialPort* p = host_line(h)) com_flush_rx(*p);
}

CallOver send_string(Host& h, const char* text, long ms, Scope s) {
    SerialPort* const line = host_line(h);
    if (!line || !text) return CallOver::None;
    // Once the scope has ended nothing more reaches the line.
    CallOver why = scope_over(h, s);
    if (why != CallOver::None) return why;
    SerialPort& p = *line;
    int column = 0;
    for (const char* c = text; *c; ++c) {
        uint8_t ch = static_cast<uint8_t>(*c);
        why = put_retrying(h, p, ch, ms, s);
        if (why != CallOver::None) break;
        column = (ch == '\r' || ch == '\n') ? 0 : column + 1;
        if (column > kBreakAfter) {
            put_once(h, p, '\r', ms);
            put_once(h, p, '\n', ms);
            column = 0;
        }
    }
    com_start_tx(p);
    return why;
}

CallOver send_string_paced(Host& h, const char* text, long ms, Scope s) {
    (void)ms;  // the pace is fixed
    SerialPort* const p = host_line(h);
    if (!text || !p) return CallOver::None;
    if (const CallOver why = scope_over(h, s); why != CallOver::None) return why;
    for (const char* c = text; *c; ++c) {
        while (com_put(static_cast<uint8_t>(*c), *p) == kComTxFull) {
            if (const CallOver why = scope_over(h, s); why != CallOver::None) return why;
            h.os.wait(h.os.now_ms() + kPutRetryMs);
        }
        if (const CallOver why = delay_ms(h, kPaceMs, s);
            why != CallOver::None && s != Scope::Modem)
            return why;
    }
    return CallOver::None;
}

ModemLine read_modem_line(Host& h, long ms, Scope s) {
    // Line ends only end a line: the text after them joins the response, and
    // a NUL byte hides what follows it, as in a C string.
    // A line that keeps sending without a line end (a caller still connected
    // after the call, typing one key a second) cannot hold the read beyond ms
    // and the time a whole response takes at the slowest speed.
    ModemLine line;
    bool hidden = false;
    int stored = 0;
    long wait = ms;
    const int64_t limit = h.os.now_ms() + ms + kResponseTailMs;
    for (;;) {
        const int64_t left = limit - h.os.now_ms();
        if (left <= 0) return line;
        const ByteIn in = get_byte_timeout(h, std::min<long>(wait, left), s);
        line.over = in.over;
        if (in.byte == kNoByte) return line;
        const int ch = in.byte;
        if (ch == '\r' || ch == '\n') {
            wait = kLineEndWaitMs;
            continue;
        }
        if (ch == 0) hidden = true;
        if (!hidden) line.text += static_cast<char>(ch);
        if (++stored >= kResponseMax) return line;
    }
}

void set_connect_baud(Host& h, const std::string& response) {
    const char* resp = response.c_str();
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
            SerialPort* const p = host_line(h);
            if (found != h.cfg.baud && p) com_set_line(h, *p, found, 'N', 8, 1);
            h.session.connect_speed = found;
        }
    }
    if (h.cfg.debug) {
        char line[kResponseMax + 64];
        std::snprintf(line, sizeof line, "Modem Connect Response :%s\n", resp);
        debug_line(h, line);
        if (h.cfg.speed_locked) {
            std::snprintf(line, sizeof line, "Baud rate locked at %ld\n", h.cfg.baud);
            debug_line(h, line);
        }
    }
}

// The only sender of the escape sequence: its "+" characters are queued as
// the host's own, which the port's escape guard lets pass.
void modem_escape(Host& h) {
    // The guard time of silence counts from the last byte that left, not
    // from now: a text still queued (or a "+" the guard holds) would run into
    // the "+++" and spoil it.
    SerialPort* const p = host_line(h);
    if (p) com_tx_drain(h, *p);
    (void)delay_ms(h, kGuardBeforeMs, Scope::Modem);  // modem control runs its course
    for (int accepted = 0; accepted < kEscapeCount;) {
        if (!p || com_put_escape(*p) == 0) ++accepted;  // a refusal is not counted
        (void)delay_ms(h, kPaceMs, Scope::Modem);
    }
    (void)delay_ms(h, kGuardAfterMs, Scope::Modem);
}

// Without a hang-up command: DTR low for 2 s, then back up (in ISDN mode it
// stays low until the next answer). With one: escape, the command, and the
// modem's answer; a second pass follows only when no answer came at all.
ModemLine hang_up(Host& h) {
    ModemLine done;
    SerialPort* const p = host_line(h);
    if (p && (!h.cfg.hangup_given || h.cfg.hangup.empty())) {
        com_set_dtr(*p, false);
        (void)delay_ms(h, kDtrDropMs, Scope::Modem);  // reported below
        com_set_dtr(*p, !h.cfg.isdn);
        (void)delay_ms(h, kDtrDropMs, Scope::Modem);
    } else if (p) {
        done.text = hang_up_pass(h);
        if (done.text.empty()) done.text = hang_up_pass(h);
    }
    done.over = scope_report(h, Scope::Modem);
    return done;
}

}  // namespace fg

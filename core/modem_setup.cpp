// Modem reset, initialisation and restart: each attempt sends a command,
// lets the modem settle and reads its response; "OK" anywhere in the joined
// response lines is success. Debug mode prints every attempt on the console.
#include "core/modem_setup.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "comm/modem.h"
#include "comm/timer.h"
#include "comm/uart.h"

namespace fg {
namespace {

constexpr int kAttempts = 3;            // per group of attempts
constexpr long kCharTimeoutMs = 1000;   // wait for room in the transmit ring
constexpr long kSettleMs = 1000;        // the modem works on the command
constexpr long kSetupReplyMs = 5000;    // a reset or init answer may take a while
constexpr long kRestartReplyMs = 1000;  // "AT" is answered at once
constexpr long kAfterCallMs = 2000;     // "NO CARRIER" and the like after a call

using SendFn = void (*)(Host&, const char*, long);

void debug_line(Host& h, const char* label, const char* number_prefix, int attempt,
                const std::string& response) {
    if (!h.cfg.debug) return;
    char line[256];
    std::snprintf(line, sizeof line, "%s attempt #%s%d\tResponse:%s\n", label, number_prefix,
                  attempt, response.c_str());
    h.os.console.out(line);
}

// Up to three attempts of one command; true at the first "OK". A RING that
// came in the same response (a call waiting while the modem was busy rings
// as soon as it is idle again) is kept for the answer loop.
bool try_command(Host& h, SendFn send, const char* command, long reply_ms, const char* label,
                 const char* number_prefix) {
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
        send(h, command, kCharTimeoutMs);
        delay_ms(h, kSettleMs);
        const std::string response = read_modem_line(h, reply_ms);
        debug_line(h, label, number_prefix, attempt, response);
        if (response.find("OK") == std::string::npos) continue;
        if (response.find("RING") != std::string::npos) h.modem.ring_pending = true;
        return true;
    }
    return false;
}

}  // namespace

int modem_setup(Host& h) {
    const HostConfig& c = h.cfg;
    if (!c.reset.empty() &&
        !try_command(h, send_string, c.reset.c_str(), kSetupReplyMs, "Reset", "")) {
        set_error(h, "Error in modem reset command string\n");
        return kModemFailed;
    }
    if (c.isdn) return kModemOk;
    // A modem that drops characters sent at full speed gets them paced.
    if (try_command(h, send_string, c.init.c_str(), kSetupReplyMs, "Init.", "") ||
        try_command(h, send_string_paced, c.init.c_str(), kSetupReplyMs, "Init.", "S")) {
        return kModemOk;
    }
    set_error(h, "Error in modem init command string\n");
    return kModemFailed;
}

int modem_restart(Host& h) {
    // The modem's report of the call's end (NO CARRIER). A host that stops
    // hangs up at once: the drain after the hang-up takes the report off the
    // line as well.
    if (!h.os.stop_requested()) (void)read_modem_line(h, kAfterCallMs);
    hang_up(h);
    if (h.port != nullptr) com_set_line(h, *h.port, h.cfg.baud, 'N', 8, 1);
    drain_input(h);
    if (h.cfg.isdn) return kModemOk;
    if (try_command(h, send_string, "AT\r", kRestartReplyMs, "Restart", "")) return kModemOk;
    set_error(h, "Modem would not restart\n");
    return kModemFailed;
}

}  // namespace fg

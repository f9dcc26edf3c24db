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

enum class Send { Plain, Paced };

void debug_line(Host& h, const char* label, const char* number_prefix, int attempt,
                const std::string& response) {
    if (!h.cfg.debug) return;
    char line[256];
    std::snprintf(line, sizeof line, "%s attempt #%s%d\tResponse:%s\n", label, number_prefix,
                  attempt, response.c_str());
    h.os.console.out(line);
}

enum class Attempts { Ok, Failed, Stopped };

// Up to three attempts of one command; Ok at the first "OK". An UntilStop
// group ends at once on a stop request (Stopped, after the attempt line of
// what the modem had said so far). A RING that came in the same response as
// the OK (a call waiting while the modem was busy rings as soon as it is
// idle again) is kept for the answer loop.
Attempts try_command(Host& h, Send send, const char* command, long reply_ms, ModemWait how,
                     const char* label, const char* number_prefix) {
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
        if (send == Send::Paced)
            send_string_paced(h, command, kCharTimeoutMs, how);
        else
            send_string(h, command, kCharTimeoutMs, how);
        delay_ms(h, kSettleMs, how);
        const std::string response = read_modem_line(h, reply_ms, how);
        debug_line(h, label, number_prefix, attempt, response);
        if (response.find("OK") != std::string::npos) {
            if (response.find("RING") != std::string::npos) h.modem.ring_pending = true;
            return Attempts::Ok;
        }
        if (timer_cut(h, how)) return Attempts::Stopped;
    }
    return Attempts::Failed;
}

}  // namespace

int modem_setup(Host& h) {
    const HostConfig& c = h.cfg;
    constexpr ModemWait kSetup = ModemWait::UntilStop;  // a stop never waits for the modem
    if (!c.reset.empty()) {
        const Attempts reset =
            try_command(h, Send::Plain, c.reset.c_str(), kSetupReplyMs, kSetup, "Reset", "");
        if (reset == Attempts::Stopped) return kModemStopped;
        if (reset == Attempts::Failed) {
            set_error(h, "Error in modem reset command string\n");
            return kModemFailed;
        }
    }
    if (c.isdn) return kModemOk;
    // A modem that drops characters sent at full speed gets them paced.
    Attempts init = try_command(h, Send::Plain, c.init.c_str(), kSetupReplyMs, kSetup, "Init.", "");
    if (init == Attempts::Failed)
        init = try_command(h, Send::Paced, c.init.c_str(), kSetupReplyMs, kSetup, "Init.", "S");
    if (init == Attempts::Ok) return kModemOk;
    if (init == Attempts::Stopped) return kModemStopped;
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
    if (try_command(h, Send::Plain, "AT\r", kRestartReplyMs, ModemWait::Full, "Restart", "") ==
        Attempts::Ok)
        return kModemOk;
    set_error(h, "Modem would not restart\n");
    return kModemFailed;
}

}  // namespace fg

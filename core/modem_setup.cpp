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

// Up to three attempts of one command; Ok at the first "OK". An Idle group
// ends at once on a stop request (Stopped, after the attempt line of what the
// modem had said so far); a Modem group runs its course. Whatever else came
// in the response with the OK (a RING of a call that rang while the modem was
// busy) goes with it: the answer loop answers that call's next ring.
Attempts try_command(Host& h, Send send, const char* command, long reply_ms, Scope scope,
                     const char* label, const char* number_prefix) {
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
        // What cuts the send or the settling pause short cuts the reply too,
        // which then returns at once with the same reason.
        if (send == Send::Paced)
            (void)send_string_paced(h, command, kCharTimeoutMs, scope);
        else
            (void)send_string(h, command, kCharTimeoutMs, scope);
        (void)delay_ms(h, kSettleMs, scope);
        const ModemLine response = read_modem_line(h, reply_ms, scope);
        debug_line(h, label, number_prefix, attempt, response.text);
        if (response.text.find("OK") != std::string::npos) return Attempts::Ok;
        if (scope != Scope::Modem && scope_over(h, scope) != CallOver::None)
            return Attempts::Stopped;
    }
    return Attempts::Failed;
}

}  // namespace

int modem_setup(Host& h) {
    const HostConfig& c = h.cfg;
    constexpr Scope kSetup = Scope::Idle;  // a stop never waits for the modem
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
    (void)read_modem_line(h, kAfterCallMs, Scope::Idle);
    (void)hang_up(h);  // a stop is the answer loop's to see
    if (SerialPort* p = host_line(h)) com_set_line(h, *p, h.cfg.baud, 'N', 8, 1);
    drain_input(h);
    if (h.cfg.isdn) return kModemOk;
    if (try_command(h, Send::Plain, "AT\r", kRestartReplyMs, Scope::Modem, "Restart", "") ==
        Attempts::Ok)
        return kModemOk;
    set_error(h, "Modem would not restart\n");
    return kModemFailed;
}

}  // namespace fg

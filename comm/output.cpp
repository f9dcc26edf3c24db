// Caller output: the text goes to the local console and, unless the SysOp is
// logged on locally, to the caller.
#include "comm/output.h"

#include <cstdarg>
#include <cstdio>

#include "comm/call.h"
#include "comm/modem.h"
#include "comm/uart.h"

namespace fg {

namespace {
constexpr long kSendWaitMs = 1000;  // longest wait for room in the transmit ring per try
constexpr int kFormatMax = 1024;    // put_bothf: formatted text plus its NUL
constexpr uint8_t kBell = 7;
// True when caller output goes to the port: a remote call that is not over.
bool to_caller(Host& h) {
    if (h.session.local) return false;
    return scope_over(h, Scope::Call) == CallOver::None;
}

}  // namespace

void put_both(Host& h, const char* text) {
    if (!text) return;
    h.os.console.mirror(text);
    put_caller(h, text);
}

void put_caller(Host& h, const char* text) {
    // A call that ends meanwhile ends the text; the next caller wait reports it.
    if (text && to_caller(h)) (void)send_string(h, text, kSendWaitMs, Scope::Call);
}

void put_bothf(Host& h, const char* fmt, ...) {
    char text[kFormatMax];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    put_both(h, text);
}

void put_newlines(Host& h, int count, int bell) {
    for (int i = 0; i < count; ++i) {
        h.os.console.mirror("\n");
        if (to_caller(h)) (void)send_string(h, "\r\n", kSendWaitMs, Scope::Call);
    }
    if (bell == 1) {
        h.os.console.mirror("\a");
        // One attempt: a bell that finds the ring full is not worth a wait.
        if (to_caller(h)) {
            if (SerialPort* p = host_line(h)) (void)com_put(kBell, *p);
        }
    }
}

}  // namespace fg

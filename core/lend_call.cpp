// The caller's line lent to a child program.
#include "core/lend_call.h"

#include "comm/call.h"
#include "comm/timer.h"
#include "comm/uart.h"

namespace fg {

// Yields 0 when the call reported no speed and the host has no line.
long lend_call_speed(const Host& h) {
    if (h.session.connect_speed > 0) return h.session.connect_speed;
    const SerialPort* p = host_line(h);
    return p != nullptr ? p->speed : 0;
}

LendResult lend_call_run(Host& h, SerialPort& port, const std::string& script,
                         std::vector<std::string> args, const std::string& cwd,
                         std::function<bool()> room_left, std::optional<int64_t> file_size_limit) {
    // The call is over already: no child is started.
    if (const CallOver why = scope_over(h, Scope::Call); why != CallOver::None) {
        LendResult r;
        r.end = why == CallOver::Carrier ? LendEnd::kCarrierLost : LendEnd::kStopped;
        return r;
    }
    LendSpec spec;
    spec.script = script;
    spec.args = std::move(args);
    spec.cwd = cwd;
    spec.speed_bps = lend_call_speed(h);
    spec.stop_requested = [&h] { return h.os.stop_requested(); };
    spec.room_left = std::move(room_left);
    spec.file_size_limit = file_size_limit;
    com_suspend(h, port);
    const LendResult r = lend_line_run(h.os.clock, *port.line, spec);
    com_resume(h, port);
    if (r.end == LendEnd::kCarrierLost) {
        call_end(h, CallOver::Carrier);
    } else if (r.end == LendEnd::kStopped) {
        call_end(h, CallOver::Stop);
    }
    return r;
}

}  // namespace fg

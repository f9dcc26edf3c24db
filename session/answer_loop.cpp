// The answer loop: between sessions the host polls the modem once a second
// and the keyboard once a pass. "RING" is answered with ATA (or through the
// ringback wait), an ISDN call by raising DTR; Enter starts a local logon, Esc
// stops the host and F1 switches chat availability. A stop request (SIGTERM)
// stops it as Esc does; during a call the session ends it first.
#include "session/answer_loop.h"

#include <cstring>
#include <string>

#include "comm/modem.h"
#include "comm/output.h"
#include "comm/timer.h"
#include "comm/uart.h"
#include "console/window.h"
#include "core/modem_setup.h"
#include "events/event_check.h"
#include "platform/keys.h"
#include "services/waiting_screen.h"
#include "session/session.h"

namespace fg {
namespace {

constexpr long kModemPollMs = 1000;
constexpr long kConnectWaitMs = 10000;
constexpr int kConnectTries = 6;  // 60 s: longer than any modem takes to report the answer
constexpr long kDotPauseMs = 500;
constexpr int kWelcomeDots = 10;

void redraw_waiting(Host& h) {
    cursor_mode(video(h), 0);
    clear_screen(video(h));
    show_waiting_screen(h);
    h.os.console.present();
}

// After "CONNECT": the port at the caller's speed, and the dots and bell of a new call.
// False when the modem said nothing at all after the answer: it is gone or
// stuck, and no call came up.
bool greet_call(Host& h) {
    clear_screen(video(h));
    ModemLine response;
    for (int tries = 0;; ++tries) {
        response = read_modem_line(h, kConnectWaitMs, Scope::Idle);
        // A stop before the modem reported: hang up and test it as after a call.
        if (response.over != CallOver::None) return false;
        if (!response.text.empty()) break;
        if (tries + 1 == kConnectTries) return false;
    }
    set_connect_baud(h, response.text);
    h.session.local = false;
    // Each dot is followed by the host's half-second wait, tick rounding and all.
    for (int i = 0; i < kWelcomeDots && !h.os.stop_requested(); ++i) {
        put_both(h, ".");
        (void)delay_ms(h, kDotPauseMs, Scope::Idle);  // a stop is seen above
    }
    put_newlines(h, 2, 1);
    return true;
}

bool answer_isdn(Host& h) {
    SerialPort* const p = h.cfg.isdn ? host_line(h) : nullptr;
    if (p == nullptr) return false;
    if (!com_ring(*p) || !com_answer_dtr(h, *p)) return false;
    h.session.local = false;
    note_activity_time(h);
    return true;
}

bool answer_modem(Host& h, const std::string& response) {
    if (response.find("RING") == std::string::npos) return false;
    note_activity_time(h);
    bool answered = true;
    if (h.cfg.ringback) {
        answered = await_ringback(h) == 1;
        if (!answered) {
            if (!h.os.stop_requested()) drain_input(h);
            redraw_waiting(h);
            if (event_configured(h) && event_check(h, true).stop) h.run.exit = true;
        }
    } else {
        (void)send_string(h, "ATA\r", kModemPollMs, Scope::Modem);  // the answer, whole
    }
    if (answered && !greet_call(h)) {
        // A modem reports CONNECT or a failure well within a minute of ATA;
        // silence means it is gone: hang up and test it as after a call.
        if (modem_restart(h) != 0) h.run.exit = true;
        redraw_waiting(h);
        answered = false;
    }
    return answered;
}

void toggle_chat(Host& h) {
    h.console.chat_available = !h.console.chat_available;
    show_chat_mode(h);
    h.os.console.present();
}

// The waiting keyboard; true when the SysOp starts a local logon.
bool read_keyboard(Host& h) {
    Console& con = h.os.console;
    const std::optional<Key> key = con.take_key();
    if (!key) return false;
    if (key->is(kKeyEsc)) {
        h.run.exit = true;
    } else if (key->is(kKeyEnter)) {
        note_activity_time(h);
        clear_screen(video(h));
        h.session.local = true;
        cursor_mode(video(h), 1);
        h.session.user.reset();
        return true;
    } else if (key->f1()) {
        toggle_chat(h);
    }
    return false;
}

void after_session(Host& h) {
    if (!h.os.stop_requested()) drain_input(h);  // the modem restart drained it already
    redraw_waiting(h);
    if (event_configured(h) && event_check(h, true).stop) h.run.exit = true;
}

// The call events that are due, and the event time; true when the host must stop.
bool events_due(Host& h) {
    if (!event_configured(h)) return false;
    const EventsChecked did = event_check(h, false);
    if (did.ran > 0) redraw_waiting(h);
    return did.stop;
}

}  // namespace

void answer_loop(Host& h) {
    while (!h.run.exit) {
        h.session.expert = false;
        if (h.os.stop_requested()) {
            h.run.exit = true;
            break;
        }
        if (events_due(h)) {
            h.run.exit = true;
            break;
        }
        const ModemLine response = read_modem_line(h, kModemPollMs, Scope::Idle);
        bool answered = answer_isdn(h);
        if (!answered) answered = answer_modem(h, response.text);
        if (read_keyboard(h)) answered = true;
        if (!answered) continue;
        run_session(h);
        if (h.os.stop_requested()) h.run.exit = true;
        after_session(h);
    }
}

}  // namespace fg

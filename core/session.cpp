// The caller session: from the welcome file to the return to the start-up
// directory. A command line that is not typed within 120 s, or a carrier lost
// under carrier watch, ends in goodbye; a stop request ends the call as a
// lost carrier does.
#include "core/session.h"

#include <cstring>

#include "comm/line_input.h"
#include "comm/output.h"
#include "comm/uart.h"
#include "core/dispatch.h"
#include "core/log.h"
#include "core/modem_setup.h"
#include "files/text_display.h"
#include "mail/mail_read.h"
#include "services/goodbye.h"
#include "services/logon.h"
#include "services/prompts.h"

namespace fg {
namespace {

constexpr long kBulletinPauseMs = 120000;
constexpr int kClearedBytes = 128;  // the part of the response buffer cleared between uses

void clear_command_line(Host& h) { std::memset(h.buf.response.data(), 0, kClearedBytes); }

// The menu input ended without a line: timeout, carrier loss or a stop request.
void menu_input_lost(Host& h, SessionControl& ctl) {
    put_newlines(h, 1, 1);
    ctl.end = true;
    clear_command_line(h);
    if (h.os.stop_requested()) {
        ctl.logoff = kOffAbnormal;
        return;
    }
    if (goodbye(h) == kGoodbyeReturn) {
        ctl.end = false;
        return;
    }
    if (!h.cfg.log_enabled) return;
    ctl.logoff = kOffAsleep;
    if (h.cfg.carrier_watch && !h.session.local && h.port != nullptr) {
        h.session.carrier = com_carrier(*h.port);
        if (h.session.carrier == 0) ctl.logoff = kOffAbnormal;
    }
}

void command_loop(Host& h, SessionControl& ctl) {
    while (!ctl.end) {
        show_menu(h);
        clear_command_line(h);
        if (input_line(h, kCommandLineMax, h.buf.response.data(), kEchoOn, kMenuTimeoutMs) !=
            kInputOk) {
            menu_input_lost(h, ctl);
            continue;
        }
        dispatch_line(h, ctl);
        if (h.os.stop_requested() && !ctl.end) {
            ctl.end = true;
            ctl.logoff = kOffAbnormal;
        }
    }
}

// After logon: the bulletin, the mail notice and the commands.
void serve_caller(Host& h, SessionControl& ctl) {
    if (show_text_file(h, "FERNGATE.BUL", kShowPlain) >= 0) press_enter(h, kBulletinPauseMs);
    mail_notice(h);
    command_loop(h, ctl);
}

void end_session(Host& h, SessionControl& ctl) {
    if (!h.session.local) h.run.exit = modem_restart(h) != 0;
    if (h.cfg.log_enabled && ctl.logoff != -1) log_logoff(h, ctl.logoff);
    // A logon abandoned after its logon line leaves the entry open: close it
    // (no closing line) so that it reaches the log now.
    if (h.log.file.is_open()) log_logoff(h, kOffNoLine);
    ctl.logoff = -1;
    session_return_to_start(h);
}

}  // namespace

void session_return_to_start(Host& h) {
    DosFs& fs = h.os.fs;
    h.cfg.current_dir = h.cfg.start_dir;
    if (!fs.set_drive(h.cfg.start_drive) || !fs.chdir(h.cfg.current_dir)) {
        set_error(h, "Error accessing Start-up directory!");
        h.run.exit = true;
    }
}

void run_session(Host& h) {
    SessionControl ctl;
    h.session.expert = false;
    (void)show_text_file(h, "FERNGATE.WEL", kShowPlain);
    put_newlines(h, 1, 0);
    h.session.user = logon(h);
    clear_command_line(h);
    if (h.session.user == kLogonLocalEmpty) h.run.exit = true;
    if (h.session.user >= 0) serve_caller(h, ctl);
    end_session(h, ctl);
    h.session.user = -1;
}

}  // namespace fg

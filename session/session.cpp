// The caller session: from the welcome file to the return to the start-up
// directory. A command line that is not typed within 120 s, or a carrier lost
// under carrier watch, ends in goodbye; a stop request ends the call at once,
// logged as a lost carrier is.
#include "session/session.h"

#include <cstring>

#include "comm/call.h"
#include "comm/line_input.h"
#include "comm/output.h"
#include "comm/uart.h"
#include "core/boot_dir.h"
#include "core/log.h"
#include "core/modem_setup.h"
#include "core/prompts.h"
#include "core/text_display.h"
#include "mail/mail_read.h"
#include "services/chat.h"
#include "services/logon.h"
#include "services/menus.h"
#include "session/dispatch.h"
#include "session/goodbye.h"

namespace fg {
namespace {

constexpr long kBulletinPauseMs = 120000;

// The menu input ended without a line: timeout, the end of the call or a stop
// request. A time-out (or a lost carrier) still offers the goodbye. The
// reason is the one the caller waits found and kept (Host::call).
void menu_input_lost(Host& h, SessionControl& ctl) {
    put_newlines(h, 1, 1);
    ctl.end = true;
    if (h.call.over == CallOver::Stop) {
        ctl.logoff = kOffAbnormal;
        return;
    }
    if (goodbye(h) == kGoodbyeReturn) {
        ctl.end = false;
        return;
    }
    ctl.logoff = h.call.over == CallOver::Carrier ? kOffAbnormal : kOffAsleep;
}

void command_loop(Host& h, SessionControl& ctl) {
    while (!ctl.end) {
        show_menu(h, dispatch_menu());
        const LineInput line = input_line(h, kCommandLineMax, kEchoOn, kMenuTimeoutMs);
        if (!line.ok()) {
            menu_input_lost(h, ctl);
            continue;
        }
        dispatch_line(h, line.text, ctl);
        if (h.call.over == CallOver::Stop && !ctl.end) {
            ctl.end = true;
            ctl.logoff = kOffAbnormal;
        }
    }
}

// After logon: the bulletin, the mail notice and the commands.
void serve_caller(Host& h, SessionControl& ctl) {
    if (show_text_file(h, "FERNGATE.BUL", kShowPlain) >= 0) (void)press_enter(h, kBulletinPauseMs);
    mail_notice(h);
    command_loop(h, ctl);
}

// The log entry is closed before the modem is restarted, so that the logoff
// time is the caller's and a stop or crash during the restart cannot lose it.
void end_session(Host& h, SessionControl& ctl) {
    if (ctl.logoff) log_logoff(h, *ctl.logoff);
    // A logon abandoned after its logon line leaves the entry open: close it
    // (no closing line) so that it reaches the log now.
    log_logoff(h, kOffNoLine);
    ctl.logoff.reset();
    call_finish(h);
    if (!h.session.local) h.run.exit = modem_restart(h) != 0;
    (void)return_to_start(h);  // a failure is recorded and stops the host
}

}  // namespace

void session_hooks(Host& h) {
    h.hooks.chat = [](Host& host) { (void)sysop_chat(host); };
}

void run_session(Host& h) {
    SessionControl ctl;
    call_begin(h);
    session_hooks(h);
    h.session.expert = false;
    h.session.mail_saved = 0;
    (void)show_text_file(h, "FERNGATE.WEL", kShowPlain);
    put_newlines(h, 1, 0);
    const LogonResult logged = logon(h);
    if (logged.end == LogonEnd::LocalEmpty) h.run.exit = true;
    h.session.user = logged.account;
    if (logged.end == LogonEnd::LoggedOn) serve_caller(h, ctl);
    end_session(h, ctl);
    h.session.user.reset();
}

}  // namespace fg

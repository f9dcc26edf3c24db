// Running a call event: display, dialing, redials, the log entry.
#include "events/call_event.h"

#include <cstdio>

#include "comm/call.h"
#include "comm/modem.h"
#include "comm/timer.h"
#include "console/window.h"
#include "core/boot_dir.h"
#include "core/log.h"
#include "events/remote_script.h"
#include "platform/keys.h"

namespace fg {

namespace {

constexpr long kSendMs = 1000;
constexpr long kDialReadMs = 10000;  // one modem line while dialing
constexpr int kSilentLines = 6;      // a silent minute ends an attempt
constexpr int kRingsMax = 10;        // so do ten rings without an answer
constexpr int kRedialWaitSec = 60;
constexpr int kBlankRow = 11, kBlankCol = 5, kBlankRows = 12, kBlankCols = 70;
constexpr int kTitleRow = 13, kRedialRow = 15;
constexpr int kLeftCol = 1, kRightCol = 80;

void centered(Host& h, int row, const std::string& text) {
    put_centered(video(h), row, kLeftCol, kRightCol, h.win.text_attr, text);
    h.os.console.present();
}

void show_start(Host& h, const std::string& title, const CallEvent& ev) {
    if (h.cfg.call_trace) {
        clear_screen(video(h));
        h.os.console.out(title + "\n");
        h.os.console.out("\tDialing: " + ev.dial + "\n");
        return;
    }
    fill_rect(video(h), kBlankRow, kBlankCol, kBlankRows, kBlankCols, h.win.text_attr, ' ');
    centered(h, kTitleRow, title);
}

// After the CONNECT: the line speed, then the scripted logon as one call, so
// that a lost carrier or a stop request ends every read of it at once.
bool connected(Host& h, const EventRun& run, const std::string& response) {
    set_connect_baud(h, response);
    call_begin(h);
    return script_logon(h, run);
}

enum class Attempt { Connected, Failed, Stopped };

// One dial attempt; Connected when connected and logged on, Stopped when a
// stop request ended the dialing (no call is up). last is the last modem
// line read.
Attempt dial_once(Host& h, const EventRun& run, std::string& last) {
    const std::string dial = h.cfg.events[static_cast<size_t>(run.k)].dial + "\r";
    if (send_string(h, dial.c_str(), kSendMs, Scope::Idle) != CallOver::None)
        return Attempt::Stopped;
    for (int silent = 0, rings = 0;;) {
        const ModemLine line = read_modem_line(h, kDialReadMs, Scope::Idle);
        last = line.text;
        if (line.over != CallOver::None) return Attempt::Stopped;
        if (passed(h, run.end)) return Attempt::Failed;
        switch (dial_classify(last)) {
            case DialLine::Silence:
                if (++silent == kSilentLines) return Attempt::Failed;
                continue;
            case DialLine::Ringing:
                silent = 0;
                if (++rings == kRingsMax) return Attempt::Failed;
                continue;
            case DialLine::Connect:
                return connected(h, run, last) ? Attempt::Connected : Attempt::Failed;
            case DialLine::Failed:
                return Attempt::Failed;
            case DialLine::Other:
                silent = 0;
                continue;
        }
    }
}

enum class Redial { Now, Esc, Stopped };

// The minute between attempts; Esc when the SysOp pressed it, Stopped when
// the host is asked to stop (which ends it at once). It ends early when the
// event's time is up.
Redial redial_wait(Host& h, const EventRun& run, const std::string& last) {
    if (h.cfg.call_trace) {
        h.os.console.out("\n");
        h.os.console.out("Modem response: " + last + "\n");
        h.os.console.out("Waiting for redial...  Press <ESC> to exit Event\n");
    } else {
        centered(h, kRedialRow, "Waiting for redial... Press <ESC> to exit Event");
    }
    drain_input(h);
    Console& con = h.os.console;
    for (int second = 0; second < kRedialWaitSec && !passed(h, run.end); ++second) {
        if (delay_ms(h, 1000, Scope::Idle) != CallOver::None) return Redial::Stopped;
        while (const std::optional<Key> key = con.take_key())
            if (key->is(kKeyEsc)) return Redial::Esc;
    }
    if (!h.cfg.call_trace)
        fill_rect(video(h), kRedialRow, kBlankCol, 1, kBlankCols, h.win.text_attr, ' ');
    return Redial::Now;
}

}  // namespace

DialLine dial_classify(const std::string& line) {
    if (line.empty()) return DialLine::Silence;
    if (line.find("RINGING") != std::string::npos) return DialLine::Ringing;
    if (line.find("CONNECT") != std::string::npos) return DialLine::Connect;
    for (const char* word : {"NO ANSWER", "NO CARRIER", "BUSY"})
        if (line.find(word) != std::string::npos) return DialLine::Failed;
    return DialLine::Other;
}

Dialled dial_remote(Host& h, const EventRun& run) {
    const int redials = h.cfg.events[static_cast<size_t>(run.k)].redials;
    std::string last;
    for (int attempt = 0; attempt <= redials; ++attempt) {
        const Attempt a = dial_once(h, run, last);
        if (a == Attempt::Connected) return {true, CallOver::None};
        call_finish(h);
        // A stop while dialing: no call is up and the host stops at once
        // (closing the port drops DTR, which ends the dialing).
        if (a == Attempt::Stopped) return {false, CallOver::Stop};
        if (hang_up(h).over != CallOver::None) return {false, CallOver::Stop};
        if (attempt == redials || passed(h, run.end)) break;
        const Redial r = redial_wait(h, run, last);
        if (r == Redial::Stopped) return {false, CallOver::Stop};
        if (r == Redial::Esc) return {};
        if (passed(h, run.end)) break;
    }
    log_connect_failure(h);
    return {};
}

CallOver run_call_event(Host& h, int k) {
    char title[40];
    std::snprintf(title, sizeof title, "Executing Call Event #%d", k + 1);
    log_event(h, k);
    DosFs& fs = h.os.fs;
    (void)fs.set_drive(h.cfg.boot_drive);
    (void)fs.chdir(h.cfg.boot_dir);
    h.session.local = false;
    show_start(h, title, h.cfg.events[static_cast<size_t>(k)]);
    const EventRun run = event_run_start(h, k);
    const Dialled dialled = dial_remote(h, run);
    CallOver why = dialled.over;
    if (dialled) {
        (void)run_transfers(h, run);
        why = remote_goodbye(h, run);
    }
    call_finish(h);
    log_logoff(h, kOffEvent);
    while (h.os.console.take_key().has_value()) {
    }
    (void)return_to_start(h);  // when it fails the error is recorded: the host stops
    clear_screen(video(h));
    return why;
}

}  // namespace fg

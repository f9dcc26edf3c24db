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

namespace fg {

namespace {

constexpr long kSendMs = 1000;
constexpr long kDialReadMs = 10000;  // one modem line while dialing
constexpr int kSilentLines = 6;      // a silent minute ends an attempt
constexpr int kRingsMax = 10;        // so do ten rings without an answer
constexpr int kRedialWaitSec = 60;
constexpr int kKeyEsc = 27;
constexpr int kBlankRow = 11, kBlankCol = 5, kBlankRows = 12, kBlankCols = 70;
constexpr int kTitleRow = 13, kRedialRow = 15;
constexpr int kLeftCol = 1, kRightCol = 80;

void centered(Host& h, int row, const std::string& text) {
    put_centered(h, row, kLeftCol, kRightCol, h.win.text_attr, text);
    h.os.console.present();
}

void clear_screen(Host& h) {
    h.os.console.screen().clear();
    h.os.console.present();
}

void show_start(Host& h, const std::string& title, const CallEvent& ev) {
    if (h.cfg.call_trace) {
        clear_screen(h);
        h.os.console.out(title + "\n");
        h.os.console.out("\tDialing: " + ev.dial + "\n");
        return;
    }
    fill_rect(h, kBlankRow, kBlankCol, kBlankRows, kBlankCols, h.win.text_attr, ' ');
    centered(h, kTitleRow, title);
}

// After the CONNECT: the line speed, then the scripted logon as one call, so
// that a lost carrier or a stop request ends every read of it at once.
bool connected(Host& h, int k, const std::string& response) {
    set_connect_baud(h, response);
    call_begin(h);
    return script_logon(h, k);
}

// One dial attempt; true when connected and logged on. last is the last
// modem line read.
bool dial_once(Host& h, int k, std::string& last) {
    send_string(h, (h.cfg.events[static_cast<size_t>(k)].dial + "\r").c_str(), kSendMs);
    for (int silent = 0, rings = 0;;) {
        if (h.os.stop_requested()) return false;
        last = read_modem_line(h, kDialReadMs);
        switch (dial_classify(last)) {
            case DialLine::Silence:
                if (++silent == kSilentLines) return false;
                continue;
            case DialLine::Ringing:
                silent = 0;
                if (++rings == kRingsMax) return false;
                continue;
            case DialLine::Connect:
                return connected(h, k, last);
            case DialLine::Failed:
                return false;
            case DialLine::Other:
                silent = 0;
                continue;
        }
    }
}

// The minute between attempts; false when the SysOp pressed Esc (or the host
// is asked to stop).
bool redial_wait(Host& h, const std::string& last) {
    if (h.cfg.call_trace) {
        h.os.console.out("\n");
        h.os.console.out("Modem response: " + last + "\n");
        h.os.console.out("Waiting for redial...  Press <ESC> to exit Event\n");
    } else {
        centered(h, kRedialRow, "Waiting for redial... Press <ESC> to exit Event");
    }
    drain_input(h);
    Console& con = h.os.console;
    for (int second = 0; second < kRedialWaitSec; ++second) {
        delay_ms(h, 1000);
        if (h.os.stop_requested()) return false;
        while (con.key_available())
            if (con.read_key() == kKeyEsc) return false;
    }
    if (!h.cfg.call_trace) fill_rect(h, kRedialRow, kBlankCol, 1, kBlankCols, h.win.text_attr, ' ');
    return true;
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

bool dial_remote(Host& h, int k) {
    const int redials = h.cfg.events[static_cast<size_t>(k)].redials;
    std::string last;
    for (int attempt = 0; attempt <= redials; ++attempt) {
        if (dial_once(h, k, last)) return true;
        call_finish(h);
        (void)hang_up(h);
        if (h.os.stop_requested()) return false;
        if (attempt < redials && !redial_wait(h, last)) return false;
    }
    if (h.cfg.log_enabled) log_text(h, "\tConnect failure!\n");
    return false;
}

bool run_call_event(Host& h, int k) {
    char title[40];
    std::snprintf(title, sizeof title, "Executing Call Event #%d", k + 1);
    ++h.events.calls_run;
    if (h.cfg.log_enabled) log_event(h, k);
    DosFs& fs = h.os.fs;
    (void)fs.set_drive(h.cfg.boot_drive);
    (void)fs.chdir(h.cfg.boot_dir);
    h.session.local = false;
    show_start(h, title, h.cfg.events[static_cast<size_t>(k)]);
    if (dial_remote(h, k)) {
        (void)run_transfers(h, k);
        remote_goodbye(h);
    }
    call_finish(h);
    if (h.cfg.log_enabled) log_logoff(h, kOffEvent);
    while (h.os.console.key_available()) (void)h.os.console.read_key();
    const bool back = return_to_start(h);
    clear_screen(h);
    return back;
}

}  // namespace fg

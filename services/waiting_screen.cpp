// The waiting page and ringback answering. Rings come from the modem as
// "RING" lines; their times are taken in whole seconds of the host's clock.
#include "services/waiting_screen.h"

#include <cstdint>
#include <cstring>
#include <string>

#include "comm/modem.h"
#include "console/window.h"

namespace fg {
namespace {

constexpr int kLeftCol = 1;
constexpr int kRightCol = 80;
constexpr int kTitleRow = 8;
constexpr int kStatusRow = 11;
constexpr int kRingbackRow = 12;

// The blanked area for the ringback message: rows 11 to 20, columns 5 to 74.
constexpr int kBlankRow = 11;
constexpr int kBlankCol = 5;
constexpr int kBlankRows = 10;
constexpr int kBlankCols = 70;

constexpr long kRingReadMs = 1000;     // one modem line per pass
constexpr long kCharTimeoutMs = 1000;  // wait for room in the transmit ring
// Seconds after the last ring: up to 8 the ringing still belongs to the first
// call; a ring after more than 60 is not a ringback any more.
constexpr int64_t kSameCallSec = 8;
constexpr int64_t kRingbackSec = 60;

void centered(Host& h, int row, const char* text) {
    put_centered(video(h), row, kLeftCol, kRightCol, h.win.text_attr, text);
}

int64_t now_seconds(Host& h) { return h.os.now_ms() / 1000; }

}  // namespace

void show_waiting_screen(Host& h) {
    centered(h, kTitleRow, " Ferngate Plus - V1.00 ");
    centered(h, kStatusRow, "Waiting for Ring");
    centered(h, 16, "Press <RETURN> once for local logon");
    centered(h, 17, "Press <ESC> to exit Ferngate Plus");
    centered(h, kRingbackRow, h.cfg.ringback ? " Ringback Enabled " : " Ringback Not Enabled ");
    show_chat_mode(h);
    centered(h, 20, "Press <F1> to toggle Chat Mode");
}

void show_chat_mode(Host& h) {
    centered(h, kChatModeRow, h.console.chat_available ? kChatModeOn : kChatModeOff);
}

int await_ringback(Host& h) {
    fill_rect(video(h), kBlankRow, kBlankCol, kBlankRows, kBlankCols, h.win.text_attr, ' ');
    centered(h, kStatusRow, "Waiting for Ringback");
    int64_t reference = now_seconds(h);
    for (;;) {
        const ModemLine response = read_modem_line(h, kRingReadMs, Scope::Idle);
        const int64_t now = now_seconds(h);
        const int64_t since = now - reference;
        if (response.text.find("RING") != std::string::npos) {
            if (since <= kSameCallSec) {
                reference = now;
                continue;
            }
            if (since > kRingbackSec) return kRingbackNone;
            (void)send_string(h, "ATA\r", kCharTimeoutMs, Scope::Modem);  // the answer, whole
            return kRingbackAnswered;
        }
        // A stop asked of the host (SIGTERM) ends the wait as a missed ringback.
        if (since > kRingbackSec || response.over != CallOver::None) return kRingbackNone;
    }
}

}  // namespace fg

// The TIME command: the time text of the log lines ("Mon Jan 07 14:05:09
// 1991" and its line feed) after a heading, then the Enter pause.
#include "services/time_show.h"

#include "comm/output.h"
#include "core/prompts.h"
#include "core/time_text.h"

namespace fg {
namespace {
constexpr long kTimePauseMs = 60000;
}  // namespace

void show_time(Host& h) {
    char now[kTimeTextSize] = {};
    time_text_now(h, now);
    put_both(h, "\r\n\r\n\tCurrent system time is : ");
    put_both(h, now);
    put_newlines(h, 1, 0);
    if (!h.session.expert) (void)press_enter(h, kTimePauseMs);
}

}  // namespace fg

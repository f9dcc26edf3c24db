// Goodbye: offers a comment to the SysOp or the return to the menu, then
// shows FERNGATE.BYE and waits until the caller has received all of it.
#include "session/goodbye.h"

#include "comm/line_input.h"
#include "comm/output.h"
#include "comm/uart.h"
#include "core/text_display.h"
#include "mail/editor.h"

namespace fg {
namespace {

constexpr long kGoodbyeTimeoutMs = 60000;

}  // namespace

int goodbye(Host& h) {
    put_newlines(h, 2, 0);
    put_both(h, "    Leave a comment to the SysOp ([Y]/{N}) or [R]eturn to Ferngate?  ");
    const LineInput in = input_line(h, 1, kEchoOn, kGoodbyeTimeoutMs);
    const char answer = in.text.empty() ? '\0' : in.text[0];
    if (in.ok()) {
        if (answer == 'R' || answer == 'r') return kGoodbyeReturn;
        if (answer == 'Y' || answer == 'y') enter_message(h, kEditorComment);
    }
    put_newlines(h, 5, 0);
    (void)show_text_file(h, "FERNGATE.BYE", kShowPlain);
    put_newlines(h, 5, 0);
    if (SerialPort* p = caller_line(h)) com_tx_drain(h, *p);
    return kGoodbyeEnd;
}

}  // namespace fg

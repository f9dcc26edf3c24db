// The operator page and the SysOp chat. The page polls the caller's line and
// the console keyboard between bells, sleeping in the host's one wait; the
// chat runs the wrapping editor in chat mode on two lines that belong to the
// chat alone, so a chat opened from inside the message editor leaves the
// message's lines as they were.
#include "services/chat.h"

#include <cstdio>
#include <string>

#include "comm/modem.h"
#include "comm/output.h"
#include "comm/timer.h"
#include "comm/uart.h"
#include "console/window.h"
#include "core/accounts.h"
#include "core/prompts.h"

namespace fg {
namespace {

constexpr long kSorryPauseMs = 120000;

void page_unavailable(Host& h) {
    put_newlines(h, 1, 0);
    put_both(h, "\tSorry! Operator is unavailable.");
    put_newlines(h, 1, 0);
    if (!h.session.expert) (void)press_enter(h, kSorryPauseMs);
}

// The local screen alone: who is paging and how to answer.
void show_pager(Host& h) {
    const UserAccount* a = session_account(h);
    char text[128];
    std::snprintf(text, sizeof text, "\n\t%s %s is Paging...\n", a ? a->first_name.c_str() : "",
                  a ? a->last_name.c_str() : "");
    h.os.console.mirror(text);
    h.os.console.mirror("\tSysOp - Press <F1> to initiate Chat, then <F1> to cancel\n");
}

// Takes the waiting console key; true when it was F1.
bool take_f1(Console& con) {
    const std::optional<Key> key = con.take_key();
    return key && key->f1();
}

// One period of the page after its bell: polls until its deadline passes
// (Unanswered), the caller types (Cancelled), the SysOp answers or the call
// ends.
PageEnd page_period(Host& h, Deadline end) {
    Console& con = h.os.console;
    for (;;) {
        const ByteIn typed = take_byte(h, Scope::Call);
        if (typed.over != CallOver::None) return PageEnd::CallOver;
        if (typed.byte != kNoByte) return PageEnd::Cancelled;
        if (con.key_available()) {
            if (!take_f1(con)) continue;  // any other key is swallowed
            (void)sysop_chat(h);
            return PageEnd::Chat;
        }
        if (passed(h, end)) return PageEnd::Unanswered;
        con.present();
        if (pause(h, end, Scope::Call) != CallOver::None) return PageEnd::CallOver;
    }
}

}  // namespace

PageEnd page_operator(Host& h) {
    if (caller_line(h) == nullptr) return PageEnd::Local;
    if (!h.console.chat_available) {
        page_unavailable(h);
        return PageEnd::Unavailable;
    }
    put_newlines(h, 1, 0);
    put_both(h, "\tPaging operator for 30 seconds. Press any key to cancel.");
    put_newlines(h, 1, 0);
    show_pager(h);
    for (int bell = 0; bell < kPageBells; ++bell) {
        const Deadline period = deadline_in(h, kPagePeriodMs);
        put_both(h, "\a");
        const PageEnd end = page_period(h, period);
        if (end != PageEnd::Unanswered) return end;
    }
    return PageEnd::Unanswered;
}

LineEnd sysop_chat(Host& h) {
    cursor_mode(video(h), 1);
    put_newlines(h, 2, 0);
    put_both(h, "        SysOp Chat Active");
    put_newlines(h, 2, 0);
    EditLines lines{};
    const WrapInput typed = input_wrapped_line(h, lines, kChatWidth, kWrapChat, kChatTimeoutMs);
    put_newlines(h, 2, 0);
    put_both(h, "        SysOp Chat Ended");
    put_newlines(h, 2, 0);
    cursor_mode(video(h), 0);
    return typed.end;
}

}  // namespace fg

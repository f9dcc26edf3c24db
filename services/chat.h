// The operator page (command O) and the SysOp chat. A remote caller pages the
// SysOp with fifteen bells two seconds apart; F1 at the console answers with
// the chat, in which both keyboards type into one word-wrapping line until
// the SysOp presses F1 again. The chat is also what F1 at the console starts
// during any prompt of a remote caller (the session layer hooks it into the
// line editor).
#pragma once

#include "comm/line_input.h"
#include "host/host.h"

namespace fg {

constexpr int kPageBells = 15;  // one bell a period: 30 s of paging in all
constexpr long kPagePeriodMs = 2000;
constexpr int kChatWidth = 75;            // characters of a chat line
constexpr long kChatTimeoutMs = 3600000;  // an hour without a key ends the chat

// How a page ended.
enum class PageEnd {
    Local,        // a local session: nothing to page
    Unavailable,  // chat not enabled: the caller was told so
    Cancelled,    // the caller pressed a key (it was dropped)
    Unanswered,   // fifteen bells and no answer
    Chat,         // the SysOp answered with F1 and the chat has ended
    CallOver,     // the call ended (carrier lost, stop request) while paging
};

// Command O: pages the SysOp when chat is enabled, or says that he is not
// available.
PageEnd page_operator(Host& h);
// The chat on the shared screen, in lines of its own; returns how it ended:
// F1 (the SysOp ended it), Timeout (an hour without a key) or the reason the
// call ended.
LineEnd sysop_chat(Host& h);

}  // namespace fg

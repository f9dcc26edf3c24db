// The dialogue pieces of the download and upload commands.
#include "files/xfer_dialog.h"

#include <cctype>
#include <cstdio>

#include "comm/line_input.h"
#include "comm/output.h"
#include "comm/timer.h"
#include "core/accounts.h"
#include "core/prompts.h"
#include "core/xfer_host.h"

namespace fg {

namespace {

// Prompts for a file name and a protocol, opens the status display of a built-in transfer, and
// prints its outcome. The menu and the check of the answer both derive their numbers from the
// configured protocol count, so they must change together. Both window openers share one helper
// that differs only in wording and labels. No state is kept here between calls; settings and
// session come from the Host record.
constexpr const char* kMenuBlank = "                                                        \r\n";
constexpr const char* kMenuIndent = "                          ";

// The leading decimal digits of text as a number; 0 when it starts otherwise.
int leading_number(std::string_view text) {
    // The size test comes before the multiplication, so a long digit string cannot overflow:
    // "12345" stops at 1234, and no result exceeds 10009.
    int n = 0;
    for (char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c)) || n > 1000) break;
        n = n * 10 + (c - '0');
    }
    return n;
}

void open_window(Host& h, const std::string& text, std::string_view title, bool send) {
    put_newlines(h, 2, 0);
    put_both(h, text.c_str());
    put_newlines(h, 1, 0);
    if (send) {
        put_both(h, "\tBegin your Download... (CTRL-X to Abort)");
        xfer_window_open(h, title, "# Blks Sent  : ", "# Bytes Sent : ");
    } else {
        put_both(h, "\tBegin your Upload... (CTRL-X to Abort)");
        put_newlines(h, 1, 0);
        xfer_window_open(h, title, "# Blks Rcvd  : ", "# Bytes Rcvd : ");
    }
    std::string first, last;
    // Without a logged-on account both names stay empty, and the user line is still written.
    if (const UserAccount* a = session_account(h)) {
        first = a->first_name;
        last = a->last_name;
    }
    xfer_window_user(h, first, last);
}

}  // namespace

// On false, name keeps its earlier value; an empty answer that did arrive still gives true, so the
// caller has to handle an empty name.
bool xfer_file_name(Host& h, std::string_view arg, const char* prompt, std::string& name) {
    // A chained name is taken whole: one too long for a file name is refused
    // by check_file_name rather than cut to another file's name.
    if (!arg.empty()) {
        name = arg;
        return true;
    }
    put_newlines(h, 2, 0);
    put_both(h, prompt);
    const LineInput in = input_line(h, static_cast<int>(kXferNameMax), kEchoOn, kXferPromptMs);
    if (!in.ok()) return false;
    put_newlines(h, 1, 0);
    name = in.text;
    return true;
}

void protocol_menu(Host& h) {
    put_both(h, kMenuBlank);
    put_both(h, "                      Select a File Transfer Protocol : \r\n");
    put_both(h, kMenuBlank);
    put_both(h, "                          1) XModem / XModem CRC        \r\n");
    put_both(h, "                          2) 1K-XModem                  \r\n");
    // External protocols are numbered from 3, so the six slots at most reach 8 and leave 9 free
    // for the abort line. The label brings its own leading space, hence none after the
    // parenthesis.
    for (int k = 0; k < h.cfg.protocol_count; ++k)
        put_bothf(h, "%s%d)%s\r\n", kMenuIndent, k + kProtocolFirstExternal,
                  h.cfg.protocols[static_cast<size_t>(k)].label.c_str());
    put_both(h, kMenuBlank);
    put_both(h, "                          9) Abort Transfer             \r\n");
    put_both(h, kMenuBlank);
    put_both(h, "                      Enter a number : ");
}

ProtocolChoice protocol_choice(Host& h) {
    protocol_menu(h);
    // One character is enough because every menu number is a single digit.
    const LineInput in = input_line(h, 1, kEchoOn, kXferPromptMs);
    ProtocolChoice c;
    c.answered = in.ok();
    if (c.answered) c.number = leading_number(in.text);
    return c;
}

bool protocol_selects(const Host& h, int number) {
    // With two external protocols 1 to 4 pass; 0, from a non-digit or empty answer, and 9 are
    // refused.
    return number >= kProtocolXmodem && number < kProtocolFirstExternal + h.cfg.protocol_count;
}

void open_send_window(Host& h, const std::string& text, std::string_view title) {
    open_window(h, text, title, true);
}

void open_receive_window(Host& h, const std::string& text, std::string_view title) {
    open_window(h, text, title, false);
}

void xfer_result(Host& h, bool ok, const char* success, const char* failure) {
    put_newlines(h, 1, 1);
    put_both(h, ok ? success : failure);
}

void xfer_wait(Host& h, long ms) { (void)delay_ms(h, ms, Scope::Call); }

void xfer_close(Host& h) {
    put_newlines(h, 1, 0);
    // The pause result can be dropped because nothing follows it here.
    if (!h.session.expert) (void)press_enter(h, kXferPromptMs);
}

}  // namespace fg

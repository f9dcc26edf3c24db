// The message editor: the kind of message, the text typed with word wrap, and
// the line editor's prompt loop until Save or Abort.
#include "mail/editor.h"

#include <cstring>

#include "comm/line_input.h"
#include "comm/output.h"
#include "mail/line_edit.h"
#include "mail/recipient.h"
#include "services/prompts.h"

namespace fg {

namespace {

constexpr long kEditorTimeoutMs = 60000;

constexpr const char* kKindMenu[] = {
    "\r\n\r\n",
    "                Select a mail message type :\r\n\r\n",
    "                       [P]ersonal mail (private)\r\n",
    "                       p[U]blic mail\r\n",
    "                       [C]omment to the SysOp\r\n\r\n",
    "                       Select One : ",
};

constexpr const char* kTextIntro[] = {
    "\r\n\r\n",
    "      Enter the text of your message (20 lines maximum). Your input\r\n",
    "      will automatically wrap to the next line. Enter a blank line\r\n",
    "      when finished. DO NOT enter a period in the first column.\r\n",
    "\r\n\r\n",
};

void clear_lines(Host& h) {
    for (auto& line : h.buf.lines) line.fill(0);
}

// The kind of a new message: a chained letter or the menu, then for personal
// mail the recipient. False when no kind was chosen.
bool choose_kind(Host& h, MailKind* kind, int* recipient) {
    char letter[2] = {};
    char* line = h.buf.response.data();
    if (std::strlen(line) >= 3) {
        next_argument(line, letter, 2, 1);
    } else {
        for (const char* text : kKindMenu) put_both(h, text);
        if (h.session.local)
            local_input_line(h, 1, letter, kEchoOn);
        else if (input_line(h, 1, letter, kEchoOn, kEditorTimeoutMs) != kInputOk)
            return false;
        put_newlines(h, 1, 0);
    }
    if (!mail_kind_from_letter(letter[0], kind)) return false;
    if (*kind != MailKind::Personal) return true;
    char first[kFirstNameMax + 1] = {};
    char last[kLastNameMax + 1] = {};
    *recipient = lookup_recipient(h, first, last);
    return *recipient >= 0;
}

// Appends the message; false (with the message kept) when the file failed.
bool save_message(Host& h, MailKind kind, int recipient, int count) {
    const char* lines[kMailLinesMax];
    for (int i = 0; i < kMailLinesMax; ++i) lines[i] = h.buf.lines[static_cast<size_t>(i)].data();
    if (mail_append(h, kind, recipient, lines, count + 1) == kMailSaved) return true;
    put_newlines(h, 2, 1);
    put_both(h, "\t\t >>> Error opening mailfile! <<<");
    put_newlines(h, 2, 0);
    return false;
}

// The prompt loop of the line editor; returns when the editor is left.
void edit_loop(Host& h, MailKind kind, int recipient, int count) {
    for (;;) {
        put_both(h, "    [S]ave, [A]bort, [L]ist, [I]nsert / [E]dit / [D]elete line? : ");
        char answer[2] = {};
        if (editor_input(h, 1, answer) != kInputOk) return;
        put_newlines(h, 1, 0);
        switch (answer[0]) {
            case 'D':
            case 'd': {
                int r = delete_line(h, count);
                if (r < 0) return;
                if (r == 1 && count-- == 0) return;  // no line left: nothing to save
                break;
            }
            case 'E':
            case 'e':
                if (edit_line(h, count) < 0) return;
                break;
            case 'I':
            case 'i':
                if (count >= kMailLinesMax - 1) {
                    put_newlines(h, 1, 1);
                    put_both(h, "\t\tMessage at maximum line count!");
                    put_newlines(h, 2, 0);
                    break;
                }
                if (insert_line(h, count) < 0) return;
                // Lines past the message are kept empty, so a filled one is new.
                if (h.buf.lines[static_cast<size_t>(count) + 1][0] != 0) ++count;
                break;
            case 'L':
            case 'l':
                list_message(h, kind, recipient, count);
                break;
            case 'S':
            case 's':
                if (save_message(h, kind, recipient, count)) return;
                break;
            case 'A':
            case 'a':
                return;
            default:
                break;
        }
    }
}

}  // namespace

void enter_message(Host& h, int comment_mode) {
    put_newlines(h, 2, 0);
    clear_lines(h);
    MailKind kind = MailKind::Comments;
    int recipient = -1;
    if (comment_mode != kEditorComment && !choose_kind(h, &kind, &recipient)) {
        h.buf.response[0] = 0;
        return;
    }
    h.buf.response[0] = 0;
    // A chat during the kind prompt may have used the line buffers.
    clear_lines(h);
    for (const char* text : kTextIntro) put_both(h, text);
    put_both(h, kEditorRuler);
    put_newlines(h, 1, 0);
    int count = input_wrapped_line(h, kMailLineMax, kWrapEditor, kEditorTimeoutMs);
    if (count < 0) return;
    // Only lines 1 to count + 1 are the message (F1 keeps line 1 alone).
    for (int i = count + 1; i < kMailLinesMax; ++i) h.buf.lines[static_cast<size_t>(i)].fill(0);
    put_newlines(h, 2, 0);
    edit_loop(h, kind, recipient, count);
}

void list_message(Host& h, MailKind kind, int recipient, int count) {
    put_newlines(h, 2, 0);
    switch (kind) {
        case MailKind::Personal: {
            bool known =
                recipient >= 0 && recipient < h.cfg.account_count && recipient < kMaxAccounts;
            const UserAccount& a = h.cfg.accounts[static_cast<size_t>(known ? recipient : 0)];
            put_bothf(h, " Your message to %s %s :\r\n\n", known ? a.first_name.c_str() : "",
                      known ? a.last_name.c_str() : "");
            break;
        }
        case MailKind::Public:
            put_both(h, "Your Public message :\r\n\n");
            break;
        case MailKind::Comments:
            put_both(h, "Your SysOp comment :\r\n\n");
            break;
    }
    for (int i = 0; i <= count && i < kMailLinesMax; ++i)
        put_bothf(h, "%2d[%s\r\n", i + 1, h.buf.lines[static_cast<size_t>(i)].data());
    put_newlines(h, 1, 0);
}

}  // namespace fg

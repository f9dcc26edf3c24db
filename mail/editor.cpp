// The message editor: the kind of message, the text typed with word wrap, and
// the line editor's prompt loop until Save or Abort.
#include "mail/editor.h"

#include <cstring>
#include <optional>

#include "comm/line_input.h"
#include "comm/output.h"
#include "core/accounts.h"
#include "mail/line_edit.h"
#include "mail/recipient.h"

namespace fg {

namespace {

// Takes a mail message from its first question to the mail file. enter_message settles the kind
// and recipient, has the text typed into a local array of lines and hands it to edit_loop, which
// calls the line operations until the caller saves, aborts or stops answering. Throughout, count
// is the index of the last line, not the number of lines, and the lines after it must stay empty.
// Nothing is written before save_message, so every other way out drops the message.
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

// The kind of a new message: a chained letter or the menu, then for personal
// mail the recipient. False when no kind was chosen.
bool choose_kind(Host& h, std::string_view arg, MailKind* kind, std::optional<int>* recipient) {
    char letter = '\0';
    if (!arg.empty()) {
        letter = arg[0];
    } else {
        for (const char* text : kKindMenu) put_both(h, text);
        const LineInput in = session_input(h, 1, kEchoOn, kEditorTimeoutMs);
        if (!in.ok()) return false;
        if (!in.text.empty()) letter = in.text[0];
        put_newlines(h, 1, 0);
    }
    // Enter alone at the menu leaves the letter at '\0', which is judged here like a typed one.
    if (!mail_kind_from_letter(letter, kind)) return false;
    if (*kind != MailKind::Personal) return true;
    char first[kFirstNameMax + 1] = {};
    char last[kLastNameMax + 1] = {};
    *recipient = lookup_recipient(h, first, last).account;
    // Personal mail without a recipient ends the command here, before any text is typed.
    return recipient->has_value();
}

// What the caller is told of a save that did not happen.
const char* save_failure_text(int result) {
    switch (result) {
        case kMailNoRoom:
            return "\t\t >>> Not enough disk space for mail! <<<";
        case kMailOverLimit:
            return "\t\t >>> Mail limit for this call reached! <<<";
        default:
            return "\t\t >>> Error opening mailfile! <<<";
    }
}

// Appends the message; false (with the message kept) when it was not saved.
bool save_message(Host& h, const EditLines& text, MailKind kind, std::optional<int> recipient,
                  int count) {
    const char* lines[kMailLinesMax];
    for (int i = 0; i < kMailLinesMax; ++i) lines[i] = text[static_cast<size_t>(i)].data();
    const int result = mail_append(h, kind, recipient, lines, count + 1);
    if (result == kMailSaved) return true;
    put_newlines(h, 2, 1);
    put_both(h, save_failure_text(result));
    put_newlines(h, 2, 0);
    return false;
}

// The prompt loop of the line editor; returns when the editor is left.
void edit_loop(Host& h, EditLines& lines, MailKind kind, std::optional<int> recipient, int count) {
    for (;;) {
        put_both(h, "    [S]ave, [A]bort, [L]ist, [I]nsert / [E]dit / [D]elete line? : ");
        std::string answer;
        if (editor_input(h, 1, answer) != 0) return;
        put_newlines(h, 1, 0);
        switch (answer.empty() ? '\0' : answer[0]) {
            case 'D':
            case 'd': {
                int r = delete_line(h, lines, count);
                if (r < 0) return;
                // count falls only when a line was really deleted. Its old value is tested: at 0
                // the only line is gone and the editor ends, at 3 the loop goes on with 2.
                if (r == 1 && count-- == 0) return;  // no line left: nothing to save
                break;
            }
            case 'E':
            case 'e':
                if (edit_line(h, lines, count) < 0) return;
                break;
            case 'I':
            case 'i':
                // A count of 19 means that all 20 lines are in use. The check also keeps index
                // count + 1, read after the insertion, inside the array.
                if (count >= kMailLinesMax - 1) {
                    put_newlines(h, 1, 1);
                    put_both(h, "\t\tMessage at maximum line count!");
                    put_newlines(h, 2, 0);
                    break;
                }
                if (insert_line(h, lines, count) < 0) return;
                // Lines past the message are kept empty, so a filled one is new.
                if (lines[static_cast<size_t>(count) + 1][0] != 0) ++count;
                break;
            case 'L':
            case 'l':
                list_message(h, lines, kind, recipient, count);
                break;
            case 'S':
            case 's':
                // A failed save keeps the loop running with the text intact, so the caller can try
                // again or abort.
                if (save_message(h, lines, kind, recipient, count)) return;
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

void enter_message(Host& h, int comment_mode, std::string_view arg) {
    put_newlines(h, 2, 0);
    MailKind kind = MailKind::Comments;
    std::optional<int> recipient;
    // A goodbye comment skips the question and keeps the Comments kind set above, without a
    // recipient.
    if (comment_mode != kEditorComment && !choose_kind(h, arg, &kind, &recipient)) return;
    for (const char* text : kTextIntro) put_both(h, text);
    put_both(h, kEditorRuler);
    put_newlines(h, 1, 0);
    EditLines lines{};
    const WrapInput typed =
        input_wrapped_line(h, lines, kMailLineMax, kWrapEditor, kEditorTimeoutMs);
    // A negative last means that there is no line to edit.
    if (!typed.ok() || typed.last < 0) return;
    const int count = typed.last;
    // Only lines 1 to count + 1 are the message (F1 keeps line 1 alone).
    for (int i = count + 1; i < kMailLinesMax; ++i) lines[static_cast<size_t>(i)].fill(0);
    put_newlines(h, 2, 0);
    edit_loop(h, lines, kind, recipient, count);
}

void list_message(Host& h, const EditLines& lines, MailKind kind, std::optional<int> recipient,
                  int count) {
    put_newlines(h, 2, 0);
    switch (kind) {
        case MailKind::Personal: {
            // The account may be missing, and %s must not be given a null pointer; the heading
            // then shows empty names.
            const UserAccount* a = account_at(h.cfg, recipient);
            put_bothf(h, " Your message to %s %s :\r\n\n",
                      a != nullptr ? a->first_name.c_str() : "",
                      a != nullptr ? a->last_name.c_str() : "");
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
        put_bothf(h, "%2d[%s\r\n", i + 1, lines[static_cast<size_t>(i)].data());
    put_newlines(h, 1, 0);
}

}  // namespace fg

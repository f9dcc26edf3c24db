// The message editor of the E command and of the goodbye comment: text typed
// with word wrap (up to 20 lines of 70 characters) into the message's own
// lines, then a small line editor (list, edit, insert, delete) until Save or
// Abort.
#pragma once

#include <optional>
#include <string_view>

#include "comm/line_input.h"
#include "host/host.h"
#include "mail/mail_file.h"

namespace fg {

constexpr int kEditorAskKind = 0;  // E command: the kind menu (or a chained letter)
constexpr int kEditorComment = 1;  // goodbye: a comment to the SysOp at once

// Marks the 70 columns of a message line, under the "%2d[" line prefixes.
constexpr const char* kEditorRuler =
    "  [....+....|....+....|....+....|....+....|....+....|....+....|....+....|]";

// Runs the editor; the message reaches a mail file only through Save. arg is
// the E command's chained kind letter (empty: the kind menu).
void enter_message(Host& h, int comment_mode, std::string_view arg = {});
// Shows the message: a heading for the kind and every line as "%2d[%s".
// count is the index of the last line (0 to 19).
void list_message(Host& h, const EditLines& lines, MailKind kind, std::optional<int> recipient,
                  int count);

}  // namespace fg

// The caller's side of the mail files: the new-mail notice after logon, the R
// command that shows a mail file message by message and the K command that
// deletes a whole mail file.
#pragma once

#include <string_view>

#include "host/host.h"

namespace fg {

// After logon and bulletin: tells of personal, public and (SysOp level) comment
// mail waiting, then pauses once when anything was shown.
void mail_notice(Host& h);
// Command R; arg is the chained kind letter (empty: the menu).
void read_mail(Host& h, std::string_view arg);
// Command K; arg is the chained kind letter (empty: the menu).
void kill_mail(Host& h, std::string_view arg);

}  // namespace fg

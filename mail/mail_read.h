// The caller's side of the mail files: the new-mail notice after logon, the R
// command that shows a mail file message by message and the K command that
// deletes a whole mail file.
#pragma once

#include "core/host.h"

namespace fg {

// After logon and bulletin: tells of personal, public and (SysOp level) comment
// mail waiting, then pauses once when anything was shown.
void mail_notice(Host& h);
// Command R; a chained kind letter is taken from h.buf.response.
void read_mail(Host& h);
// Command K; a chained kind letter is taken from h.buf.response.
void kill_mail(Host& h);

}  // namespace fg

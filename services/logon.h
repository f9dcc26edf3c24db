// Logon: the caller types a first name, a last name and a password that must
// match one configured account. One attempt per call.
#pragma once

#include "host/host.h"

namespace fg {

constexpr int kLogonFailed = -1;      // no such account, wrong password, timeout, carrier lost
constexpr int kLogonLocalEmpty = -2;  // the local SysOp left the first name empty

// The index of the matched account, or one of the codes above.
[[nodiscard]] int logon(Host& h);

}  // namespace fg

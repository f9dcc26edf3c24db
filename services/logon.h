// Logon: the caller types a first name, a last name and a password that must
// match one configured account. One attempt per call.
#pragma once

#include <optional>

#include "host/host.h"

namespace fg {

enum class LogonEnd {
    LoggedOn,    // the names and the password matched an account
    Failed,      // no such account, wrong password, timeout, carrier lost
    LocalEmpty,  // the local SysOp left the first name empty
};

struct LogonResult {
    LogonEnd end = LogonEnd::Failed;
    std::optional<int> account;  // the matched account's index, exactly when logged on
};

[[nodiscard]] LogonResult logon(Host& h);

}  // namespace fg

// The caller accounts of the configuration: finding one by name, and the
// security level of the caller logged on.
#pragma once

#include <optional>
#include <string_view>

#include "host/host.h"

namespace fg {

// The last account whose first and last name equal the given ones, ignoring
// case and compared whole; none when none does.
[[nodiscard]] std::optional<int> account_find(const HostConfig& cfg, std::string_view first,
                                              std::string_view last);
// The configured account of an index; null for none or an index that is not
// configured.
[[nodiscard]] const UserAccount* account_at(const HostConfig& cfg, std::optional<int> index);
// The logged-on caller's account; null when nobody is logged on. The session
// sets its user at logon and clears it when the session ends, so this is the
// one place that tells whether there is a caller's account to read.
[[nodiscard]] const UserAccount* session_account(const Host& h);
// The level of the logged-on caller, -1 when nobody is logged on.
[[nodiscard]] int account_level(const Host& h);
// True when the logged-on caller may use a function guarded by level (11 is
// nobody, -1 everybody, even before logon).
[[nodiscard]] bool account_allows(const Host& h, int level);

}  // namespace fg

// Choosing the recipient of personal mail by name.
#pragma once

#include <optional>

#include "host/host.h"

namespace fg {

enum class RecipientEnd {
    Found,     // an account has the typed names
    NotFound,  // no such account, or the input failed
    Empty,     // no first name typed
};

struct Recipient {
    RecipientEnd end = RecipientEnd::NotFound;
    std::optional<int> account;  // the account's index, exactly when found
};

// Asks "Send message to : " and finds the account by first and last name
// (case-insensitive, whole words; the last match in configuration order).
// first holds 16 bytes, last 31.
[[nodiscard]] Recipient lookup_recipient(Host& h, char* first, char* last);

}  // namespace fg

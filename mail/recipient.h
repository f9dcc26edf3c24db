// Choosing the recipient of personal mail by name.
#pragma once

#include "host/host.h"

namespace fg {

constexpr int kRecipientNotFound = -1;  // no such account, or the input failed
constexpr int kRecipientEmpty = -2;     // no first name typed

// Asks "Send message to : " and finds the account by first and last name
// (case-insensitive, whole words; the last match in configuration order).
// first holds 16 bytes, last 31. Returns the account index or a negative code.
[[nodiscard]] int lookup_recipient(Host& h, char* first, char* last);

}  // namespace fg

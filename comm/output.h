// Caller output: every caller screen is written with put_both (the local
// console and, unless the session is local, the caller) and put_newlines.
#pragma once

#include "host/host.h"

namespace fg {

void put_both(Host& h, const char* text);
// The caller's side of put_both alone (nothing on the console).
void put_caller(Host& h, const char* text);
// printf-style put_both; the formatted text is cut at 1023 characters.
void put_bothf(Host& h, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void put_newlines(Host& h, int count, int bell);

}  // namespace fg

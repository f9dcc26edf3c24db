// The caller prompts that every command shares: the Enter pause, the
// Continue question of paged listings, upper-casing and the file-name check.
#pragma once

#include <string>
#include <string_view>

#include "host/host.h"

namespace fg {

constexpr int kGoOn = 0;
constexpr int kStop = -1;

// "Press <ENTER> to Continue..." (the caller's typing drained first); true when
// it was answered, false when it ended by time-out or the call is over.
bool press_enter(Host& h, long timeout_ms);
// "Continue? ({Y}/[N]) ": kStop for N, a time-out or the end of the call.
[[nodiscard]] int ask_continue(Host& h);
[[nodiscard]] std::string upper_case(std::string_view text);
// 0 when the name is legal (1 to 12 letters, digits and DOS name marks), 1
// when rejected (the message has been shown).
[[nodiscard]] int check_file_name(Host& h, std::string_view name);

}  // namespace fg

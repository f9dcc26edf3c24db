// The local status page shown while the host waits for a call, and the
// ringback way of answering: the first call is let ring out and a second one
// that follows it soon is answered.
#pragma once

#include "host/host.h"

namespace fg {

constexpr int kRingbackNone = 0;
constexpr int kRingbackAnswered = 1;

// The two chat-mode texts of row 14; equally long, so one overwrites the other.
constexpr int kChatModeRow = 14;
inline constexpr const char* kChatModeOn = "Chat Mode <ENABLED> ";
inline constexpr const char* kChatModeOff = "Chat Mode <DISABLED>";

// Draws the waiting page on the screen as it stands (nothing is cleared first).
void show_waiting_screen(Host& h);
// Rewrites the chat-mode row for the current chat setting.
void show_chat_mode(Host& h);
// Waits for a ringback call after a ring: kRingbackAnswered once "ATA\r" has
// been sent for it, kRingbackNone when no second call came in time.
[[nodiscard]] int await_ringback(Host& h);

}  // namespace fg

// Common caller prompts and small text helpers used by every command.
#pragma once

#include "core/host.h"

namespace fg {

constexpr int kGoOn = 0;
constexpr int kStop = -1;

void show_menu(Host& h);
void show_help(Host& h);
void show_info(Host& h);
void press_enter(Host& h, long timeout_ms);
[[nodiscard]] int ask_continue(Host& h);
// Copies the chained argument of a command line from start into dest (at most
// max characters, dest holds max + 1) and clears the command line, so that the
// argument is used once and the session loop sees no further command.
void next_argument(char* line, char* dest, int start, int max);
void upper_case(char* text);
// 0 when the name is legal, 1 when rejected (the message has been shown).
[[nodiscard]] int check_file_name(Host& h, const char* name);

}  // namespace fg

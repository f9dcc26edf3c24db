// The key and byte codes that the editors, prompts and the console driver
// share: what the console's keyboard gives and what a caller's terminal
// sends for the same keys.
#pragma once

namespace fg {

constexpr int kKeyBackspace = 8;  // Ctrl-H: the PC keyboard's Backspace, and the echo that erases
constexpr int kKeyEnter = 13;     // carriage return
constexpr int kKeyEsc = 27;
constexpr int kKeyDelete = 127;  // DEL: what most terminals' Backspace sends today

}  // namespace fg

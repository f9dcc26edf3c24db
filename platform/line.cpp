#include "platform/line.h"

#include "platform/clock.h"

namespace fg {

namespace {
constexpr uint8_t kBackspace = 0x08;  // Ctrl-H
constexpr uint8_t kDelete = 0x7f;     // DEL, what most terminals' Backspace sends today
}  // namespace

int64_t Line::next_deadline() const { return kNever; }

uint8_t line_learn_erase(uint8_t erase, const uint8_t* data, size_t n) {
    for (size_t i = n; i > 0; --i)
        if (data[i - 1] == kBackspace || data[i - 1] == kDelete) return data[i - 1];
    return erase;
}

}  // namespace fg

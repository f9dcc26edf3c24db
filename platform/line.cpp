#include "platform/line.h"

#include "platform/clock.h"
#include "platform/keys.h"

namespace fg {

int64_t Line::next_deadline() const { return kNever; }

uint8_t line_learn_erase(uint8_t erase, const uint8_t* data, size_t n) {
    for (size_t i = n; i > 0; --i)
        if (data[i - 1] == kKeyBackspace || data[i - 1] == kKeyDelete) return data[i - 1];
    return erase;
}

}  // namespace fg

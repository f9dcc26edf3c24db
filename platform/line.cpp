#include "platform/line.h"

#include "platform/clock.h"

namespace fg {
int64_t Line::next_deadline() const { return kNever; }
}  // namespace fg

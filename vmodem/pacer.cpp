// Pacing of a line: the bytes due by the line's own time.
#include "vmodem/pacer.h"

#include <algorithm>

namespace fg {

namespace {
constexpr int64_t kByteCost = 10 * 1000;  // milli-bits of one byte: 10 bits a byte
constexpr size_t kUnpaced = 1 << 30;
}  // namespace

void Pacer::update(int64_t now_ms) {
    if (!paced()) return;
    const int64_t idle_cap = kByteCost;  // one byte goes at once on an idle line
    // A run, the byte left over, and the millisecond a wake-up is rounded to.
    const int64_t busy_cap = static_cast<int64_t>(slice() + 1) * kByteCost + bps_;
    if (last_ms_ < 0) {
        credit_ = idle_cap;
    } else if (now_ms > last_ms_) {
        const int64_t cap = waiting_ ? busy_cap : idle_cap;
        credit_ = std::min(cap, credit_ + (now_ms - last_ms_) * bps_);
    }
    last_ms_ = std::max(last_ms_, now_ms);
}

size_t Pacer::allowance() const {
    if (!paced()) return kUnpaced;
    return credit_ > 0 ? static_cast<size_t>(credit_ / kByteCost) : 0;
}

size_t Pacer::allowance(size_t n) const {
    const size_t due = std::min(n, allowance());
    return due >= std::min(n, slice()) ? due : 0;
}

void Pacer::take(size_t n) {
    if (paced()) credit_ -= static_cast<int64_t>(n) * kByteCost;
}

size_t Pacer::slice() const {
    if (!paced()) return kUnpaced;
    return static_cast<size_t>(std::max<int64_t>(1, bps_ * kRunMs / kByteCost));
}

int64_t Pacer::next_ms(size_t n) const {
    const int64_t need = static_cast<int64_t>(std::clamp<size_t>(n, 1, slice())) * kByteCost;
    if (credit_ >= need) return last_ms_;
    int64_t missing = need - credit_;
    return last_ms_ + (missing + bps_ - 1) / bps_;
}

}  // namespace fg

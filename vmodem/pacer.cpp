// Token-bucket pacing of a line.
#include "vmodem/pacer.h"

#include <algorithm>

namespace fg {

namespace {
constexpr int64_t kByteCost = 10 * 1000;  // milli-bits of one byte: 10 bits a byte
constexpr int64_t kBurstMs = 20;          // 20 ms of line time may go at once after a pause
constexpr int64_t kSliceMs = 8;           // a backlog moves in runs of 8 ms of line time
constexpr size_t kUnpaced = 1 << 30;
}  // namespace

void Pacer::update(int64_t now_ms) {
    if (!paced()) return;
    int64_t cap = std::max(kByteCost, bps_ * kBurstMs);
    if (last_ms_ < 0) {
        credit_ = cap;
    } else if (now_ms > last_ms_) {
        credit_ = std::min(cap, credit_ + (now_ms - last_ms_) * bps_);
    }
    last_ms_ = std::max(last_ms_, now_ms);
}

size_t Pacer::allowance() const {
    if (!paced()) return kUnpaced;
    return credit_ > 0 ? static_cast<size_t>(credit_ / kByteCost) : 0;
}

void Pacer::take(size_t n) {
    if (paced()) credit_ -= static_cast<int64_t>(n) * kByteCost;
}

size_t Pacer::slice() const {
    if (!paced()) return kUnpaced;
    return static_cast<size_t>(std::max<int64_t>(1, bps_ * kSliceMs / kByteCost));
}

int64_t Pacer::next_ms(size_t n) const {
    const int64_t need = static_cast<int64_t>(std::clamp<size_t>(n, 1, slice())) * kByteCost;
    if (credit_ >= need) return last_ms_;
    int64_t missing = need - credit_;
    return last_ms_ + (missing + bps_ - 1) / bps_;
}

}  // namespace fg

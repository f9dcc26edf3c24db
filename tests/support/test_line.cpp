// The in-memory test line.
#include "tests/support/test_line.h"

#include <algorithm>

namespace fg {

void TestLine::feed(std::string_view bytes) {
    ready_.insert(ready_.end(), bytes.begin(), bytes.end());
}

void TestLine::feed_at(int64_t at_ms, std::string_view bytes) {
    // An empty entry would make release_due report bytes that do not exist.
    if (bytes.empty()) return;
    Timed t{at_ms, std::string(bytes)};
    // upper_bound places the entry after those of the same time, so equal times keep their order
    // of scheduling: with entries at 10, 20 and 20, a new 20 goes last and a new 15 goes second.
    auto pos = std::upper_bound(timed_.begin(), timed_.end(), at_ms,
                                [](int64_t at, const Timed& e) { return at < e.at_ms; });
    timed_.insert(pos, std::move(t));
}

// Carrier changes share the queue with the bytes, so text scheduled before a carrier drop at the
// same time is released before it.
void TestLine::set_dcd_at(int64_t at_ms, bool on) {
    Timed t{at_ms, {}, true, on};
    auto pos = std::upper_bound(timed_.begin(), timed_.end(), at_ms,
                                [](int64_t at, const Timed& e) { return at < e.at_ms; });
    timed_.insert(pos, std::move(t));
}

std::string TestLine::take_output() {
    std::string out;
    out.swap(output_);
    return out;
}

void TestLine::set_write_limit(int bytes, int64_t period_ms) {
    limit_bytes_ = bytes;
    // A period below 1 ms is raised to 1, so that a window ends later than it starts and a blocked
    // write has a future deadline.
    limit_period_ms_ = period_ms > 0 ? period_ms : 1;
    window_start_ms_ = now();
    window_used_ = 0;
    write_blocked_ = false;
}

size_t TestLine::unread() const {
    size_t n = ready_.size();
    for (const Timed& t : timed_) n += t.bytes.size();
    return n;
}

bool TestLine::release_due(int64_t now_ms) {
    bool released = false;
    while (!timed_.empty() && timed_.front().at_ms <= now_ms) {
        Timed t = std::move(timed_.front());
        timed_.pop_front();
        if (t.is_dcd) {
            // A carrier change alone leaves the result false, as there is nothing new to read.
            dcd_ = t.dcd;
        } else {
            ready_.insert(ready_.end(), t.bytes.begin(), t.bytes.end());
            released = true;
        }
    }
    return released;
}

int TestLine::read(uint8_t* buf, int max) {
    ++read_calls_;
    if (gone_) {
        gone_seen_ = true;
        return -1;
    }
    // Bytes due by now are readable even if service() has not run since they came due.
    release_due(now());
    int n = 0;
    while (n < max && !ready_.empty()) {
        buf[n++] = ready_.front();
        ready_.pop_front();
    }
    return n;
}

int TestLine::write(const uint8_t* buf, int n) {
    ++write_calls_;
    if (gone_) {
        gone_seen_ = true;
        return -1;
    }
    int accept = n;
    if (limit_bytes_ > 0) {
        int64_t t = now();
        // With 10 bytes per 100 ms, a write of 25 at time 0 takes 10, a retry at 50 takes 0, and
        // one at 100 opens a new window and takes 10 more.
        if (t >= window_start_ms_ + limit_period_ms_) {
            window_start_ms_ = t;
            window_used_ = 0;
        }
        accept = std::min(n, limit_bytes_ - window_used_);
        window_used_ += accept;
        write_blocked_ = accept < n;
    }
    if (accept <= 0) return 0;
    std::string_view chunk(reinterpret_cast<const char*>(buf), static_cast<size_t>(accept));
    output_.append(chunk);
    // The responder runs after the capture and sees just the accepted part, so the rest reaches it
    // when the host writes it again.
    if (responder_) responder_(*this, chunk);
    return accept;
}

void TestLine::set_speed(long bps, Framing framing) {
    speed_ = bps;
    framing_ = framing;
    speed_history_.push_back({now(), bps, framing});
}

void TestLine::set_dtr(bool on) {
    // The first call is recorded even if it sets the initial state; later calls are recorded on a
    // change.
    if (dtr_history_.empty() || dtr_ != on) dtr_history_.push_back({now(), on});
    dtr_ = on;
}

void TestLine::set_rts(bool on) {
    if (rts_history_.empty() || rts_ != on) rts_history_.push_back({now(), on});
    rts_ = on;
}

bool TestLine::dcd() {
    if (gone_) return false;
    release_due(now());
    return dcd_;
}

bool TestLine::service(int64_t now_ms) {
    if (write_blocked_ && now_ms >= window_start_ms_ + limit_period_ms_) write_blocked_ = false;
    bool released = release_due(now_ms);
    // Bytes left unread keep the result true on later calls, until read() empties the queue.
    return released || (!gone_ && !ready_.empty());
}

int64_t TestLine::next_deadline() const {
    // The deadline is now until a read or write has returned -1, then kNever, so a vanished line
    // does not hold the clock in place.
    if (gone_) return gone_seen_ ? kNever : now();  // like a hang-up on a device
    int64_t t = kNever;
    // Readable now; with flow control the bytes wait until the reader has room
    // (it comes back by its own deadline), as a TCP call's do.
    if (!ready_.empty() && !flow_control_) t = now();
    if (!timed_.empty()) t = std::min(t, timed_.front().at_ms);
    if (write_blocked_) t = std::min(t, window_start_ms_ + limit_period_ms_);
    return t;
}

}  // namespace fg

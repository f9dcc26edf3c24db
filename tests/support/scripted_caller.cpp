// The scripted caller: replies are released as the host's prompts arrive.
#include "tests/support/scripted_caller.h"

namespace fg {

// Stops at the first reply not yet due, so replies keep script order even when one behind it has
// an earlier time.
void ScriptedCaller::type_due(int64_t now_ms) {
    while (!later_.empty() && later_.front().at_ms <= now_ms) {
        pending_.insert(pending_.end(), later_.front().bytes.begin(), later_.front().bytes.end());
        later_.erase(later_.begin());
    }
}

bool ScriptedCaller::service(int64_t now_ms) {
    type_due(now_ms);
    return !pending_.empty();
}

int64_t ScriptedCaller::next_deadline() const {
    if (!pending_.empty()) return 0;
    return later_.empty() ? kNever : later_.front().at_ms;
}

int ScriptedCaller::read(uint8_t* buf, int max) {
    // Releases due replies here too, so a read need not wait for a service call.
    if (clock_ != nullptr) type_due(clock_->now_ms());
    if (drop_on_read_) {
        carrier_ = false;
        drop_on_read_ = false;
    }
    int n = 0;
    while (n < max && !pending_.empty()) {
        buf[n++] = pending_.front();
        pending_.pop_front();
    }
    return n;
}

int ScriptedCaller::write(const uint8_t* buf, int n) {
    sent_.append(reinterpret_cast<const char*>(buf), static_cast<size_t>(n));
    advance();
    return n;
}

void ScriptedCaller::advance() {
    while (next_ < steps_.size()) {
        const Step& s = steps_[next_];
        // The search runs over all text sent so far, so a prompt split across writes still
        // matches. An empty expect matches at once.
        const size_t at = sent_.find(s.expect, matched_to_);
        if (at == std::string::npos) return;
        matched_to_ = at + s.expect.size();
        matched_at_.push_back(clock_ != nullptr ? clock_->now_ms() : -1);
        ++next_;
        if (s.hang_up) {
            // Replaces the queue: typed bytes the host has not read are lost.
            pending_.assign(s.reply.begin(), s.reply.end());
            if (s.reply.empty())
                carrier_ = false;
            else
                drop_on_read_ = true;
            // Later steps wait for the next write, even if their text is already in sent_.
            return;
        }
        // An undelayed reply must not overtake a delayed one: with one due at 6000 still queued,
        // it also gets 6000 and follows it.
        if (s.delay_ms > 0 && clock_ != nullptr)
            later_.push_back({clock_->now_ms() + s.delay_ms, s.reply});
        else if (later_.empty())
            pending_.insert(pending_.end(), s.reply.begin(), s.reply.end());
        else
            later_.push_back({later_.back().at_ms, s.reply});  // after what is still to come
    }
}

}  // namespace fg

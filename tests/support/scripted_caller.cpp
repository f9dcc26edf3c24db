// The scripted caller: replies are released as the host's prompts arrive.
#include "tests/support/scripted_caller.h"

namespace fg {

int ScriptedCaller::read(uint8_t* buf, int max) {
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
        const size_t at = sent_.find(s.expect, matched_to_);
        if (at == std::string::npos) return;
        matched_to_ = at + s.expect.size();
        ++next_;
        if (s.hang_up) {
            pending_.assign(s.reply.begin(), s.reply.end());
            if (s.reply.empty())
                carrier_ = false;
            else
                drop_on_read_ = true;
            return;
        }
        pending_.insert(pending_.end(), s.reply.begin(), s.reply.end());
    }
}

}  // namespace fg

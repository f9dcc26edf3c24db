// The failed-logon table of the virtual modem.
#include "vmodem/logon_guard.h"

#include <algorithm>

namespace fg {

namespace {

constexpr int64_t kWindowMs = 10 * 60 * 1000;  // failures count for 10 minutes
constexpr size_t kMaxAddresses = 4096;         // addresses kept at once

}  // namespace

bool LogonGuard::held(const std::string& addr, int64_t now_ms) const {
    if (!on() || addr.empty()) return false;
    auto it = table_.find(addr);
    return it != table_.end() && now_ms < it->second.held_until;
}

bool LogonGuard::failed(const std::string& addr, int64_t now_ms) {
    if (!on() || addr.empty()) return false;
    if (!table_.contains(addr)) make_room(now_ms);
    Entry& e = table_[addr];
    e.touched = now_ms;
    std::erase_if(e.fails, [&](int64_t t) { return now_ms - t >= kWindowMs; });
    e.fails.push_back(now_ms);
    if (static_cast<int>(e.fails.size()) < fails_) return false;
    e.fails.clear();
    e.held_until = now_ms + hold_ms_;
    return true;
}

// Drops the addresses that hold nothing any more; when every one still
// counts, the one touched longest ago goes.
void LogonGuard::make_room(int64_t now_ms) {
    if (table_.size() < kMaxAddresses) return;
    std::erase_if(table_, [&](const auto& kv) {
        const Entry& e = kv.second;
        return now_ms >= e.held_until && (e.fails.empty() || now_ms - e.fails.back() >= kWindowMs);
    });
    if (table_.size() < kMaxAddresses) return;
    auto oldest = std::min_element(table_.begin(), table_.end(), [](const auto& a, const auto& b) {
        return a.second.touched < b.second.touched;
    });
    table_.erase(oldest);
}

}  // namespace fg

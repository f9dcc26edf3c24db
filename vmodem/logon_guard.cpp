// The failed-logon table of the virtual modem.
#include "vmodem/logon_guard.h"

#include <algorithm>
#include <cctype>

#include "vmodem/net.h"

namespace fg {

namespace {

// Counts failed logons and calls without one per address key, and the line's failures across
// addresses, in memory and on the time passed in. failed and idle_call get their record through
// entry(), which makes room in a full table and prunes old times; enough of either kind within the
// window leads to hold(). held and stranger_shut_out only read this state. succeeded takes
// failures back and fills known_, which lets an address through while the line is at its ceiling.
// Times must not run backwards, since lists are appended in order.
constexpr int64_t kWindowMs = 10 * 60 * 1000;   // failures count for 10 minutes
constexpr int64_t kCeilingMs = 60 * 60 * 1000;  // the line's ceiling counts an hour
constexpr size_t kMaxAddresses = 4096;          // addresses kept at once
constexpr size_t kMaxKnown = 4096;              // addresses that logged on, kept at once
constexpr size_t kMaxAccount = 64;              // an account name as far as it is kept

// Folds case so that "Bob" and "BOB" count as one account; names that agree in their first 64
// bytes do too. The cast to unsigned char is needed because toupper is undefined for negative
// values.
std::string account_key(std::string_view account) {
    std::string k(account.substr(0, kMaxAccount));
    for (char& c : k) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return k;
}

}  // namespace

std::string LogonGuard::key(const std::string& addr) { return net_block(addr, 32, 64); }

bool LogonGuard::held(const std::string& addr, int64_t now_ms) const {
    if (!on() || addr.empty()) return false;
    auto it = table_.find(key(addr));
    // The end is exclusive: a hold of 5000 ms set at 1000 still holds at 5999 and is over at 6000.
    return it != table_.end() && now_ms < it->second.held_until;
}

bool LogonGuard::at_ceiling(int64_t now_ms) const {
    if (!on()) return false;
    const auto recent = std::count_if(line_fails_.begin(), line_fails_.end(),
                                      [&](int64_t t) { return now_ms - t < kCeilingMs; });
    return recent >= ceiling();
}

bool LogonGuard::stranger_shut_out(const std::string& addr, int64_t now_ms) const {
    // An empty address never gets into known_, so at the ceiling it is shut out, although held
    // lets it pass.
    return at_ceiling(now_ms) && !known_.contains(key(addr));
}

LogonGuard::Entry& LogonGuard::entry(const std::string& k, int64_t now_ms) {
    // Room is made before the insert: a new, still empty entry would count as stale and be erased,
    // leaving the reference dangling.
    if (!table_.contains(k)) make_room(now_ms);
    Entry& e = table_[k];
    e.touched = now_ms;
    std::erase_if(e.fails, [&](const Fail& f) { return now_ms - f.at >= kWindowMs; });
    std::erase_if(e.idle, [&](int64_t t) { return now_ms - t >= kWindowMs; });
    return e;
}

GuardNews LogonGuard::hold(Entry& e, int64_t now_ms) {
    // Starting from empty lists, the address gets its full number of tries again after the hold.
    e.fails.clear();
    e.idle.clear();
    e.held_until = now_ms + hold_ms_;
    return {true, false};
}

GuardNews LogonGuard::failed(const std::string& addr, std::string_view account, int64_t now_ms) {
    if (!on() || addr.empty()) return {};
    GuardNews news;
    // The line's count keeps no more than the ceiling's number of times.
    const bool was_at_ceiling = at_ceiling(now_ms);
    line_fails_.push_back(now_ms);
    while (line_fails_.size() > static_cast<size_t>(ceiling())) line_fails_.pop_front();
    // Reported only by the failure that crosses the ceiling: with fails_ 3 the ceiling is 30, so
    // the 30th failure within an hour sets it and the 31st does not.
    news.ceiling = !was_at_ceiling && at_ceiling(now_ms);
    Entry& e = entry(key(addr), now_ms);
    e.fails.push_back({now_ms, account_key(account)});
    // Only held is taken from hold(), whose ceiling is false and would overwrite the news above.
    if (static_cast<int>(e.fails.size()) >= fails_) news.held = hold(e, now_ms).held;
    return news;
}

GuardNews LogonGuard::idle_call(const std::string& addr, int64_t now_ms) {
    if (!on() || addr.empty()) return {};
    Entry& e = entry(key(addr), now_ms);
    e.idle.push_back(now_ms);
    if (static_cast<int>(e.idle.size()) >= kIdleCallsHeld) return hold(e, now_ms);
    return {};
}

void LogonGuard::succeeded(const std::string& addr, std::string_view account, int64_t now_ms) {
    if (addr.empty()) return;
    const std::string k = key(addr);
    // Uses find rather than entry() so that a good logon adds no record; idle calls and a running
    // hold stay.
    if (auto it = table_.find(k); it != table_.end()) {
        const std::string name = account_key(account);
        std::erase_if(it->second.fails, [&](const Fail& f) { return f.account == name; });
    }
    // A key already known only gets a new time, so nothing is evicted for it.
    if (!known_.contains(k) && known_.size() >= kMaxKnown) {
        auto oldest =
            std::min_element(known_.begin(), known_.end(),
                             [](const auto& a, const auto& b) { return a.second < b.second; });
        known_.erase(oldest);
    }
    known_[k] = now_ms;
}

// Drops the addresses that hold nothing any more; when every one still
// counts, the one touched longest ago goes.
void LogonGuard::make_room(int64_t now_ms) {
    if (table_.size() < kMaxAddresses) return;
    auto stale = [&](const std::vector<int64_t>& times) {
        // The last time is the newest, so if it is out of the window the earlier ones are too.
        return times.empty() || now_ms - times.back() >= kWindowMs;
    };
    std::erase_if(table_, [&](const auto& kv) {
        const Entry& e = kv.second;
        return now_ms >= e.held_until &&
               (e.fails.empty() || now_ms - e.fails.back().at >= kWindowMs) && stale(e.idle);
    });
    if (table_.size() < kMaxAddresses) return;
    auto oldest = std::min_element(table_.begin(), table_.end(), [](const auto& a, const auto& b) {
        return a.second.touched < b.second.touched;
    });
    table_.erase(oldest);
}

}  // namespace fg

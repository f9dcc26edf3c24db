// Failed logons by caller address: an address that fails a number of logons
// within a window is held off (told BUSY) for a while, so that nobody can
// guess passwords at the line's pace. Each failure is counted with the
// account it named, and a good logon clears only that account's failures:
// a caller who logs on as himself between guesses at another account is
// held off all the same. Calls that end without any logon count too (at a
// lower number), so that one caller who keeps calling and never types does
// not hold the line. An IPv6 caller is counted by its /64, the block one
// subscriber is given. Past a ceiling of failures an hour across all
// addresses, the line answers only addresses that have logged on before.
// Pure bookkeeping on a time the caller passes in; the tables are bounded,
// so many addresses cannot grow them without end.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace fg {

// Calls without a logon within the failure window that start a hold-off.
constexpr int kIdleCallsHeld = 3;
// Failed logons an hour on the line, per failed logon an address may have,
// past which the line answers only addresses that logged on before.
constexpr int kCeilingPerFail = 10;

// What a failed logon or an idle call started.
struct GuardNews {
    bool held = false;     // the address is held off from now
    bool ceiling = false;  // the line answers only known addresses from now
};

class LogonGuard {
public:
    // fails logons within the window start a hold-off of hold_ms; either 0
    // turns the guard off.
    LogonGuard(int fails, int64_t hold_ms) : fails_(fails), hold_ms_(hold_ms) {}

    [[nodiscard]] bool on() const { return fails_ > 0 && hold_ms_ > 0; }
    // The key an address is counted under: an IPv4 address as it is, an
    // IPv6 one as its /64.
    [[nodiscard]] static std::string key(const std::string& addr);
    // True while addr is held off.
    [[nodiscard]] bool held(const std::string& addr, int64_t now_ms) const;
    // True while the line is past its ceiling and addr never logged on.
    [[nodiscard]] bool stranger_shut_out(const std::string& addr, int64_t now_ms) const;
    // True while the failures of the last hour reach the ceiling.
    [[nodiscard]] bool at_ceiling(int64_t now_ms) const;
    [[nodiscard]] int ceiling() const { return fails_ * kCeilingPerFail; }
    // Counts a failed logon of addr naming account.
    GuardNews failed(const std::string& addr, std::string_view account, int64_t now_ms);
    // Counts a call of addr that was answered and ended without a logon.
    GuardNews idle_call(const std::string& addr, int64_t now_ms);
    // A logon of addr as account succeeded: that account's failures from
    // addr are forgotten (not those naming other accounts), and addr is
    // known from now on.
    void succeeded(const std::string& addr, std::string_view account, int64_t now_ms);
    [[nodiscard]] size_t size() const { return table_.size(); }
    [[nodiscard]] size_t known() const { return known_.size(); }

private:
    struct Fail {
        int64_t at;
        std::string account;
    };
    struct Entry {
        std::vector<Fail> fails;    // the failures within the window
        std::vector<int64_t> idle;  // the calls without a logon within the window
        int64_t held_until = 0;
        int64_t touched = 0;
    };
    Entry& entry(const std::string& k, int64_t now_ms);
    GuardNews hold(Entry& e, int64_t now_ms);
    void make_room(int64_t now_ms);

    int fails_;
    int64_t hold_ms_;
    std::unordered_map<std::string, Entry> table_;
    std::unordered_map<std::string, int64_t> known_;  // keys that logged on, and when last
    std::deque<int64_t> line_fails_;                  // the line's latest failures
};

}  // namespace fg

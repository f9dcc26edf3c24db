// Failed logons by caller address: an address that fails a number of logons
// within a window is held off (told BUSY) for a while, so that nobody can
// guess passwords at the line's pace. Pure bookkeeping on a time the caller
// passes in; the table is bounded, so many addresses cannot grow it without
// end.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace fg {

class LogonGuard {
public:
    // fails logons within the window start a hold-off of hold_ms; either 0
    // turns the guard off.
    LogonGuard(int fails, int64_t hold_ms) : fails_(fails), hold_ms_(hold_ms) {}

    [[nodiscard]] bool on() const { return fails_ > 0 && hold_ms_ > 0; }
    // True while addr is held off.
    [[nodiscard]] bool held(const std::string& addr, int64_t now_ms) const;
    // Counts a failed logon of addr; true when it starts a hold-off.
    bool failed(const std::string& addr, int64_t now_ms);
    // A logon of addr succeeded: its failures are forgotten.
    void succeeded(const std::string& addr) { table_.erase(addr); }
    [[nodiscard]] size_t size() const { return table_.size(); }

private:
    struct Entry {
        std::vector<int64_t> fails;  // times of the failures within the window
        int64_t held_until = 0;
        int64_t touched = 0;
    };
    void make_room(int64_t now_ms);

    int fails_;
    int64_t hold_ms_;
    std::unordered_map<std::string, Entry> table_;
};

}  // namespace fg

// An in-memory line between the two ends of an XMODEM transfer, on a
// simulated clock. Each end runs on its own thread and blocks in get(); time
// moves on only when both ends wait (or one has finished), straight to the
// earliest deadline or delivery, so a 60 s timeout passes at once and a run
// is the same every time. Each direction can corrupt, drop, duplicate and
// delay bytes at set rates from its own seeded generator, pass bytes through
// a filter, mark bytes damaged, and refuse output after a number of bytes.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "comm/xmodem.h"

namespace fg {

struct SimFaults {
    double corrupt = 0;        // a byte replaced by another
    double drop = 0;           // a byte lost
    double duplicate = 0;      // a byte arriving twice
    double delay = 0;          // the line stalling before a byte ...
    int64_t max_delay_ms = 0;  // ... by up to this long
};

// One byte put on the line, as the sending end put it.
struct SimSent {
    int64_t at_ms;
    uint8_t byte;
};

class XferSimLine {
public:
    explicit XferSimLine(uint32_t seed = 1) { reset(seed); }
    // Back to time 0 with nothing sent, no faults and the generators seeded anew.
    void reset(uint32_t seed = 1);

    // Faults of the direction from end `from` to the other end.
    void set_faults(int from, const SimFaults& f) { faults_[from] = f; }
    // Each byte from `from` passes keep(byte) first; false drops it.
    void set_filter(int from, std::function<bool(uint8_t)> keep) {
        filter_[from] = std::move(keep);
    }
    // After n more bytes, put from end `from` fails (returns 1).
    void fail_puts_after(int from, int n) { put_budget_[from] = n; }

    // ---- each end's side, from its own thread ----
    int put(int from, uint8_t byte, bool damaged = false);
    int get(int end, int32_t timeout_ms, int* error);
    void put_text(int from, std::string_view bytes) {
        for (char c : bytes) (void)put(from, static_cast<uint8_t>(c));
    }
    // The end has finished: it waits for nothing any more.
    void finish(int end);
    int64_t now();

    // An XferLink on end `end` (put and get; put_block and get_block too when blocks is set).
    XferLink link(int end, bool blocks = false);

    // ---- after the run ----
    const std::vector<SimSent>& sent(int from) const { return sent_[from]; }
    std::string sent_bytes(int from) const;
    // Sizes handed to put_block by end `from`.
    const std::vector<size_t>& block_calls(int from) const { return block_calls_[from]; }

private:
    struct Pending {
        int64_t at;
        uint8_t byte;
        bool damaged;
    };
    int64_t next_event(int end) const;
    void advance_if_idle();
    void deliver(int to, uint8_t byte, bool damaged, int64_t at);

    std::mutex m_;
    std::condition_variable cv_;
    int64_t now_ = 0;
    std::deque<Pending> inbox_[2];
    int64_t last_at_[2] = {0, 0};  // per direction: bytes stay in order
    bool waiting_[2] = {false, false};
    int64_t deadline_[2] = {0, 0};
    bool done_[2] = {false, false};
    SimFaults faults_[2];
    std::function<bool(uint8_t)> filter_[2];
    int put_budget_[2] = {-1, -1};
    std::mt19937 rng_[2];
    std::vector<SimSent> sent_[2];
    std::vector<size_t> block_calls_[2];
};

// Runs end 0 on this thread and end 1 on another over the line; returns when both are done.
void sim_run(XferSimLine& line, const std::function<void()>& end0,
             const std::function<void()>& end1);

// A status display that keeps every call.
struct StatusLog {
    struct Call {
        int32_t blocks;
        int32_t bytes;
        std::string text;
        bool operator==(const Call&) const = default;
    };
    std::vector<Call> calls;
    XferStatus callback() {
        return [this](int32_t bl, int32_t by, std::string_view t) {
            calls.push_back({bl, by, std::string(t)});
        };
    }
    // The texts shown, in order, empty ones left out.
    std::vector<std::string> texts() const;
};

}  // namespace fg

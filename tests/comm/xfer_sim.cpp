// The simulated XMODEM line of tests/comm/xfer_sim.h.
#include "tests/comm/xfer_sim.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace fg {

// Joins two transfer ends, each on its own thread, by a faulty line in simulated time. A put
// passes the sender's filter and faults into the other end's inbox; a get blocks until a byte is
// due or its deadline comes. The clock moves only when each unfinished end is waiting, so an end
// that stops must call finish() or time stands still. The mutex guards the state both threads
// share.
void XferSimLine::reset(uint32_t seed) {
    std::lock_guard<std::mutex> l(m_);
    now_ = 0;
    for (int e = 0; e < 2; ++e) {
        inbox_[e].clear();
        last_at_[e] = 0;
        waiting_[e] = false;
        deadline_[e] = 0;
        done_[e] = false;
        faults_[e] = {};
        filter_[e] = nullptr;
        put_budget_[e] = -1;
        // Separate generators keep one end's faults independent of how the threads interleave.
        rng_[e].seed(seed + 7919u * static_cast<uint32_t>(e));
        sent_[e].clear();
        block_calls_[e].clear();
    }
}

int XferSimLine::put(int from, uint8_t byte, bool damaged) {
    std::lock_guard<std::mutex> l(m_);
    // A spent budget refuses the byte with 1; a negative budget sets no limit. Bytes lost below
    // still return 0.
    if (put_budget_[from] == 0) return 1;
    if (put_budget_[from] > 0) --put_budget_[from];
    // Logged before filter and faults, so this is what was sent, not what arrived.
    sent_[from].push_back({now_, byte});
    if (filter_[from] && !filter_[from](byte)) return 0;
    const SimFaults& f = faults_[from];
    std::mt19937& rng = rng_[from];
    std::uniform_real_distribution<double> chance(0.0, 1.0);
    if (f.drop > 0 && chance(rng) < f.drop) return 0;
    if (f.corrupt > 0 && chance(rng) < f.corrupt) {
        // XOR with 1 to 255 always changes the byte; the damaged flag stays as it was.
        byte = static_cast<uint8_t>(byte ^ std::uniform_int_distribution<int>(1, 255)(rng));
    }
    int64_t at = now_;
    if (f.delay > 0 && chance(rng) < f.delay) {
        at += std::uniform_int_distribution<int64_t>(1, f.max_delay_ms)(rng);
    }
    const int to = 1 - from;
    deliver(to, byte, damaged, at);
    if (f.duplicate > 0 && chance(rng) < f.duplicate) deliver(to, byte, damaged, at);
    cv_.notify_all();
    return 0;
}

void XferSimLine::deliver(int to, uint8_t byte, bool damaged, int64_t at) {
    // Bytes can't overtake: if one is delayed to 500, the next one put at 100 also arrives at 500.
    // The inbox front is therefore the earliest.
    at = std::max(at, last_at_[1 - to]);
    last_at_[1 - to] = at;
    inbox_[to].push_back({at, byte, damaged});
}

int64_t XferSimLine::next_event(int end) const {
    int64_t t = deadline_[end];
    if (!inbox_[end].empty()) t = std::min(t, inbox_[end].front().at);
    return t;
}

// When neither end can go on now, moves the clock to the earliest thing that
// lets one of them go on.
void XferSimLine::advance_if_idle() {
    int64_t t = INT64_MAX;
    for (int e = 0; e < 2; ++e) {
        if (done_[e]) continue;
        if (!waiting_[e]) return;  // running: it may still put something
        int64_t ev = next_event(e);
        // This end may not have woken yet; moving the clock now could skip past its event.
        if (ev <= now_) return;  // it can go on at once
        t = std::min(t, ev);
    }
    if (t == INT64_MAX) return;
    now_ = t;
    cv_.notify_all();
}

int XferSimLine::get(int end, int32_t timeout_ms, int* error) {
    std::unique_lock<std::mutex> l(m_);
    deadline_[end] = now_ + std::max<int32_t>(timeout_ms, 0);
    for (;;) {
        auto& q = inbox_[end];
        // Tested before the deadline, so a byte due exactly at the deadline is still delivered.
        if (!q.empty() && q.front().at <= now_) {
            Pending p = q.front();
            q.pop_front();
            if (error) *error = p.damaged ? 1 : 0;
            waiting_[end] = false;
            return p.byte;
        }
        if (now_ >= deadline_[end]) {
            waiting_[end] = false;
            return kXferNoByte;
        }
        waiting_[end] = true;
        advance_if_idle();
        // The call above may have moved the clock to this end's own event; its notify came before
        // this wait and would be missed.
        if (now_ < next_event(end)) cv_.wait(l);
    }
}

void XferSimLine::finish(int end) {
    std::lock_guard<std::mutex> l(m_);
    done_[end] = true;
    waiting_[end] = false;
    // The other end may already be waiting, with nobody else left to move the clock.
    advance_if_idle();
    cv_.notify_all();
}

int64_t XferSimLine::now() {
    std::lock_guard<std::mutex> l(m_);
    return now_;
}

XferLink XferSimLine::link(int end, bool blocks) {
    XferLink k;
    k.put = [this, end](uint8_t b) { return put(end, b); };
    k.get = [this, end](int32_t ms, int* e) { return get(end, ms, e); };
    k.now = [this] { return now(); };
    if (blocks) {
        k.get_block = [this, end](uint8_t* out, size_t n, int32_t ms, int* error) {
            size_t got = 0;
            for (int e = 0; got < n; ++got) {
                // The timeout starts anew for each byte. A short count with error 0 means timeout,
                // with 1 a damaged byte, which is consumed but not counted.
                int ch = get(end, ms, &e);
                if (ch == kXferNoByte || e != 0) {
                    if (error) *error = e;
                    return got;
                }
                out[got] = static_cast<uint8_t>(ch);
            }
            if (error) *error = 0;
            return got;
        };
        k.put_block = [this, end](const uint8_t* p, size_t n) {
            {
                // Released before the loop, because put() locks the same mutex.
                std::lock_guard<std::mutex> l(m_);
                block_calls_[end].push_back(n);
            }
            for (size_t i = 0; i < n; ++i) {
                if (int r = put(end, p[i]); r != 0) return r;
            }
            return 0;
        };
    }
    return k;
}

// Takes no lock, so call it when no end is sending, as after sim_run().
std::string XferSimLine::sent_bytes(int from) const {
    std::string s;
    for (const SimSent& b : sent_[from]) s += static_cast<char>(b.byte);
    return s;
}

void sim_run(XferSimLine& line, const std::function<void()>& end0,
             const std::function<void()>& end1) {
    std::thread other([&] {
        end1();
        line.finish(1);
    });
    end0();
    line.finish(0);
    other.join();
}

std::vector<std::string> StatusLog::texts() const {
    std::vector<std::string> out;
    for (const Call& c : calls) {
        if (!c.text.empty()) out.push_back(c.text);
    }
    return out;
}

}  // namespace fg

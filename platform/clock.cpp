// Real and simulated clocks and the one wait.
#include "platform/clock.h"

#include <time.h>

#include <algorithm>
#include <cerrno>

#include "platform/fatal.h"

namespace fg {

Deadline deadline_after(int64_t now_ms, long ms) {
    constexpr int64_t kMsPerSecond = 1000;
    constexpr int64_t kTick = 10;        // the clock is read in hundredths
    constexpr int64_t kCarryFrom = 950;  // milliseconds above this (up to 1000) round up
    int64_t second = now_ms / kMsPerSecond;
    int64_t within = now_ms % kMsPerSecond;
    if (within < 0) {  // before the epoch: keeps the hundredths in 0..99
        within += kMsPerSecond;
        --second;
    }
    int64_t millis = within / kTick * kTick;
    if (ms >= kMsPerSecond) {
        second += ms / kMsPerSecond;
        millis += ms % kMsPerSecond;
    } else {
        millis += ms;
    }
    if (millis > kCarryFrom && millis <= kMsPerSecond) {
        millis = 0;
        ++second;
    } else if (millis > kMsPerSecond) {
        ++second;
        millis -= kMsPerSecond;
    }
    // Passed once the clock's second is later, or within the same second once
    // its hundredths are beyond millis (at once for a negative wait).
    if (millis < 0) return Deadline{second * kMsPerSecond};
    return Deadline{second * kMsPerSecond + millis / kTick * kTick + kTick};
}

std::tm Clock::local(int64_t ms) {
    time_t t = static_cast<time_t>(ms / 1000);
    std::tm tm{};
    localtime_r(&t, &tm);
    return tm;
}

void Clock::add(Pollable* p) {
    if (std::find(sources_.begin(), sources_.end(), p) == sources_.end()) sources_.push_back(p);
}

void Clock::remove(Pollable* p) {
    sources_.erase(std::remove(sources_.begin(), sources_.end(), p), sources_.end());
}

bool Clock::service_all(int64_t now) {
    bool input = false;
    // A source may remove itself while serviced; iterate over a copy, kept
    // from one pass to the next (a service within a service has its own).
    std::vector<Pollable*> nested;
    std::vector<Pollable*>& copy = servicing_ ? nested : service_copy_;
    const bool outer = !servicing_;
    servicing_ = true;
    copy.assign(sources_.begin(), sources_.end());
    for (Pollable* p : copy) {
        if (std::find(sources_.begin(), sources_.end(), p) == sources_.end()) continue;
        if (p->service(now)) input = true;
    }
    if (outer) servicing_ = false;
    return input;
}

int64_t Clock::earliest_deadline(int64_t deadline) const {
    int64_t t = deadline;
    for (const Pollable* p : sources_) t = std::min(t, p->next_deadline());
    return t;
}

namespace {
int64_t clock_ms(clockid_t id) {
    timespec ts{};
    clock_gettime(id, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}
}  // namespace

int64_t RealClock::now_ms() { return clock_ms(CLOCK_MONOTONIC); }

int64_t RealClock::wall_ms() { return clock_ms(CLOCK_REALTIME); }

void RealClock::wait(int64_t deadline_ms) {
    // The poll set is built again on every pass, in storage kept from one
    // wait to the next (a wait within a service has its own).
    Scratch nested;
    Scratch& s = waiting_ ? nested : scratch_;
    const bool outer = !waiting_;
    waiting_ = true;
    wait_passes(deadline_ms, s);
    if (outer) waiting_ = false;
}

void RealClock::wait_passes(int64_t deadline_ms, Scratch& s) {
    std::vector<pollfd>& fds = s.fds;
    std::vector<Pollable*>& polled = s.polled;
    std::vector<size_t>& ends = s.ends;  // where each polled source's entries end
    bool skipped = false;                // a pass without a poll was made
    for (;;) {
        fds.clear();
        polled.clear();
        ends.clear();
        for (Pollable* p : sources_) {
            p->poll_fds(fds);
            polled.push_back(p);
            ends.push_back(fds.size());
        }
        int64_t now = now_ms();
        int64_t until = earliest_deadline(deadline_ms);
        int timeout = -1;
        if (until != kNever) timeout = static_cast<int>(std::clamp<int64_t>(until - now, 0, 60000));
        if (fds.empty() && timeout < 0) timeout = 60000;
        // A source already due (bytes held for room that the main code has
        // just made) is serviced at once, without a poll: once in a wait,
        // and never when the wait itself is due, so a wait of no time still
        // looks at every descriptor.
        const bool skip = timeout == 0 && deadline_ms > now && !skipped;
        skipped = skipped || skip;
        int rc = skip ? 0 : poll(fds.data(), fds.size(), timeout);
        if (rc < 0 && errno != EINTR) FG_FATAL("poll failed");
        if (rc <= 0)
            for (pollfd& f : fds) f.revents = 0;
        // Each source hears what the poll said of its own descriptors.
        size_t begin = 0;
        for (size_t i = 0; i < polled.size(); ++i) {
            const std::span<const pollfd> mine(fds.data() + begin, ends[i] - begin);
            if (std::find(sources_.begin(), sources_.end(), polled[i]) != sources_.end())
                polled[i]->polled(mine);
            begin = ends[i];
        }
        now = now_ms();
        if (service_all(now) || now >= deadline_ms) return;
    }
}

void SimClock::wait(int64_t deadline_ms) {
    for (int pass = 0;; ++pass) {
        int64_t until = earliest_deadline(deadline_ms);
        FG_CHECK(until != kNever);  // nothing could ever end this wait
        FG_CHECK(pass < 1000000);   // a source that never lets time move on
        if (until > now_) now_ = until;
        if (service_all(now_) || now_ >= deadline_ms) return;
    }
}

int64_t local_ms(int year, int month, int day, int hour, int minute, int second, int ms) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    tm.tm_isdst = -1;
    return static_cast<int64_t>(mktime(&tm)) * 1000 + ms;
}

}  // namespace fg

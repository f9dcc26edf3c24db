// The host's one clock and its one wait.
//
// Two readings: now_ms(), monotonic milliseconds, on which every deadline,
// time-out and delay runs, so that setting the system clock neither stretches
// nor cuts a wait; and wall_ms(), milliseconds since 1970 (UTC), read only for
// the times that are shown or logged and for clock-time events (the local
// date and time come from the C library's time zone). Every waiting loop of
// the host sleeps in Clock::wait, which returns when a source (the line, the
// console, a signal) brings new input or when the deadline passes. The real
// clock sleeps in poll(); the simulated clock of the tests jumps straight to
// the next deadline.
#pragma once

#include <poll.h>

#include <cstdint>
#include <ctime>
#include <span>
#include <vector>

namespace fg {

constexpr int64_t kNever = INT64_MAX;

// The end of a wait: the first monotonic millisecond at which it has passed.
// A loop makes its own and hands it to the wait; nothing else can move it.
struct Deadline {
    int64_t at = kNever;
    [[nodiscard]] bool passed(int64_t now_ms) const { return now_ms >= at; }
    // The earlier of this deadline and a moment.
    [[nodiscard]] Deadline or_before(int64_t moment_ms) const {
        return Deadline{moment_ms < at ? moment_ms : at};
    }
};

// The host's waits of ms milliseconds started at now_ms, with the host's tick
// rounding: the start is read in hundredths of a second, a deadline landing
// in the last 50 ms of a second moves to the next whole second, and the wait
// has passed from the first hundredth beyond that deadline.
[[nodiscard]] Deadline deadline_after(int64_t now_ms, long ms);

// What the poll before a service said of a source's descriptors, so that the
// service reads, accepts or drains only what poll reported. Without a report
// (a service that no poll came before, as on the simulated clock) or for a
// descriptor the poll did not watch for that event, everything may be tried.
class PollReport {
public:
    // The source's own entries of the poll just made, with their revents.
    void set(std::span<const pollfd> fds) {
        fds_.assign(fds.begin(), fds.end());
        known_ = true;
    }
    // Forgets the report (at the end of the service it was for).
    void clear() { known_ = false; }
    // True unless the poll watched fd for events and reported none of them
    // (nor an error or hang-up).
    [[nodiscard]] bool may(int fd, short events) const {
        if (!known_ || fd < 0) return true;
        for (const pollfd& p : fds_) {
            if (p.fd != fd || (p.events & events) == 0) continue;
            return (p.revents & (events | POLLERR | POLLHUP | POLLNVAL)) != 0;
        }
        return true;
    }
    // True when the poll watched fd for events and reported one of them (or
    // an error or hang-up); false when it was not watched or no poll is known.
    [[nodiscard]] bool ready(int fd, short events) const {
        if (!known_ || fd < 0) return false;
        for (const pollfd& p : fds_)
            if (p.fd == fd && (p.events & events) != 0 &&
                (p.revents & (events | POLLERR | POLLHUP | POLLNVAL)) != 0)
                return true;
        return false;
    }

private:
    std::vector<pollfd> fds_;
    bool known_ = false;
};

// Something the wait services: a line, the console, the signal pipe.
class Pollable {
public:
    virtual ~Pollable() = default;
    // Adds the descriptors to watch (with the events wanted) to out.
    virtual void poll_fds(std::vector<pollfd>& out) { (void)out; }
    // The entries poll_fds added, with what the poll reported, just before
    // the service that follows the poll (the real clock only).
    virtual void polled(std::span<const pollfd> mine) { (void)mine; }
    // The source's own next timer (monotonic ms), or kNever.
    virtual int64_t next_deadline() const { return kNever; }
    // Moves bytes and runs the source's timers. Returns true when new input is
    // ready for the main code (a byte received, a key pressed), which ends the wait.
    virtual bool service(int64_t now_ms) = 0;
};

class Clock {
public:
    virtual ~Clock() = default;
    // Monotonic milliseconds.
    virtual int64_t now_ms() = 0;
    // Milliseconds since 1970 by the system clock.
    virtual int64_t wall_ms() = 0;
    // Sleeps until deadline_ms (monotonic) has passed or a source reports new
    // input. Services every source at least once.
    virtual void wait(int64_t deadline_ms) = 0;
    void wait_until(Deadline d) { wait(d.at); }

    // Local calendar time of a moment (ms since 1970).
    static std::tm local(int64_t ms);
    std::tm local_now() { return local(wall_ms()); }

    void add(Pollable* p);
    void remove(Pollable* p);

protected:
    // Services every source once; true when one reported new input.
    bool service_all(int64_t now);
    int64_t earliest_deadline(int64_t deadline) const;
    std::vector<Pollable*> sources_;

private:
    std::vector<Pollable*> service_copy_;
    bool servicing_ = false;
};

// The system's clocks (CLOCK_MONOTONIC and CLOCK_REALTIME); waits in poll().
class RealClock final : public Clock {
public:
    int64_t now_ms() override;
    int64_t wall_ms() override;
    void wait(int64_t deadline_ms) override;

private:
    struct Scratch {
        std::vector<pollfd> fds;
        std::vector<Pollable*> polled;
        std::vector<size_t> ends;
    };
    void wait_passes(int64_t deadline_ms, Scratch& s);
    Scratch scratch_;
    bool waiting_ = false;
};

// Simulated time for tests: wait() jumps to the earliest of its deadline and the
// sources' deadlines. A wait with nothing that could ever end it is a test bug
// and aborts. The wall clock runs with the monotonic one, start_ms apart from
// zero, until step_wall() sets it like an administrator would.
class SimClock final : public Clock {
public:
    explicit SimClock(int64_t start_ms) : now_(start_ms) {}
    int64_t now_ms() override { return now_; }
    int64_t wall_ms() override { return now_ + wall_offset_; }
    void wait(int64_t deadline_ms) override;
    // Both clocks to this wall time (ms since 1970).
    void set(int64_t ms) { now_ = ms - wall_offset_; }
    void advance(int64_t ms) { now_ += ms; }
    // The system clock is set: the wall time jumps, the monotonic time does not.
    void step_wall(int64_t delta_ms) { wall_offset_ += delta_ms; }

private:
    int64_t now_;
    int64_t wall_offset_ = 0;
};

// Local time → ms since 1970, for tests that start at a given clock time.
int64_t local_ms(int year, int month, int day, int hour, int minute, int second, int ms = 0);

}  // namespace fg

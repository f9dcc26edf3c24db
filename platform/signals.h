// The signals that ask the host to stop (SIGTERM, SIGHUP, SIGINT), delivered
// through a self-pipe so that the host's one wait wakes when one arrives.
// While a SignalWatch lives, SIGPIPE is ignored for the whole process: a
// caller who vanishes from a socket is seen as a failed write instead.
#pragma once

#include <signal.h>

#include <vector>

#include "platform/clock.h"

namespace fg {

class SignalWatch final : public Pollable {
public:
    // Installs the handlers; only one SignalWatch may exist at a time.
    SignalWatch();
    // Puts the previous handlers back.
    ~SignalWatch() override;
    SignalWatch(const SignalWatch&) = delete;
    SignalWatch& operator=(const SignalWatch&) = delete;

    // True once a stop signal has arrived.
    bool stop_requested() const;
    // The last stop signal that arrived, or 0.
    int last_signal() const;

    void poll_fds(std::vector<pollfd>& out) override;
    void polled(std::span<const pollfd> mine) override { report_.set(mine); }
    // Drains the pipe; true when a signal arrived since the last call, which
    // ends the wait so that the host looks at stop_requested().
    bool service(int64_t now_ms) override;

private:
    static constexpr int kWatched[] = {SIGTERM, SIGHUP, SIGINT};
    static constexpr int kCount = sizeof(kWatched) / sizeof(kWatched[0]);
    int read_fd_ = -1;
    PollReport report_;
    struct sigaction old_[kCount] = {};
    struct sigaction old_pipe_ = {};
};

}  // namespace fg

// SignalWatch: a handler that only sets a flag and writes one byte into a
// pipe; the wait polls the pipe's read end.
#include "platform/signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/fatal.h"

namespace fg {

namespace {

// What the handler may touch: the stop flag and the pipe's write end.
volatile sig_atomic_t g_stop_signal = 0;
volatile sig_atomic_t g_pipe_write = -1;

void on_stop_signal(int sig) {
    int saved = errno;
    g_stop_signal = sig;
    char byte = 1;
    // A full pipe already holds a wake-up; the byte is not needed then.
    if (g_pipe_write >= 0) (void)!::write(g_pipe_write, &byte, 1);
    errno = saved;
}

}  // namespace

SignalWatch::SignalWatch() {
    FG_CHECK(g_pipe_write < 0);  // one watch at a time: the handler has one pipe
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) FG_FATAL("cannot create the signal pipe");
    read_fd_ = fds[0];
    g_pipe_write = fds[1];
    g_stop_signal = 0;

    struct sigaction sa = {};
    sa.sa_handler = on_stop_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no SA_RESTART: a blocking call returns EINTR and the host looks
    for (int i = 0; i < kCount; ++i) ::sigaction(kWatched[i], &sa, &old_[i]);

    struct sigaction ign = {};
    ign.sa_handler = SIG_IGN;
    sigemptyset(&ign.sa_mask);
    ::sigaction(SIGPIPE, &ign, &old_pipe_);
}

SignalWatch::~SignalWatch() {
    for (int i = 0; i < kCount; ++i) ::sigaction(kWatched[i], &old_[i], nullptr);
    ::sigaction(SIGPIPE, &old_pipe_, nullptr);
    int w = g_pipe_write;
    g_pipe_write = -1;
    ::close(w);
    ::close(read_fd_);
}

bool SignalWatch::stop_requested() const { return g_stop_signal != 0; }

int SignalWatch::last_signal() const { return g_stop_signal; }

void SignalWatch::poll_fds(std::vector<pollfd>& out) { out.push_back({read_fd_, POLLIN, 0}); }

bool SignalWatch::service(int64_t now_ms) {
    (void)now_ms;
    const bool readable = report_.may(read_fd_, POLLIN);
    report_.clear();
    if (!readable) return false;  // the poll saw nothing in the pipe
    bool arrived = false;
    char buf[64];
    ssize_t n;
    while ((n = ::read(read_fd_, buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0) arrived = true;
    return arrived;
}

}  // namespace fg

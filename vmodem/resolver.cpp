// Name lookup on a helper thread for the virtual modem's dialing.
#include "vmodem/resolver.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <unistd.h>

#include <mutex>
#include <system_error>
#include <thread>

namespace fg {

// Looks a host name up without stalling the owner's wait: a detached thread runs the blocking
// lookup, stores the addresses here under mu and writes a byte to the pipe. The owner polls
// wait_fd(), then calls done(), which moves the addresses over. Thread and Resolver both hold a
// reference, and whichever lets go last closes the pipe.
struct Resolver::Shared {
    std::mutex mu;
    bool finished = false;
    std::vector<NetAddr> addrs;
    int pipe_rd = -1;
    int pipe_wr = -1;
    ~Shared() {
        if (pipe_rd >= 0) close(pipe_rd);
        if (pipe_wr >= 0) close(pipe_wr);
    }
};

namespace {
bool is_numeric(const std::string& host) {
    in6_addr a6{};
    in_addr a4{};
    return inet_pton(AF_INET, host.c_str(), &a4) == 1 ||
           inet_pton(AF_INET6, host.c_str(), &a6) == 1;
}
}  // namespace

Resolver::Resolver(const std::string& host, int port) {
    std::string error;
    int fds[2];
    if (is_numeric(host) || pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        addrs_ = net_resolve(host, port, false, error);
        done_ = true;
        return;
    }
    shared_ = std::make_shared<Shared>();
    shared_->pipe_rd = fds[0];
    shared_->pipe_wr = fds[1];
    try {
        // Captures by value, since the thread may outlive the Resolver and the constructor's
        // arguments.
        std::thread([s = shared_, host, port] {
            std::string err;
            std::vector<NetAddr> found = net_resolve(host, port, false, err);
            std::lock_guard<std::mutex> lock(s->mu);
            s->addrs = std::move(found);
            s->finished = true;
            (void)!write(s->pipe_wr, "", 1);
        }).detach();
    } catch (const std::system_error&) {
        // No thread to be had: look the name up here, holding the wait briefly.
        shared_.reset();  // closes the pipe
        addrs_ = net_resolve(host, port, false, error);
        done_ = true;
    }
}

Resolver::~Resolver() = default;

bool Resolver::done() {
    if (done_) return true;
    std::lock_guard<std::mutex> lock(shared_->mu);
    if (!shared_->finished) return false;
    addrs_ = std::move(shared_->addrs);
    done_ = true;
    return true;
}

// The byte is never read from the pipe, so the descriptor stays readable until done() takes the
// result and this turns to -1.
int Resolver::wait_fd() const { return done_ || !shared_ ? -1 : shared_->pipe_rd; }

}  // namespace fg

// The link of the host benchmark (bench/host_bench.py) for the programs that
// are not the host: a relay in the virtual modem's place, and the
// stop-and-wait floor at both ends of it.
//
//   bench_link relay FD PORT [BPS]   passes bytes between the descriptor FD
//                                    (the sender's end of a socket pair) and
//                                    one TCP connection taken on 127.0.0.1:PORT,
//                                    paced by the virtual modem's own pacer at
//                                    BPS (0 or none: unpaced)
//   bench_link floor-send BLOCK COUNT   on standard input and output: waits for
//                                    a byte, then COUNT blocks of BLOCK bytes,
//                                    each answered by one byte, then one byte
//                                    (the end) answered by one byte
//   bench_link floor-recv BLOCK COUNT   the other end: one byte to start, one
//                                    byte for each block, one for the end
//
// The relay does what the virtual modem does for a raw call and no more: one
// poll, one read for each arrival, one write for each run the pacer lets go.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "vmodem/pacer.h"

namespace {

using fg::Pacer;

int64_t now_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// One direction of the relay: what was read and not yet passed on.
struct Way {
    int from;
    int to;
    Pacer pacer;
    std::string queue;
    bool closed = false;
};

bool pass_on(Way& w, int64_t now) {
    w.pacer.update(now);
    size_t n = w.pacer.allowance(w.queue.size());
    w.pacer.set_waiting(n < w.queue.size());
    if (n == 0) return true;
    ssize_t sent = ::send(w.to, w.queue.data(), n, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent < 0 && errno != EAGAIN) return false;
    if (sent > 0) {
        w.pacer.take(static_cast<size_t>(sent));
        w.queue.erase(0, static_cast<size_t>(sent));
    }
    w.pacer.set_waiting(!w.queue.empty());
    return true;
}

int relay(int fd, int port, long bps) {
    int ls = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(ls, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(ls, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(ls, 1) != 0) {
        std::perror("relay: listen");
        return 2;
    }
    std::printf("listening\n");
    std::fflush(stdout);
    int call = ::accept(ls, nullptr, nullptr);
    ::close(ls);
    if (call < 0) return 2;
    ::setsockopt(call, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    Way ways[2] = {{fd, call, Pacer(bps), {}, false}, {call, fd, Pacer(bps), {}, false}};
    char buf[4096];
    for (;;) {
        pollfd p[2];
        int64_t next = -1;
        for (int i = 0; i < 2; ++i) {
            Way& w = ways[i];
            short ev = 0;
            if (!w.closed && w.queue.size() < sizeof buf) ev |= POLLIN;
            p[i] = {w.from, ev, 0};
            if (!w.queue.empty()) {
                int64_t t = w.pacer.paced() ? w.pacer.next_ms(w.queue.size()) : now_ms();
                next = next < 0 ? t : std::min(next, t);
            }
        }
        if (ways[0].closed && ways[1].closed && ways[0].queue.empty() && ways[1].queue.empty())
            return 0;
        int timeout = next < 0 ? -1 : static_cast<int>(std::max<int64_t>(0, next - now_ms()));
        if (::poll(p, 2, timeout) < 0 && errno != EINTR) return 2;
        const int64_t now = now_ms();
        for (int i = 0; i < 2; ++i) {
            Way& w = ways[i];
            if ((p[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
                ssize_t n = ::recv(w.from, buf, sizeof buf, MSG_DONTWAIT);
                if (n > 0)
                    w.queue.append(buf, static_cast<size_t>(n));
                else if (n == 0 || errno != EAGAIN)
                    w.closed = true;
            }
            if (!pass_on(w, now)) return 0;  // the far end is gone
            if (w.closed && w.queue.empty()) ::shutdown(w.to, SHUT_WR);
        }
    }
}

bool read_all(int fd, char* buf, size_t n) {
    size_t got = 0;
    while (got < n) {
        ssize_t r = ::read(fd, buf + got, n - got);
        if (r <= 0) return false;
        got += static_cast<size_t>(r);
    }
    return true;
}

bool write_all(int fd, const char* buf, size_t n) {
    size_t done = 0;
    while (done < n) {
        ssize_t w = ::write(fd, buf + done, n - done);
        if (w <= 0) return false;
        done += static_cast<size_t>(w);
    }
    return true;
}

int floor_send(size_t block, long count) {
    std::vector<char> b(block, 'x');
    char c;
    if (!read_all(0, &c, 1)) return 1;
    for (long i = 0; i < count; ++i) {
        if (!write_all(1, b.data(), block) || !read_all(0, &c, 1)) return 1;
    }
    c = 4;
    if (!write_all(1, &c, 1) || !read_all(0, &c, 1)) return 1;
    return 0;
}

int floor_recv(size_t block, long count) {
    std::vector<char> b(block);
    char c = 'C';
    if (!write_all(1, &c, 1)) return 1;
    c = 6;
    for (long i = 0; i < count; ++i) {
        if (!read_all(0, b.data(), block) || !write_all(1, &c, 1)) return 1;
    }
    if (!read_all(0, &c, 1)) return 1;
    c = 6;
    return write_all(1, &c, 1) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "relay" && argc >= 4)
        return relay(std::atoi(argv[2]), std::atoi(argv[3]), argc > 4 ? std::atol(argv[4]) : 0);
    if (mode == "floor-send" && argc == 4)
        return floor_send(static_cast<size_t>(std::atol(argv[2])), std::atol(argv[3]));
    if (mode == "floor-recv" && argc == 4)
        return floor_recv(static_cast<size_t>(std::atol(argv[2])), std::atol(argv[3]));
    std::fprintf(stderr,
                 "usage: bench_link relay FD PORT [BPS] | floor-send BLOCK COUNT | "
                 "floor-recv BLOCK COUNT\n");
    return 2;
}

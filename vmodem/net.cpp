// Non-blocking TCP for the virtual modem.
#include "vmodem/net.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/tcp.h>  // struct tcp_info with its byte counts
#include <netdb.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace fg {

namespace {
// Wraps the socket calls so that callers get an owned SocketFd, plain return codes and addresses
// as text. Listening and connecting both start from the NetAddr list of net_resolve;
// net_connect_start only begins a connect, and net_connect_result gives its outcome once the
// socket is writable. Accepted and outgoing sockets get the same tuning. net_send and net_recv use
// 0 for "try again later" and -1 for the end of the connection. The address helpers work on
// numeric text and tell IPv6 from IPv4 by a colon.
constexpr int kBacklog = 8;

// Reads the flags first so that the others on the descriptor survive. Only the listening socket
// needs this; call sockets are made non-blocking when they are created.
void set_nonblocking(int fd) {
    int flags = fcntl(fd, F_GETFL, 0);
    if (flags >= 0) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

constexpr int kKeepIdleS = 60;         // an idle call is probed after a minute
constexpr int kKeepIntervalS = 10;     // then every 10 s
constexpr int kKeepCount = 3;          // three unanswered probes: the peer is gone
constexpr int kUserTimeoutMs = 60000;  // data unacknowledged for a minute: the peer is gone

// A call's socket: keystrokes and short replies go out at once rather than
// being coalesced, and a peer that vanished without closing is noticed.
void tune_call_socket(int fd) {
    int one = 1;
    // The results of these calls are ignored: a socket that refuses an option still carries the
    // call, only without that tuning.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &kKeepIdleS, sizeof kKeepIdleS);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &kKeepIntervalS, sizeof kKeepIntervalS);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &kKeepCount, sizeof kKeepCount);
    // Keepalive probes an idle connection; this bounds the other case, sent data that is never
    // acknowledged, which retransmission could keep alive far longer.
    setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &kUserTimeoutMs, sizeof kUserTimeoutMs);
}
}  // namespace

SocketFd& SocketFd::operator=(SocketFd&& o) noexcept {
    // Without this test a self-move would close the descriptor and then keep -1.
    if (this != &o) {
        reset();
        fd_ = o.release();
    }
    return *this;
}

// Hands the descriptor over without closing it; from here on the caller must close it.
int SocketFd::release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
}

void SocketFd::reset() {
    if (fd_ >= 0) close(fd_);
    // Back to -1, so a second reset or the destructor does not close a number the system may have
    // reused.
    fd_ = -1;
}

std::vector<NetAddr> net_resolve(const std::string& host, int port, bool passive,
                                 std::string& error) {
    addrinfo hints{};
    // Both families are asked for, so one name can give several addresses, kept in the resolver's
    // order.
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV | (passive ? AI_PASSIVE : 0);
    addrinfo* res = nullptr;
    std::string service = std::to_string(port);
    int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &res);
    std::vector<NetAddr> out;
    // error is written only here, so on success the caller's text stays as it was; there is no
    // list to free on this path.
    if (rc != 0) {
        error = host + ": " + gai_strerror(rc);
        return out;
    }
    for (addrinfo* p = res; p; p = p->ai_next) {
        NetAddr a;
        // Copied out because freeaddrinfo below releases the list; sockaddr_storage is large
        // enough for either family.
        std::memcpy(&a.addr, p->ai_addr, p->ai_addrlen);
        a.len = p->ai_addrlen;
        out.push_back(a);
    }
    freeaddrinfo(res);
    return out;
}

SocketFd net_listen(const std::string& addr, int port, std::string& error) {
    std::vector<NetAddr> addrs = net_resolve(addr, port, true, error);
    // The first address that can be bound wins, and only that one is listened on, even when the
    // name has more.
    for (const NetAddr& a : addrs) {
        SocketFd fd(socket(a.addr.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (!fd.valid()) continue;
        int one = 1;
        // Must come before bind: it lets a restarted program take the port while old connections
        // linger in TIME_WAIT.
        setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (bind(fd.get(), reinterpret_cast<const sockaddr*>(&a.addr), a.len) == 0 &&
            listen(fd.get(), kBacklog) == 0) {
            set_nonblocking(fd.get());
            error.clear();  // an earlier address of the name may have failed
            return fd;
        }
        error = addr + ":" + std::to_string(port) + ": " + std::strerror(errno);
    }
    // Reached with no text when socket() failed for each address, since that path only moves on to
    // the next.
    if (error.empty()) error = addr + ": no address to listen on";
    return {};
}

// Tells the port the kernel chose when the socket was bound to port 0; 0 also stands for failure.
int net_local_port(int fd) {
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len) != 0) return 0;
    if (ss.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in*>(&ss)->sin_port);
    if (ss.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port);
    return 0;
}

namespace {

// The numeric address of ss (an IPv4 caller that an IPv6 listener sees as
// ::ffff:a.b.c.d as a.b.c.d) and its port; empty when it is neither family.
PeerName address_of(const sockaddr_storage& ss) {
    char text[INET6_ADDRSTRLEN] = {};
    if (ss.ss_family == AF_INET) {
        const auto& a4 = reinterpret_cast<const sockaddr_in&>(ss);
        inet_ntop(AF_INET, &a4.sin_addr, text, sizeof text);
        return {text, ntohs(a4.sin_port), {}};
    }
    if (ss.ss_family == AF_INET6) {
        const auto& a6 = reinterpret_cast<const sockaddr_in6&>(ss);
        // A mapped address keeps its IPv4 part in the last 4 of 16 bytes, hence the + 12. One
        // caller thus has the same text whichever kind of listener took the call.
        if (IN6_IS_ADDR_V4MAPPED(&a6.sin6_addr))
            inet_ntop(AF_INET, a6.sin6_addr.s6_addr + 12, text, sizeof text);
        else
            inet_ntop(AF_INET6, &a6.sin6_addr, text, sizeof text);
        return {text, ntohs(a6.sin6_port), {}};
    }
    return {};
}

}  // namespace

std::string PeerName::text() const {
    if (addr.empty()) return "unknown";
    const bool v6 = addr.find(':') != std::string::npos;
    // Comes before the port is added, as a client named by a proxy has none.
    if (!via.empty()) return addr + " via " + via;
    return (v6 ? "[" + addr + "]" : addr) + ":" + std::to_string(port);
}

PeerName net_peer(int fd) {
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    if (fd < 0 || getpeername(fd, reinterpret_cast<sockaddr*>(&ss), &len) != 0) return {};
    return address_of(ss);
}

std::string net_address(int fd, bool peer) {
    if (peer) return net_peer(fd).addr;
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    if (fd < 0 || getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len) != 0) return {};
    return address_of(ss).addr;
}

std::string net_block(const std::string& a, int v4_bits, int v6_bits) {
    unsigned char bytes[16] = {};
    const bool v6 = a.find(':') != std::string::npos;
    const int family = v6 ? AF_INET6 : AF_INET;
    const int size = v6 ? 16 : 4;
    const int bits = std::clamp(v6 ? v6_bits : v4_bits, 0, size * 8);
    // A full-width block returns before parsing, so its spelling is kept. Narrower ones go through
    // inet_ntop, so different spellings of one IPv6 block end up as the same text.
    if (bits == size * 8 || inet_pton(family, a.c_str(), bytes) != 1) return a;
    for (int i = 0; i < size; ++i) {
        const int keep = std::clamp(bits - i * 8, 0, 8);
        bytes[i] &= static_cast<unsigned char>(0xff00 >> keep);
    }
    char text[INET6_ADDRSTRLEN] = {};
    inet_ntop(family, bytes, text, sizeof text);
    return std::string(text) + "/" + std::to_string(bits);
}

std::string net_canonical(const std::string& a) {
    char text[INET6_ADDRSTRLEN] = {};
    in_addr a4{};
    in6_addr a6{};
    if (a.find(':') == std::string::npos) {
        if (inet_pton(AF_INET, a.c_str(), &a4) != 1) return {};
        inet_ntop(AF_INET, &a4, text, sizeof text);
    } else {
        if (inet_pton(AF_INET6, a.c_str(), &a6) != 1) return {};
        if (IN6_IS_ADDR_V4MAPPED(&a6))
            inet_ntop(AF_INET, a6.s6_addr + 12, text, sizeof text);
        else
            inet_ntop(AF_INET6, &a6, text, sizeof text);
    }
    return text;
}

// Compares text, so it relies on the canonical form: a longer spelling of ::1 does not match.
bool net_is_loopback(const std::string& a) { return a.starts_with("127.") || a == "::1"; }

SocketFd net_accept(int listen_fd) {
    // On Linux an accepted socket does not inherit the listener's non-blocking flag, so it is
    // asked for here.
    SocketFd fd(accept4(listen_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
    if (fd.valid()) tune_call_socket(fd.get());
    return fd;
}

SocketFd net_connect_start(const NetAddr& a, int& err) {
    SocketFd fd(socket(a.addr.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd.valid()) {
        err = errno;
        return fd;
    }
    tune_call_socket(fd.get());
    // EINPROGRESS is the normal answer of a non-blocking connect, so err 0 means under way or
    // already connected.
    if (connect(fd.get(), reinterpret_cast<const sockaddr*>(&a.addr), a.len) != 0 &&
        errno != EINPROGRESS) {
        // Saved before the return, where closing the socket could change errno.
        err = errno;
        return {};
    }
    err = 0;
    return fd;
}

int net_connect_result(int fd) {
    int err = 0;
    socklen_t len = sizeof err;
    // Reading SO_ERROR also clears it, so the outcome should be fetched once and kept.
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) return errno;
    return err;
}

// May take fewer than n bytes; the caller keeps the rest and sends it later.
ssize_t net_send(int fd, const void* data, size_t n) {
    ssize_t rc = send(fd, data, n, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (rc >= 0) return rc;
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return 0;
    return -1;
}

ssize_t net_recv(int fd, void* data, size_t n) {
    ssize_t rc = recv(fd, data, n, MSG_DONTWAIT);
    if (rc > 0) return rc;
    if (rc < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return 0;
    // recv returns 0 at end of stream, which becomes -1 because 0 here means nothing waits. n must
    // be above 0, or an open connection would look ended.
    return -1;
}

uint64_t net_bytes_taken(int fd) {
    tcp_info ti{};
    socklen_t len = sizeof ti;
    int waiting = 0;
    // The kernel sets len to what it filled in; a shorter tcp_info without the byte count gives 0.
    if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &ti, &len) != 0 ||
        len < offsetof(tcp_info, tcpi_bytes_received) + sizeof ti.tcpi_bytes_received ||
        ::ioctl(fd, FIONREAD, &waiting) != 0 || waiting < 0)
        return 0;
    uint64_t got = ti.tcpi_bytes_received;
    // With 5000 bytes arrived and 1200 still waiting, 3800 were read. The two numbers are sampled
    // one after the other, so data arriving in between can make waiting the larger; the test keeps
    // the unsigned difference from wrapping.
    return got > static_cast<uint64_t>(waiting) ? got - static_cast<uint64_t>(waiting) : 0;
}

}  // namespace fg

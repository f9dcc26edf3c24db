// Thin non-blocking TCP helpers for the virtual modem: an owned socket,
// listening, accepting, name lookup and a connect that completes later.
#pragma once

#include <sys/socket.h>
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace fg {

// An owned descriptor, closed when dropped.
class SocketFd {
public:
    SocketFd() = default;
    explicit SocketFd(int fd) : fd_(fd) {}
    SocketFd(SocketFd&& o) noexcept : fd_(o.release()) {}
    SocketFd& operator=(SocketFd&& o) noexcept;
    SocketFd(const SocketFd&) = delete;
    SocketFd& operator=(const SocketFd&) = delete;
    ~SocketFd() { reset(); }
    [[nodiscard]] int get() const { return fd_; }
    [[nodiscard]] bool valid() const { return fd_ >= 0; }
    int release();
    void reset();

private:
    int fd_ = -1;
};

struct NetAddr {
    sockaddr_storage addr{};
    socklen_t len = 0;
};

// Who is at the other end of a connection.
struct PeerName {
    std::string addr;   // numeric; an IPv4 address mapped into IPv6 as IPv4; empty when unknown
    int port = 0;       // 0 for a client named by a proxy
    std::string via{};  // the proxy that named this client ("192.0.2.1:41022"), or empty
    // "192.0.2.7:50412", "[2001:db8::7]:50412", "unknown", or for a client
    // a proxy named, "203.0.113.9 via 192.0.2.1:41022"
    [[nodiscard]] std::string text() const;
    bool operator==(const PeerName&) const = default;
};

// The peer of a connected socket; empty when it cannot be told (gone already).
[[nodiscard]] PeerName net_peer(int fd);

// Addresses of host:port (numeric or a name); empty with error set on failure.
// Names are looked up through the resolver, which may take a moment.
[[nodiscard]] std::vector<NetAddr> net_resolve(const std::string& host, int port, bool passive,
                                               std::string& error);

// A non-blocking listening socket on addr:port; invalid with error set on failure.
[[nodiscard]] SocketFd net_listen(const std::string& addr, int port, std::string& error);

// The local port a socket is bound to.
[[nodiscard]] int net_local_port(int fd);

// The numeric address of a connected socket's peer (peer true) or of its
// own end, without the port; an IPv4 address mapped into IPv6 is given as
// IPv4. Empty when the socket has none.
[[nodiscard]] std::string net_address(int fd, bool peer);

// The block a numeric address (as net_address gives it) belongs to, as
// text: its first v4_bits (an IPv4 address) or v6_bits (IPv6) with the rest
// zero, and "/BITS" after it ("192.0.2.0/24", "2001:db8:1:2::/64"); a whole
// address (32 or 128 bits) as it is. Text that is no address stays as it is.
[[nodiscard]] std::string net_block(const std::string& a, int v4_bits, int v6_bits);

// The canonical text of a numeric IPv4 or IPv6 address (an IPv4 address
// mapped into IPv6 as IPv4); empty when a is no such address.
[[nodiscard]] std::string net_canonical(const std::string& a);

// True when the numeric address a (as net_address gives it) is a loopback one.
[[nodiscard]] bool net_is_loopback(const std::string& a);

// One waiting connection, non-blocking; invalid when none is waiting.
[[nodiscard]] SocketFd net_accept(int listen_fd);

// Starts a non-blocking connect; invalid with err (errno) set when it failed at once.
[[nodiscard]] SocketFd net_connect_start(const NetAddr& a, int& err);

// The outcome of a connect once the socket is writable: 0 or an errno value.
[[nodiscard]] int net_connect_result(int fd);

// Sends without blocking or SIGPIPE: bytes sent, 0 when it would block, -1 when the peer is gone.
[[nodiscard]] ssize_t net_send(int fd, const void* data, size_t n);

// Receives without blocking: bytes read, 0 when none waits, -1 at end of stream or on error.
[[nodiscard]] ssize_t net_recv(int fd, void* data, size_t n);

// The bytes read so far from a TCP socket (what arrived less what still
// waits in the kernel), whoever read them; 0 when the kernel cannot tell.
[[nodiscard]] uint64_t net_bytes_taken(int fd);

}  // namespace fg

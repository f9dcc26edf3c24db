// One call's connection as the virtual modem sees it, whatever carries it: a
// TCP socket (telnet or raw), an SSH channel or a browser's WebSocket. A link
// moves the caller's bytes without blocking; the modem keeps the codecs that
// depend on the call (telnet, UTF-8) and the buffers. A listener turns a
// connection into a link once it is a call (at once for TCP, at the shell
// request for SSH, at the WebSocket upgrade for a browser).
#pragma once

#include <poll.h>
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "platform/line.h"
#include "vmodem/net.h"

namespace fg {

// How the caller's end speaks: telnet and raw carry bytes as the host writes
// them; SSH and browser callers have UTF-8 terminals.
enum class LinkKind { kTelnet, kRaw, kSsh, kWeb };

class CallLink {
public:
    virtual ~CallLink() = default;
    [[nodiscard]] virtual LinkKind kind() const = 0;
    // The caller's bytes, up to n: the count, 0 when none waits, -1 once the
    // caller is gone and nothing is left.
    [[nodiscard]] virtual ssize_t recv(uint8_t* buf, size_t n) = 0;
    // Offers n bytes: how many were taken, 0 when the link is full, -1 when
    // the caller is gone.
    [[nodiscard]] virtual ssize_t send(const char* data, size_t n) = 0;
    // The socket poll() watches for the caller's bytes, or -1 when the link
    // reads through a library of its own (SSH, WebSocket).
    [[nodiscard]] virtual int fd() const { return -1; }
    // True when the caller's bytes may wait inside the link itself (read
    // from the socket but not yet taken), where poll() cannot see them.
    [[nodiscard]] virtual bool holds_input() const { return false; }
    // The caller's address and port.
    [[nodiscard]] virtual PeerName peer() const = 0;
    // The window size the caller's end reported (SSH's pty request and
    // window changes, the browser page's terminal); 0 x 0 when it did not.
    [[nodiscard]] virtual CallerTerminal terminal() const { return {}; }
    // The transport's own work (protocol packets, queued output).
    virtual void service(int64_t now_ms) { (void)now_ms; }
    // Descriptors to watch; want_read false while the modem takes no more.
    virtual void poll_fds(std::vector<pollfd>& out, bool want_read, bool want_write) = 0;
    // Ends the call from this side: what was taken still goes out, and last
    // after it whatever the link's room, then the connection closes as the
    // transport closes it.
    virtual void hang_up(std::string_view last = {}) = 0;
    // True once a hung-up link has nothing left to send and may be dropped.
    [[nodiscard]] virtual bool hung_up() const = 0;
};

// A connection a listener closed without letting it become a call.
struct Refusal {
    LinkKind kind;
    PeerName peer;
    const char* why;
};
// The widest or tallest terminal a caller's end may report; a larger value
// is taken as not known (a pseudo-terminal's size is 16 bits, and no screen
// is this large).
constexpr int kMaxTermSide = 4096;

// Connections one address may have in their handshake at once (an SSH key
// exchange, an HTTP request being read or answered); more from it are closed
// at once, so that no client holds every slot of a listener and a caller
// from another address still gets through. Addresses count by their block
// (handshake_block), so that a few neighbouring addresses are one; and when
// every slot is taken, the handshake idle longest makes room for a new one:
// of those that never sent a byte the oldest, else the one whose client was
// last heard longest ago (a real caller speaks at once and keeps speaking).
// One heard (or taken) within kIdleHandshakeMs is not idle, so that clients
// that open connection after connection cannot close a caller's young one.
constexpr size_t kHandshakesPerAddress = 2;
constexpr int64_t kIdleHandshakeMs = 1000;

// The block a caller's address counts under for its handshakes: an IPv4
// address's /24, an IPv6 address's /64.
[[nodiscard]] inline std::string handshake_block(const std::string& addr) {
    return net_block(addr, 24, 64);
}

// Where calls come from: a listening socket and the connections that are not
// calls yet (an SSH handshake, an HTTP request).
class CallListener {
public:
    virtual ~CallListener() = default;
    // The connections refused since the last take, oldest first.
    [[nodiscard]] std::vector<Refusal> take_refusals() { return std::exchange(refused_, {}); }
    virtual void poll_fds(std::vector<pollfd>& out) = 0;
    [[nodiscard]] virtual int64_t next_deadline() const { return kNever; }
    // Accepts and serves connections (accepting only when the poll reported
    // a connection waiting); returns the next one that became a call, or
    // null when none did.
    [[nodiscard]] virtual std::unique_ptr<CallLink> service(int64_t now_ms,
                                                            const PollReport& report) = 0;

protected:
    // Notes that the connection on fd is closed without becoming a call.
    void refused(LinkKind kind, int fd, const char* why);

private:
    std::vector<Refusal> refused_;
};

// A TCP call (telnet or raw): the socket itself.
class TcpLink final : public CallLink {
public:
    TcpLink(SocketFd fd, LinkKind kind) : fd_(std::move(fd)), kind_(kind) {}
    LinkKind kind() const override { return kind_; }
    int fd() const override { return fd_.get(); }
    ssize_t recv(uint8_t* buf, size_t n) override { return net_recv(fd_.get(), buf, n); }
    ssize_t send(const char* data, size_t n) override { return net_send(fd_.get(), data, n); }
    PeerName peer() const override { return net_peer(fd_.get()); }
    void poll_fds(std::vector<pollfd>& out, bool want_read, bool want_write) override;
    // The kernel sends what it holds after the close.
    void hang_up(std::string_view last) override;
    bool hung_up() const override { return !fd_.valid(); }

private:
    SocketFd fd_;
    LinkKind kind_;
};

// The listening socket of telnet or raw calls: every connection is a call.
class TcpListener final : public CallListener {
public:
    TcpListener(SocketFd fd, LinkKind kind) : fd_(std::move(fd)), kind_(kind) {}
    void poll_fds(std::vector<pollfd>& out) override { out.push_back({fd_.get(), POLLIN, 0}); }
    std::unique_ptr<CallLink> service(int64_t now_ms, const PollReport& report) override;
    [[nodiscard]] int port() const { return net_local_port(fd_.get()); }

private:
    SocketFd fd_;
    LinkKind kind_;
};

}  // namespace fg

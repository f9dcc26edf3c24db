// A browser caller's WebSocket (RFC 6455, framed by wslay): binary messages
// carry the call's bytes both ways (a text message from the page counts as
// its bytes too). Frames the server must refuse (unmasked, a control frame
// too long, a message past kWsMaxMessage, fragments that add up past it)
// close the connection with the code for it. Nothing blocks: the socket is
// read only while the modem takes bytes, and no more is queued while
// kWsMaxQueued bytes or kWsMaxQueuedMsgs messages wait for a slow reader.
// wslay answers each ping with a pong of its own, queued beside those
// messages: a browser that leaves twice that much unread (pings it sends
// without reading the pongs) is not read until it reads.
#pragma once

#include <wslay/wslay.h>

#include <memory>
#include <string>

#include "vmodem/call_link.h"

namespace fg {

constexpr size_t kWsMaxMessage = 65536;  // longest message taken, fragments added up
constexpr size_t kWsMaxQueued = 16384;   // bytes queued for the browser before the modem waits
constexpr size_t kWsMaxQueuedMsgs = 64;  // messages queued for it before the modem waits

class WebCall final : public CallLink {
public:
    // The connection after its upgrade request: handshake is the 101
    // response still to be sent, early what the browser sent after its head,
    // size the page's terminal's as its request gave it.
    static std::unique_ptr<WebCall> start(SocketFd fd, std::string handshake, std::string early,
                                          CallerTerminal size = {});
    ~WebCall() override;
    WebCall(const WebCall&) = delete;
    WebCall& operator=(const WebCall&) = delete;

    LinkKind kind() const override { return LinkKind::kWeb; }
    ssize_t recv(uint8_t* buf, size_t n) override;
    ssize_t send(const char* data, size_t n) override;
    bool holds_input() const override { return !in_.empty(); }
    // The socket's peer, or the client a trusted proxy named for it.
    PeerName peer() const override { return caller_.addr.empty() ? net_peer(fd_.get()) : caller_; }
    void set_caller(PeerName who) { caller_ = std::move(who); }
    CallerTerminal terminal() const override { return size_; }
    void service(int64_t now_ms) override;
    void poll_fds(std::vector<pollfd>& out, bool want_read, bool want_write) override;
    void hang_up(std::string_view last) override;
    bool hung_up() const override;

private:
    WebCall(SocketFd fd, std::string handshake, std::string early);
    [[nodiscard]] bool flush_raw();
    // The browser leaves so much unread (the modem's bytes and wslay's own
    // answers) that it is not read until it reads.
    [[nodiscard]] bool backed_up() const;
    void pump_out();
    static ssize_t on_recv(wslay_event_context_ptr, uint8_t* buf, size_t len, int, void* self);
    static ssize_t on_send(wslay_event_context_ptr, const uint8_t* data, size_t len, int,
                           void* self);
    static void on_msg(wslay_event_context_ptr, const wslay_event_on_msg_recv_arg* arg, void* self);

    SocketFd fd_;
    wslay_event_context_ptr ctx_ = nullptr;
    std::string raw_out_;  // the handshake response, before any frame
    std::string early_;    // frames that came with the request head
    std::string in_;       // the browser's bytes for the modem
    bool gone_ = false;
    bool closing_ = false;
    CallerTerminal size_;
    PeerName caller_;  // set when a proxy named the client
};

}  // namespace fg

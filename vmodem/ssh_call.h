// One SSH connection of the virtual modem, from the key exchange to the end
// of the call (libssh, server side, non-blocking). Any user name is let in
// without a password ("none" or keyboard-interactive with no prompts), since
// the host's own logon follows over the encrypted channel. One session
// channel is taken; a pty request and window changes are accepted (their
// size is the caller's terminal's), and a
// shell or exec request makes the connection a call. Every other channel and
// request is refused, and a client that keeps opening channels is
// disconnected. libssh answers requests (global ones, the channel's) as it
// reads them, and holds what the socket does not take: a client that goes on
// sending while it leaves those answers unread (kSshUnreadInput bytes read
// from it while they wait) is disconnected before they pile up. Everything
// runs in the host's one wait: the listener and the modem service the
// connection when its descriptor is ready.
#pragma once

#include <libssh/callbacks.h>
#include <libssh/libssh.h>
#include <libssh/server.h>

#include <memory>

#include "vmodem/call_link.h"

namespace fg {

// Bytes taken from a client while libssh holds output the socket did not take.
constexpr uint64_t kSshUnreadInput = 65536;

class SshCall final : public CallLink {
public:
    // Takes over fd, accepted on the listener of bind; null when libssh
    // cannot start a session on it.
    static std::unique_ptr<SshCall> start(ssh_bind bind, SocketFd fd, int64_t now_ms);
    ~SshCall() override;
    SshCall(const SshCall&) = delete;
    SshCall& operator=(const SshCall&) = delete;

    // The handshake's progress (before the connection is a call).
    void setup_step();
    // The client asked for a shell or a command: the connection is a call.
    [[nodiscard]] bool wants_call() const { return call_asked_; }
    // Gone, or failed, or too slow to become a call or too pushy.
    [[nodiscard]] bool dead(int64_t now_ms) const;
    // The connection's socket (which libssh reads itself).
    [[nodiscard]] int socket_fd() const { return ssh_get_fd(session_); }
    // The client has said who it is (its banner came).
    [[nodiscard]] bool client_spoke() const { return ssh_get_clientbanner(session_) != nullptr; }

    LinkKind kind() const override { return LinkKind::kSsh; }
    ssize_t recv(uint8_t* buf, size_t n) override;
    ssize_t send(const char* data, size_t n) override;
    bool holds_input() const override { return read_full_; }
    PeerName peer() const override { return net_peer(ssh_get_fd(session_)); }
    CallerTerminal terminal() const override { return size_; }
    void service(int64_t now_ms) override;
    void poll_fds(std::vector<pollfd>& out, bool want_read, bool want_write) override;
    void hang_up(std::string_view last) override;
    bool hung_up() const override;

private:
    explicit SshCall(ssh_session s, int64_t now_ms);
    [[nodiscard]] bool connected() const;
    // Ends the connection of a client that keeps sending while it leaves
    // the answers unread; before each turn of libssh's reading.
    void check_unread();
    ssh_channel open_channel();
    void set_size(int cols, int rows);
    static ssh_channel on_channel_open(ssh_session s, void* self);
    static int on_auth_none(ssh_session s, const char* user, void* self);
    static int on_message(ssh_session s, ssh_message msg, void* self);
    static int on_pty(ssh_session, ssh_channel, const char*, int, int, int, int, void*);
    static int on_window(ssh_session, ssh_channel, int, int, int, int, void*);
    static int on_shell(ssh_session, ssh_channel, void* self);
    static int on_exec(ssh_session, ssh_channel, const char*, void* self);

    ssh_session session_;
    ssh_event event_ = nullptr;  // from the end of the key exchange
    ssh_channel channel_ = nullptr;
    ssh_server_callbacks_struct server_cb_{};
    ssh_channel_callbacks_struct channel_cb_{};
    int64_t deadline_;  // the connection must be a call by then
    bool kex_done_ = false;
    bool failed_ = false;
    bool call_asked_ = false;
    bool closing_ = false;
    int opens_ = 0;            // channels asked for
    bool read_full_ = false;   // the last read filled what was asked: more may wait
    bool out_waits_ = false;   // libssh held output at the last look
    uint64_t taken_mark_ = 0;  // bytes taken from the client when that began
    CallerTerminal size_;      // from the pty request and window changes
};

}  // namespace fg

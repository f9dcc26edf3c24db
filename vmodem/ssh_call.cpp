// An SSH connection: key exchange, the open door for any user, the one
// session channel, and the channel's bytes as the call's.
#include "vmodem/ssh_call.h"

#include <algorithm>

namespace fg {

namespace {
// 60 s from the connection to the shell request: time for a person to
// accept the host key at the first call; a scanner that never gets that far
// is let go then.
constexpr int64_t kSetupMs = 60000;
constexpr int kMaxChannelOpens = 8;  // a client asking for more is disconnected
constexpr size_t kSendChunk = 16384;
}  // namespace

std::unique_ptr<SshCall> SshCall::start(ssh_bind bind, SocketFd fd, int64_t now_ms) {
    ssh_session s = ssh_new();
    if (!s) return nullptr;
    if (ssh_bind_accept_fd(bind, s, fd.get()) != SSH_OK) {
        ssh_free(s);
        return nullptr;
    }
    (void)fd.release();  // the session closes it
    std::unique_ptr<SshCall> c(new SshCall(s, now_ms));
    c->setup_step();
    return c;
}

SshCall::SshCall(ssh_session s, int64_t now_ms) : session_(s), deadline_(now_ms + kSetupMs) {
    server_cb_.userdata = this;
    server_cb_.auth_none_function = on_auth_none;
    server_cb_.channel_open_request_session_function = on_channel_open;
    ssh_callbacks_init(&server_cb_);
    ssh_set_server_callbacks(session_, &server_cb_);
    ssh_set_message_callback(session_, on_message, this);
    ssh_set_auth_methods(session_, SSH_AUTH_METHOD_NONE | SSH_AUTH_METHOD_INTERACTIVE);
    ssh_set_blocking(session_, 0);
}

SshCall::~SshCall() {
    if (connected()) ssh_disconnect(session_);
    if (event_) {
        ssh_event_remove_session(event_, session_);
        ssh_event_free(event_);
    }
    ssh_free(session_);  // and the channel with it
}

bool SshCall::connected() const { return !failed_ && ssh_is_connected(session_) != 0; }

// libssh reads what has come and answers it at once: while the socket does
// not take what it holds, every answer stays in memory. A client reads
// those answers (its window of the call's bytes keeps the host's own in
// bounds); one that goes on sending meanwhile is left.
void SshCall::check_unread() {
    if (failed_) return;
    bool waits = (ssh_get_poll_flags(session_) & SSH_WRITE_PENDING) != 0;
    if (!waits) {
        out_waits_ = false;
        return;
    }
    uint64_t taken = net_bytes_taken(ssh_get_fd(session_));
    if (!out_waits_) {
        out_waits_ = true;
        taken_mark_ = taken;
    } else if (taken > taken_mark_ + kSshUnreadInput) {
        failed_ = true;
    }
}

void SshCall::setup_step() {
    if (failed_) return;
    if (!kex_done_) {
        int rc = ssh_handle_key_exchange(session_);
        if (rc == SSH_AGAIN) return;
        if (rc != SSH_OK) {
            failed_ = true;
            return;
        }
        kex_done_ = true;
        event_ = ssh_event_new();
        if (!event_ || ssh_event_add_session(event_, session_) != SSH_OK) {
            failed_ = true;
            return;
        }
    }
    check_unread();
    if (!failed_ && ssh_event_dopoll(event_, 0) == SSH_ERROR && !connected()) failed_ = true;
}

bool SshCall::dead(int64_t now_ms) const {
    return failed_ || (kex_done_ && !connected()) || opens_ > kMaxChannelOpens ||
           (!call_asked_ && now_ms >= deadline_);
}

// ---- libssh's callbacks ----

int SshCall::on_auth_none(ssh_session, const char*, void*) { return SSH_AUTH_SUCCESS; }

ssh_channel SshCall::on_channel_open(ssh_session, void* self) {
    return static_cast<SshCall*>(self)->open_channel();
}

ssh_channel SshCall::open_channel() {
    ++opens_;
    if (channel_ || opens_ > kMaxChannelOpens) return nullptr;  // refused
    channel_ = ssh_channel_new(session_);
    if (!channel_) return nullptr;
    channel_cb_.userdata = this;
    channel_cb_.channel_pty_request_function = on_pty;
    channel_cb_.channel_pty_window_change_function = on_window;
    channel_cb_.channel_shell_request_function = on_shell;
    channel_cb_.channel_exec_request_function = on_exec;
    ssh_callbacks_init(&channel_cb_);
    ssh_set_channel_callbacks(channel_, &channel_cb_);
    return channel_;
}

// What the server callbacks leave: keyboard-interactive is let in like
// "none"; other channel types are counted and, like everything else,
// refused by libssh's default reply.
int SshCall::on_message(ssh_session, ssh_message msg, void* self) {
    int type = ssh_message_type(msg);
    int sub = ssh_message_subtype(msg);
    if (type == SSH_REQUEST_AUTH && sub == SSH_AUTH_METHOD_INTERACTIVE) {
        ssh_message_auth_reply_success(msg, 0);
        return 0;
    }
    if (type == SSH_REQUEST_CHANNEL_OPEN) ++static_cast<SshCall*>(self)->opens_;
    return 1;
}

// The terminal's size in characters; a size out of range (0 or negative:
// not given) leaves the dimension unknown.
void SshCall::set_size(int cols, int rows) {
    size_.cols = cols > 0 && cols <= kMaxTermSide ? cols : 0;
    size_.rows = rows > 0 && rows <= kMaxTermSide ? rows : 0;
}

int SshCall::on_pty(ssh_session, ssh_channel, const char*, int cols, int rows, int, int,
                    void* self) {
    static_cast<SshCall*>(self)->set_size(cols, rows);
    return 0;
}

int SshCall::on_window(ssh_session, ssh_channel, int cols, int rows, int, int, void* self) {
    static_cast<SshCall*>(self)->set_size(cols, rows);
    return 0;
}

int SshCall::on_shell(ssh_session, ssh_channel, void* self) {
    static_cast<SshCall*>(self)->call_asked_ = true;
    return 0;
}

int SshCall::on_exec(ssh_session, ssh_channel, const char*, void* self) {
    static_cast<SshCall*>(self)->call_asked_ = true;
    return 0;
}

// ---- the call ----

ssize_t SshCall::recv(uint8_t* buf, size_t n) {
    check_unread();  // reading the channel reads the socket too
    if (!channel_ || !connected() || ssh_channel_is_closed(channel_)) return -1;
    if (n == 0) return 0;
    int rc = ssh_channel_read_nonblocking(channel_, buf, static_cast<uint32_t>(n), 0);
    read_full_ = rc == static_cast<int>(n);
    if (rc > 0) return rc;
    if (rc < 0 || ssh_channel_is_eof(channel_) || !connected()) return -1;
    return 0;
}

ssize_t SshCall::send(const char* data, size_t n) {
    if (!channel_ || !connected() || ssh_channel_is_closed(channel_)) return -1;
    // libssh holds what the socket has not taken: no more until it is out.
    if (ssh_get_poll_flags(session_) & SSH_WRITE_PENDING) return 0;
    size_t w = std::min<size_t>({n, ssh_channel_window_size(channel_), kSendChunk});
    if (w == 0) return 0;
    int rc = ssh_channel_write(channel_, data, static_cast<uint32_t>(w));
    return rc >= 0 ? rc : -1;
}

void SshCall::service(int64_t now_ms) {
    (void)now_ms;
    check_unread();
    if (event_ && connected()) (void)ssh_event_dopoll(event_, 0);
}

void SshCall::poll_fds(std::vector<pollfd>& out, bool want_read, bool want_write) {
    (void)want_read;  // the protocol is always read; the channel's window holds the caller back
    if (!connected()) return;
    short ev = POLLIN;
    // What the modem holds goes as soon as the window has room (the socket,
    // writable at once, ends the wait); a closed window opens with a packet.
    bool pending = ssh_get_poll_flags(session_) & SSH_WRITE_PENDING;
    bool room = channel_ && ssh_channel_window_size(channel_) > 0;
    if (pending || (want_write && room)) ev |= POLLOUT;
    out.push_back({ssh_get_fd(session_), ev, 0});
}

void SshCall::hang_up(std::string_view last) {
    closing_ = true;
    if (!channel_ || !connected() || ssh_channel_is_closed(channel_)) return;
    size_t n = std::min<size_t>(last.size(), ssh_channel_window_size(channel_));
    if (n > 0) (void)ssh_channel_write(channel_, last.data(), static_cast<uint32_t>(n));
    (void)ssh_channel_request_send_exit_status(channel_, 0);
    (void)ssh_channel_send_eof(channel_);
    (void)ssh_channel_close(channel_);
}

// Done once the client has gone: it closes the connection when its channel is closed.
bool SshCall::hung_up() const { return closing_ && !connected(); }

}  // namespace fg

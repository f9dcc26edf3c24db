// The WebSocket of a browser call, on wslay's event API over the socket.
#include "vmodem/web_call.h"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

namespace fg {

namespace {
// Tested before each read and not after, so in_ can pass it: at 4095 bytes held one more read is
// made, and a message of up to kWsMaxMessage bytes may follow.
constexpr size_t kInCap = 4096;  // the browser's bytes held before the socket is not read
constexpr uint16_t kCloseNormal = 1000;
}  // namespace

std::unique_ptr<WebCall> WebCall::start(SocketFd fd, std::string handshake, std::string early,
                                        CallerTerminal size) {
    std::unique_ptr<WebCall> c(new WebCall(std::move(fd), std::move(handshake), std::move(early)));
    // The other methods hand ctx_ to wslay unchecked, so an object whose context failed to
    // initialise must not leave here.
    if (!c->ctx_) return nullptr;
    c->size_ = size;
    c->pump_out();
    return c;
}

WebCall::WebCall(SocketFd fd, std::string handshake, std::string early)
    : fd_(std::move(fd)), raw_out_(std::move(handshake)), early_(std::move(early)) {
    wslay_event_callbacks cb{};
    cb.recv_callback = on_recv;
    cb.send_callback = on_send;
    cb.on_msg_recv_callback = on_msg;
    // wslay keeps this as the user pointer for the callbacks, so the object must stay at one
    // address for as long as ctx_ lives.
    if (wslay_event_context_server_init(&ctx_, &cb, this) != 0) {
        ctx_ = nullptr;
        return;
    }
    wslay_event_config_set_max_recv_msg_length(ctx_, kWsMaxMessage);
}

WebCall::~WebCall() {
    if (ctx_) wslay_event_context_free(ctx_);
}

ssize_t WebCall::on_recv(wslay_event_context_ptr ctx, uint8_t* buf, size_t len, int, void* self) {
    WebCall& c = *static_cast<WebCall*>(self);
    if (c.in_.size() >= kInCap || c.backed_up()) {
        wslay_event_set_error(ctx, WSLAY_ERR_WOULDBLOCK);
        return -1;
    }
    // These bytes came before anything still in the socket, so they must run out first or the
    // frames would be parsed out of order.
    if (!c.early_.empty()) {
        size_t n = std::min(len, c.early_.size());
        std::copy_n(c.early_.begin(), n, buf);
        c.early_.erase(0, n);
        return static_cast<ssize_t>(n);
    }
    ssize_t n = ::recv(c.fd_.get(), buf, len, MSG_DONTWAIT);
    if (n > 0) return n;
    // A return of 0 is the peer's end of stream: errno means nothing then, and the failure set
    // below makes recv mark the call gone.
    bool again = n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR);
    wslay_event_set_error(ctx, again ? WSLAY_ERR_WOULDBLOCK : WSLAY_ERR_CALLBACK_FAILURE);
    return -1;
}

ssize_t WebCall::on_send(wslay_event_context_ptr ctx, const uint8_t* data, size_t len, int,
                         void* self) {
    WebCall& c = *static_cast<WebCall*>(self);
    ssize_t n = net_send(c.fd_.get(), data, len);
    if (n > 0) return n;
    wslay_event_set_error(ctx, n == 0 ? WSLAY_ERR_WOULDBLOCK : WSLAY_ERR_CALLBACK_FAILURE);
    return -1;
}

void WebCall::on_msg(wslay_event_context_ptr, const wslay_event_on_msg_recv_arg* arg, void* self) {
    WebCall& c = *static_cast<WebCall*>(self);
    // wslay reports control frames here too; their payload is not part of the call and must not
    // reach the modem.
    if (arg->opcode == WSLAY_BINARY_FRAME || arg->opcode == WSLAY_TEXT_FRAME)
        c.in_.append(reinterpret_cast<const char*>(arg->msg), arg->msg_length);
}

bool WebCall::backed_up() const {
    // send stops queueing at 64 messages or 16384 bytes, so with 64 waiting, 64 pongs can still
    // join them before reading stops at 128.
    return wslay_event_get_queued_msg_count(ctx_) >= 2 * kWsMaxQueuedMsgs ||
           wslay_event_get_queued_msg_length(ctx_) >= 2 * kWsMaxQueued;
}

// The handshake response goes first; false while some of it waits.
bool WebCall::flush_raw() {
    if (raw_out_.empty()) return true;
    ssize_t n = net_send(fd_.get(), raw_out_.data(), raw_out_.size());
    if (n < 0) gone_ = true;
    if (n > 0) raw_out_.erase(0, static_cast<size_t>(n));
    return raw_out_.empty();
}

void WebCall::pump_out() {
    // No frame may leave before the whole 101 response has, as the browser would take it for part
    // of the HTTP head.
    if (gone_ || !flush_raw()) return;
    if (wslay_event_want_write(ctx_) && wslay_event_send(ctx_) != 0) gone_ = true;
    // wslay sends a close ahead of queued messages: it is queued only once
    // the last of them is out.
    if (closing_ && !gone_ && !wslay_event_get_close_sent(ctx_) &&
        wslay_event_get_queued_msg_count(ctx_) == 0) {
        (void)wslay_event_queue_close(ctx_, kCloseNormal, nullptr, 0);
        if (wslay_event_send(ctx_) != 0) gone_ = true;
    }
}

ssize_t WebCall::recv(uint8_t* buf, size_t n) {
    if (!gone_ && !closing_ && raw_out_.empty() && wslay_event_want_read(ctx_)) {
        if (wslay_event_recv(ctx_) != 0) gone_ = true;
        pump_out();  // pongs, and the answer to a close or a bad frame
    }
    size_t k = std::min(n, in_.size());
    std::copy_n(in_.begin(), k, buf);
    in_.erase(0, k);
    // Held bytes are handed over before the end is reported: with 5000 held and n 2048, calls
    // return 2048, 2048 and 904, and only then -1.
    if (k > 0) return static_cast<ssize_t>(k);
    // The browser closed (or broke the protocol, and is being told so).
    if (gone_ || !wslay_event_want_read(ctx_)) return -1;
    return 0;
}

ssize_t WebCall::send(const char* data, size_t n) {
    if (gone_ || wslay_event_get_close_sent(ctx_)) return -1;
    size_t queued = wslay_event_get_queued_msg_length(ctx_);
    // A return of 0 means nothing was taken and the caller must offer the bytes again; the flush
    // makes room for that.
    if (n == 0 || !raw_out_.empty() || queued >= kWsMaxQueued ||
        wslay_event_get_queued_msg_count(ctx_) >= kWsMaxQueuedMsgs) {
        pump_out();
        return 0;
    }
    // Takes only what fits: with 16000 bytes queued and 1000 offered, 384 are taken. The count
    // returned is of bytes queued, not yet sent.
    n = std::min(n, kWsMaxQueued - queued);
    wslay_event_msg msg{WSLAY_BINARY_FRAME, reinterpret_cast<const uint8_t*>(data), n};
    if (wslay_event_queue_msg(ctx_, &msg) != 0) return -1;
    pump_out();
    return static_cast<ssize_t>(n);
}

void WebCall::service(int64_t now_ms) {
    (void)now_ms;
    pump_out();
}

void WebCall::poll_fds(std::vector<pollfd>& out, bool want_read, bool want_write) {
    if (gone_) return;
    short ev = 0;
    // These conditions match those under which recv and on_recv read; asking for POLLIN when they
    // would not read makes poll return at once, over and over.
    if (want_read && !closing_ && raw_out_.empty() && wslay_event_want_read(ctx_) &&
        in_.size() < kInCap && !backed_up())
        ev |= POLLIN;
    // What the modem holds is taken as soon as there is room: the socket,
    // writable at once, ends the wait so that the modem can hand it over.
    bool room = wslay_event_get_queued_msg_length(ctx_) < kWsMaxQueued &&
                wslay_event_get_queued_msg_count(ctx_) < kWsMaxQueuedMsgs;
    if (!raw_out_.empty() || wslay_event_want_write(ctx_) || (want_write && room)) ev |= POLLOUT;
    // With no event wanted the socket is left out, since poll reports POLLHUP and POLLERR even for
    // an empty mask.
    if (ev != 0) out.push_back({fd_.get(), ev, 0});
}

// The last text skips send's limits, so it is queued even behind a full queue; a second call adds
// no further text.
void WebCall::hang_up(std::string_view last) {
    if (!closing_ && !gone_ && !wslay_event_get_close_sent(ctx_) && !last.empty()) {
        wslay_event_msg msg{WSLAY_BINARY_FRAME, reinterpret_cast<const uint8_t*>(last.data()),
                            last.size()};
        (void)wslay_event_queue_msg(ctx_, &msg);
    }
    // Must be set before pump_out, which queues the close frame only when it sees this flag.
    closing_ = true;
    pump_out();
}

bool WebCall::hung_up() const {
    // A lost connection counts only after hang_up; until then recv and send report it with -1. The
    // browser's own close frame is not waited for.
    return closing_ &&
           (gone_ || (wslay_event_get_close_sent(ctx_) && !wslay_event_want_write(ctx_)));
}

}  // namespace fg

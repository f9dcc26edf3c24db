// TCP calls: the socket of a telnet or raw call and its listener.
#include "vmodem/call_link.h"

namespace fg {

namespace {
// Refusals kept between two takes (the modem takes them every pass); the
// journal could not list more than that anyway.
constexpr size_t kMaxRefusals = 64;
}  // namespace

void CallListener::refused(LinkKind kind, int fd, const char* why) {
    if (refused_.size() < kMaxRefusals) refused_.push_back({kind, net_peer(fd), why});
}

void TcpLink::poll_fds(std::vector<pollfd>& out, bool want_read, bool want_write) {
    short ev = static_cast<short>((want_read ? POLLIN : 0) | (want_write ? POLLOUT : 0));
    // poll() reports an error or hang-up even for no events: a socket that is
    // not being read or written is left out, or a reset peer would wake the
    // wait at once until reading resumes.
    if (ev != 0 && fd_.valid()) out.push_back({fd_.get(), ev, 0});
}

void TcpLink::hang_up(std::string_view last) {
    if (!last.empty() && fd_.valid()) (void)net_send(fd_.get(), last.data(), last.size());
    fd_.reset();
}

std::unique_ptr<CallLink> TcpListener::service(int64_t now_ms, const PollReport& report) {
    (void)now_ms;
    if (!report.may(fd_.get(), POLLIN)) return nullptr;
    SocketFd fd = net_accept(fd_.get());
    if (!fd.valid()) return nullptr;
    return std::make_unique<TcpLink>(std::move(fd), kind_);
}

}  // namespace fg

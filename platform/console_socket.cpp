// The console socket: listening, the one attached console, its keys and the
// screen's changes sent without ever waiting for it.
#include "platform/console_socket.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace fg {

namespace {

// Past this many unsent bytes no more changes are queued: they are sent as
// one once the console has read what it has.
constexpr size_t kQueuedMax = 16 * 1024;
constexpr size_t kReadChunk = 4096;
constexpr int kBacklog = 4;

std::string errno_text() { return std::strerror(errno); }

// lstat does not follow a symbolic link, so a link at the path counts as no socket and is left in
// place.
bool is_socket(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

// The peer's process number, or 0.
int peer_pid(int fd) {
    ucred cred{};
    socklen_t len = sizeof cred;
    // The kernel gives the credentials the peer had when it connected; on failure the 0 makes
    // pid_text() say "a process".
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return 0;
    return static_cast<int>(cred.pid);
}

std::string pid_text(int pid) { return pid > 0 ? "process " + std::to_string(pid) : "a process"; }

}  // namespace

ConsoleSocket::~ConsoleSocket() {
    if (client_ >= 0) ::close(client_);
    if (listen_fd_ >= 0) {
        ::close(listen_fd_);
        // The name is removed only while it still is a socket, so a plain file put there meanwhile
        // survives.
        if (is_socket(path_)) ::unlink(path_.c_str());
    }
}

bool ConsoleSocket::listen(const std::string& path, std::string& error) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The path needs room for its closing zero too, so a length equal to sizeof sun_path is
    // already refused.
    if (path.empty() || path.size() >= sizeof addr.sun_path) {
        error = path + ": path too long for a socket";
        return false;
    }
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    // Only a socket is replaced: the boot directory lock says no other host
    // of this directory runs, so one found here is left from a run that ended.
    if (is_socket(path)) ::unlink(path.c_str());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = "socket: " + errno_text();
        return false;
    }
    // Made with no rights beyond the user's and the group's from the start.
    const mode_t old_mask = ::umask(0117);
    // bind() creates the socket file under the umask: 0777 without 0117 leaves 0660. The umask
    // belongs to the whole process, so it is put back straight after.
    const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
    ::umask(old_mask);
    if (!bound || ::chmod(path.c_str(), 0660) != 0 || ::listen(fd, kBacklog) != 0) {
        // The text is taken before unlink() and close(), which may overwrite errno.
        error = path + ": " + errno_text();
        if (bound) ::unlink(path.c_str());
        ::close(fd);
        return false;
    }
    // Set only once everything has succeeded: after a failure path_ stays empty, and the
    // destructor has nothing to close or unlink.
    listen_fd_ = fd;
    path_ = path;
    return true;
}

void ConsoleSocket::poll_fds(std::vector<pollfd>& out) const {
    if (listen_fd_ >= 0) out.push_back(pollfd{listen_fd_, POLLIN, 0});
    // POLLOUT is asked for only while bytes are unsent; an idle socket is nearly always writable
    // and would end each poll at once.
    if (client_ >= 0)
        out.push_back(
            pollfd{client_, static_cast<short>(POLLIN | (out_.empty() ? 0 : POLLOUT)), 0});
}

// Accepts first, then takes keys, then sends. The result tells only whether keys were queued, and
// it holds even when the console is dropped in the same pass, so keys typed just before a detach
// still end the wait.
bool ConsoleSocket::service(int64_t now_ms, const PollReport& report, const Screen& screen,
                            std::deque<int>& keys, std::vector<std::string>& events) {
    if (listen_fd_ >= 0 && report.may(listen_fd_, POLLIN)) accept_one(now_ms, screen, events);
    if (client_ < 0) return false;
    bool got = false;
    if (report.may(client_, POLLIN)) {
        const Read r = read_keys(keys, got);
        if (r != Read::kOk) {
            drop(events, r == Read::kBad ? "console dropped: it sent what no console sends"
                                         : "console detached");
            return got;
        }
    }
    if (!flush(now_ms)) {
        drop(events, "console detached");
        return got;
    }
    // Changes held back by a full queue go out here, after flush() may have made room; present()
    // sets behind_ again if it has not.
    if (behind_) present(screen, now_ms);
    // flush() renews progress_ms_ whenever the queue is empty, so a console with nothing to read
    // never counts as stuck.
    if (!out_.empty() && now_ms - progress_ms_ >= kStuckMs)
        drop(events,
             "console dropped: it read nothing for " + std::to_string(kStuckMs / 1000) + " s");
    return got;
}

void ConsoleSocket::accept_one(int64_t now_ms, const Screen& screen,
                               std::vector<std::string>& events) {
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;
    const int pid = peer_pid(fd);
    if (client_ >= 0) {
        std::string refusal;
        wire_frame(refusal, WireType::kRefuse,
                   "another console is attached to this host (" + pid_text(client_pid_) +
                       "); detach it first (Ctrl-] then d)");
        // A few bytes into an empty socket: taken at once or not at all.
        (void)::send(fd, refusal.data(), refusal.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        ::close(fd);
        events.push_back("console refused for " + pid_text(pid) + ": one is attached");
        return;
    }
    client_ = fd;
    client_pid_ = pid;
    // A new decoder, so that half a frame from the console before cannot run into this one's first
    // bytes.
    in_ = WireDecoder{};
    out_.clear();
    behind_ = false;
    progress_ms_ = now_ms;
    wire_frame(out_, WireType::kHello, std::string(1, static_cast<char>(kWireVersion)));
    // This console has been sent nothing yet, so there is no earlier screen or cursor to compare
    // with; present() compares with shown_ from here on.
    wire_screen(out_, nullptr, nullptr, screen);
    shown_ = screen;
    shown_cursor_ = wire_cursor_of(screen);
    events.push_back("console attached (" + pid_text(pid) + ")");
    (void)flush(now_ms);
}

// Reads until a recv() brings less than a full buffer: after 4096 bytes it tries again, after 10
// it stops.
ConsoleSocket::Read ConsoleSocket::read_keys(std::deque<int>& keys, bool& got) {
    char buf[kReadChunk];
    for (;;) {
        const ssize_t n = ::recv(client_, buf, sizeof buf, MSG_DONTWAIT);
        if (n == 0) return Read::kGone;
        if (n < 0)
            return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? Read::kOk
                                                                             : Read::kGone;
        in_.feed(std::string_view(buf, static_cast<size_t>(n)));
        while (auto m = in_.next()) {
            if (m->type != WireType::kKeys) return Read::kBad;
            for (char c : m->payload) {
                // Keys beyond the limit are discarded, but the loop goes on decoding frames, so
                // the stream stays in step.
                if (keys.size() >= kKeysPending) break;
                keys.push_back(static_cast<uint8_t>(c));
                got = true;
            }
        }
        if (in_.spoilt()) return Read::kBad;
        if (static_cast<size_t>(n) < sizeof buf) return Read::kOk;
    }
}

// False only when the connection has failed. A full socket gives true, with the rest left at the
// front of out_ for a later service.
bool ConsoleSocket::flush(int64_t now_ms) {
    while (!out_.empty()) {
        const ssize_t n = ::send(client_, out_.data(), out_.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
        out_.erase(0, static_cast<size_t>(n));
        progress_ms_ = now_ms;
    }
    progress_ms_ = now_ms;
    return true;
}

void ConsoleSocket::present(const Screen& screen, int64_t now_ms) {
    if (client_ < 0) return;
    // shown_ keeps the state last queued, so the next comparison covers all changes skipped
    // meanwhile. The limit is tested before adding: at 16384 bytes a frame is still queued, at
    // 16385 none is.
    if (out_.size() > kQueuedMax) {
        behind_ = true;
        return;
    }
    behind_ = false;
    wire_screen(out_, &shown_, &shown_cursor_, screen);
    shown_ = screen;
    shown_cursor_ = wire_cursor_of(screen);
    (void)flush(now_ms);  // a failure shows at the next service
}

void ConsoleSocket::bell(int count) {
    if (client_ < 0 || count <= 0 || out_.size() > kQueuedMax) return;
    // The count travels as one byte, so 300 bells go out as 255.
    wire_frame(out_, WireType::kBell, std::string(1, static_cast<char>(count > 255 ? 255 : count)));
}

// The listening socket stays open, so another console can attach afterwards. client_ is -1 from
// here on, and a caller must not read or send again in this pass.
void ConsoleSocket::drop(std::vector<std::string>& events, const std::string& why) {
    ::close(client_);
    client_ = -1;
    out_.clear();
    behind_ = false;
    events.push_back(why);
}

}  // namespace fg

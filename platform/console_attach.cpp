// The attached console: the host's frames onto the terminal console's cells,
// the terminal's keys to the host, and the detach chord said on the bottom line.
#include "platform/console_attach.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>

#include "platform/console_wire.h"
#include "platform/curses_console.h"
#include "platform/signals.h"

namespace fg {

namespace {

constexpr int kCtrlBracket = 0x1D;  // Ctrl-]
constexpr int64_t kNoteMs = 5000;   // the chord's note over the bottom row after attaching
constexpr uint8_t kNoteAttr = 0x70;
constexpr const char* kAttachedNote = " Ferngate console: Ctrl-] then d detaches ";
constexpr const char* kChordNote = " Ctrl-]: d detaches, Ctrl-] sends Ctrl-], other keys go on ";
constexpr size_t kReadChunk = 16384;

enum class End { kDetached, kHostGone, kBadStream };

int connect_to(const std::string& path, std::string& error) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path) {
        error = path + ": path too long for a socket";
        return -1;
    }
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = std::string("socket: ") + std::strerror(errno);
        return -1;
    }
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) return fd;
    const int e = errno;
    ::close(fd);
    if (e == ENOENT || e == ECONNREFUSED)
        error = "no host console at " + path + " (is a headless host running there?)";
    else if (e == EACCES)
        error = path + ": permission denied (the host's user and group may attach)";
    else
        error = path + ": " + std::strerror(e);
    return -1;
}

// Sends all of bytes, waiting for room as long as it takes.
bool send_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

// The host's side of the socket, as a source of the clock's wait.
class HostLink final : public Pollable {
public:
    explicit HostLink(int fd) : fd_(fd) {}
    ~HostLink() override { ::close(fd_); }
    HostLink(const HostLink&) = delete;
    HostLink& operator=(const HostLink&) = delete;

    void poll_fds(std::vector<pollfd>& out) override {
        if (!closed_) out.push_back(pollfd{fd_, POLLIN, 0});
    }
    void polled(std::span<const pollfd> mine) override { report_.set(mine); }
    bool service(int64_t) override {
        const bool may = report_.may(fd_, POLLIN);
        report_.clear();
        return may && !closed_ && read_some(MSG_DONTWAIT);
    }
    // Reads what has come (waiting for it unless flags say not); true when
    // something did.
    bool read_some(int flags) {
        char buf[kReadChunk];
        const ssize_t n = ::recv(fd_, buf, sizeof buf, flags);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return false;
        if (n <= 0) {
            closed_ = true;
            return true;
        }
        in_.feed(std::string_view(buf, static_cast<size_t>(n)));
        return true;
    }
    [[nodiscard]] std::optional<WireMessage> next() { return in_.next(); }
    [[nodiscard]] bool closed() const { return closed_; }
    [[nodiscard]] bool spoilt() const { return in_.spoilt(); }
    bool send_keys(std::string_view codes) {
        std::string frame;
        wire_frame(frame, WireType::kKeys, codes);
        return send_all(fd_, frame);
    }

private:
    int fd_;
    bool closed_ = false;
    WireDecoder in_;
    PollReport report_;
};

// The first frame: the host's greeting, or its refusal. False with the
// reason when the host will not take this console.
bool greeted(HostLink& host, std::string& error) {
    for (;;) {
        if (auto m = host.next()) {
            if (m->type == WireType::kHello && !m->payload.empty() &&
                static_cast<uint8_t>(m->payload[0]) == kWireVersion)
                return true;
            error = m->type == WireType::kRefuse ? m->payload
                                                 : "the host speaks another console protocol";
            return false;
        }
        if (host.spoilt() || host.closed()) {
            error = "the host closed the console socket";
            return false;
        }
        (void)host.read_some(0);
    }
}

class Attached {
public:
    Attached(CursesConsole& con, HostLink& host, RealClock& clock)
        : con_(con), host_(host), clock_(clock) {
        has_footer_ = con_.set_footer(kAttachedNote);
        note_until_ = has_footer_ ? kNever : clock_.now_ms() + kNoteMs;
    }

    End run(const SignalWatch& signals) {
        if (!take_frames()) return host_.spoilt() ? End::kBadStream : End::kHostGone;
        for (;;) {
            compose();
            con_.present();
            const int64_t now = clock_.now_ms();
            clock_.wait(note_until_ != kNever && note_until_ > now ? note_until_ : now + 1000);
            if (signals.stop_requested() || con_.input_gone()) return End::kDetached;
            if (!take_frames()) return host_.spoilt() ? End::kBadStream : End::kHostGone;
            if (!take_keys()) return detach_ ? End::kDetached : End::kHostGone;
        }
    }

private:
    // The host's screen with the note, while it is due, over its bottom row.
    void compose() {
        Screen& s = con_.screen();
        s.cells() = view_.cells();
        if (!has_footer_ && (chord_ || clock_.now_ms() < note_until_)) {
            const std::string_view note = chord_ ? kChordNote : kAttachedNote;
            for (size_t i = 0; i < note.size() && i < kScreenCols; ++i)
                s.at(kScreenRows, static_cast<int>(i) + 1) =
                    Cell{static_cast<uint8_t>(note[i]), kNoteAttr};
        }
        if (has_footer_) (void)con_.set_footer(chord_ ? kChordNote : kAttachedNote);
        s.set_text_window(1, 1, kScreenCols, kScreenRows);
        s.cursor_to(cursor_.col, cursor_.row);
        s.cursor_visible = cursor_.visible;
    }

    // False when the host went away or sent what a host does not.
    bool take_frames() {
        while (auto m = host_.next()) {
            if (m->type == WireType::kCells) {
                if (!wire_apply_cells(m->payload, view_)) return false;
            } else if (m->type == WireType::kCursor) {
                const auto c = wire_read_cursor(m->payload);
                if (!c) return false;
                cursor_ = *c;
            } else if (m->type == WireType::kBell) {
                for (int i = 0; i < static_cast<uint8_t>(m->payload.empty() ? 0 : m->payload[0]);
                     ++i)
                    con_.out("\a");
            } else {
                return false;
            }
        }
        return !host_.closed() && !host_.spoilt();
    }

    // Sends the keys typed (the chord taken out); false when the chord
    // detached or the host cannot be reached.
    bool take_keys() {
        std::string codes;
        while (const std::optional<Key> k = con_.Console::take_key()) {
            if (chord_) {
                chord_ = false;
                if (k->is('d') || k->is('D')) {
                    detach_ = true;
                    break;
                }
                if (k->is(kCtrlBracket)) {
                    codes.push_back(static_cast<char>(kCtrlBracket));
                    continue;
                }
            } else if (k->is(kCtrlBracket)) {
                chord_ = true;
                continue;
            }
            codes.push_back(static_cast<char>(k->ch));
            if (k->extended() && k->scan >= 0) codes.push_back(static_cast<char>(k->scan));
        }
        if (!codes.empty() && !host_.send_keys(codes)) return false;
        return !detach_;
    }

    CursesConsole& con_;
    HostLink& host_;
    RealClock& clock_;
    Screen view_;  // the host's screen as its frames gave it
    WireCursor cursor_;
    bool has_footer_ = false;  // the note has a terminal line of its own
    int64_t note_until_ = kNever;
    bool chord_ = false;  // Ctrl-] was typed: the next key says what to do
    bool detach_ = false;
};

}  // namespace

int attach_console(const std::string& path) {
    if (!::isatty(STDIN_FILENO) || !::isatty(STDOUT_FILENO)) {
        std::fputs("ferngate: --attach needs a terminal\n", stderr);
        return 1;
    }
    std::string error;
    const int fd = connect_to(path, error);
    if (fd < 0) {
        std::fprintf(stderr, "ferngate: %s\n", error.c_str());
        return 1;
    }
    HostLink host(fd);
    if (!greeted(host, error)) {
        std::fprintf(stderr, "ferngate: %s\n", error.c_str());
        return 1;
    }
    SignalWatch signals;  // a hang-up or an interrupt detaches, with the terminal put back
    End end = End::kHostGone;
    {
        std::unique_ptr<CursesConsole> con = CursesConsole::open();
        if (!con) {
            std::fputs("ferngate: this terminal cannot show the console (TERM?)\n", stderr);
            return 1;
        }
        RealClock clock;
        clock.add(&signals);
        clock.add(con.get());
        clock.add(&host);
        Attached attached(*con, host, clock);
        end = attached.run(signals);
        clock.remove(&host);
        clock.remove(con.get());
        clock.remove(&signals);
    }
    switch (end) {
        case End::kDetached:
            std::printf("ferngate: detached from %s; the host runs on\n", path.c_str());
            return 0;
        case End::kHostGone:
            std::fprintf(stderr, "ferngate: the host closed the console (it stopped)\n");
            return 1;
        case End::kBadStream:
            std::fprintf(stderr, "ferngate: the host sent what no host sends; detached\n");
            return 1;
    }
    return 1;
}

}  // namespace fg

// The console socket: a console attaches and gets the whole screen, its keys
// reach the host's queue; a second console is refused; a console that reads
// nothing never holds the host up, gets the latest screen once it reads, and
// is dropped when it stays stuck; a console that sends garbage is dropped.
#include "platform/console_socket.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace fg {
namespace {

std::string socket_path() {
    return std::string(testing::TempDir()) + "fg-console-" + std::to_string(::getpid()) + ".sock";
}

int connect_to(const std::string& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    EXPECT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
    ::fcntl(fd, F_SETFL, O_NONBLOCK);
    return fd;
}

// The console's side: what it has read, decoded onto a screen.
struct Console {
    explicit Console(int f) : fd(f) {}
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;
    int fd;
    WireDecoder in;
    Screen screen;
    std::string refusal;
    bool hello = false;
    // Reads all that waits; false when the host closed.
    bool read_all() {
        char buf[65536];
        bool open = true;
        for (;;) {
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            open = n != 0;
            if (n <= 0) break;
            in.feed(std::string_view(buf, static_cast<size_t>(n)));
        }
        while (auto m = in.next()) {
            if (m->type == WireType::kHello) hello = true;
            if (m->type == WireType::kRefuse) refusal = m->payload;
            if (m->type == WireType::kCells) {
                EXPECT_TRUE(wire_apply_cells(m->payload, screen));
            }
        }
        return open;
    }
    void send_frame(WireType type, std::string_view payload) {
        std::string f;
        wire_frame(f, type, payload);
        ASSERT_EQ(::send(fd, f.data(), f.size(), 0), static_cast<ssize_t>(f.size()));
    }
    ~Console() { ::close(fd); }
};

struct Host {
    ConsoleSocket sock;
    Screen screen;
    std::deque<int> keys;
    std::vector<std::string> events;
    PollReport all;  // no poll came before: everything is tried
    bool service(int64_t now) { return sock.service(now, all, screen, keys, events); }
};

TEST(ConsoleSocket, AttachGetsTheScreenSendsKeysAndASecondIsRefused) {
    Host h;
    std::string error;
    ASSERT_TRUE(h.sock.listen(socket_path(), error)) << error;
    struct stat st {};
    ASSERT_EQ(::stat(socket_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0660u) << "only the user and the group attach";
    h.screen.write("Waiting for Ring");

    Console c(connect_to(socket_path()));
    EXPECT_FALSE(h.service(0));
    ASSERT_EQ(h.events.size(), 1u);
    EXPECT_TRUE(h.events[0].starts_with("console attached (process ")) << h.events[0];
    ASSERT_TRUE(c.read_all());
    EXPECT_TRUE(c.hello);
    EXPECT_EQ(c.screen.cells(), h.screen.cells()) << "the whole screen at once";

    c.send_frame(WireType::kKeys, std::string("\x00\x3B\x0D", 3));
    usleep(10000);
    EXPECT_TRUE(h.service(1)) << "a key ends the host's wait";
    EXPECT_EQ(h.keys, (std::deque<int>{0, 59, 13}));

    Console second(connect_to(socket_path()));
    h.events.clear();
    EXPECT_FALSE(h.service(2));
    usleep(10000);
    EXPECT_FALSE(second.read_all()) << "closed after the refusal";
    EXPECT_TRUE(second.refusal.starts_with("another console is attached")) << second.refusal;
    ASSERT_EQ(h.events.size(), 1u);
    EXPECT_TRUE(h.events[0].starts_with("console refused for ")) << h.events[0];
    EXPECT_TRUE(h.sock.attached()) << "the first stays";

    c.send_frame(WireType::kCells, "");  // a host's frame from a console
    usleep(10000);
    h.events.clear();
    EXPECT_FALSE(h.service(3));
    EXPECT_FALSE(h.sock.attached());
    EXPECT_EQ(h.events,
              (std::vector<std::string>{"console dropped: it sent what no console sends"}));
}

TEST(ConsoleSocket, AStuckConsoleNeverHoldsTheHostGetsTheLatestScreenOrIsDropped) {
    Host h;
    std::string error;
    ASSERT_TRUE(h.sock.listen(socket_path(), error)) << error;
    Console c(connect_to(socket_path()));
    (void)h.service(0);
    // Thousands of whole-screen changes while the console reads nothing: each
    // present returns at once (a send that waited would hang this test).
    int64_t t = 0;
    for (int i = 0; i < 3000; ++i) {
        for (int row = 1; row <= kScreenRows; ++row)
            for (int col = 1; col <= kScreenCols; ++col)
                h.screen.at(row, col) = Cell{static_cast<uint8_t>('A' + (i + row + col) % 26), 7};
        h.sock.present(h.screen, t);
        (void)h.service(t);
        t += 1;
    }
    EXPECT_TRUE(h.sock.attached());
    // Once the console reads, it catches up with the latest screen.
    for (int i = 0; i < 50 && c.screen.cells() != h.screen.cells(); ++i) {
        ASSERT_TRUE(c.read_all());
        (void)h.service(t);
    }
    EXPECT_EQ(c.screen.cells(), h.screen.cells());

    // Stuck for good: dropped after 30 s with changes waiting, not before.
    h.events.clear();
    for (int i = 0; i < 2000 && h.events.empty(); ++i) {
        for (Cell& cell : h.screen.cells()) cell = Cell{static_cast<uint8_t>('a' + i % 26), 7};
        h.sock.present(h.screen, t);
        (void)h.service(t);
        if (i == 1000) {
            EXPECT_TRUE(h.sock.attached());
            t += ConsoleSocket::kStuckMs;
        }
    }
    EXPECT_FALSE(h.sock.attached());
    EXPECT_EQ(h.events, (std::vector<std::string>{"console dropped: it read nothing for 30 s"}));
    Console next(connect_to(socket_path()));
    h.events.clear();
    (void)h.service(t);
    EXPECT_TRUE(h.sock.attached()) << "the next console attaches";
}

}  // namespace
}  // namespace fg

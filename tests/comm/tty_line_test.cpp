// The serial device line against a pseudo-terminal pair: raw bytes both ways,
// the settings it programs and puts back, carrier on a device without modem
// lines, and a far side that goes away. The last test runs the UART driver
// on it with the real clock (waits end on input, never on elapsed time).
//
// <termios.h> is not included: the kernel's termios2 is used to look.
#include "platform/tty_line.h"

#include <asm/termbits.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "comm/modem.h"
#include "comm/uart.h"
#include "platform/tty_settings.h"
#include "tests/comm/comm_fixture.h"

namespace fg {
namespace {

class PtyTest : public ::testing::Test {
protected:
    void SetUp() override {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(master, 0);
        ASSERT_EQ(grantpt(master), 0);
        ASSERT_EQ(unlockpt(master), 0);
        slave = ptsname(master);
    }
    void TearDown() override { close_master(); }
    void close_master() {
        if (master >= 0) ::close(master);
        master = -1;
    }
    // Reads what arrives at the master within a second.
    std::string from_master(size_t want) {
        std::string got;
        while (got.size() < want) {
            pollfd p{master, POLLIN, 0};
            if (poll(&p, 1, 1000) <= 0) break;
            char buf[256];
            ssize_t n = ::read(master, buf, sizeof buf);
            if (n <= 0) break;
            got.append(buf, static_cast<size_t>(n));
        }
        return got;
    }
    void to_master(const std::string& s) {
        ASSERT_EQ(::write(master, s.data(), s.size()), static_cast<ssize_t>(s.size()));
    }
    std::string from_line(TtyLine& line, size_t want) {
        std::string got;
        while (got.size() < want) {
            std::vector<pollfd> fds;
            line.poll_fds(fds, false);
            if (fds.empty() || poll(fds.data(), fds.size(), 1000) <= 0) break;
            uint8_t buf[256];
            int n = line.read(buf, sizeof buf);
            if (n < 0) break;
            got.append(reinterpret_cast<char*>(buf), static_cast<size_t>(n));
        }
        return got;
    }
    termios2 slave_settings() {
        termios2 t{};
        int fd = ::open(slave.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(ioctl(fd, TCGETS2, &t), 0);
        ::close(fd);
        return t;
    }

    int master = -1;
    std::string slave;
};

TEST(TtySettings, SpeedAndFraming) {
    struct Case {
        long bps;
        Framing f;
        unsigned baud;   // CBAUD bits
        unsigned frame;  // CSIZE, PARENB, PARODD, CSTOPB bits
    } cases[] = {
        {2400, {'N', 8, 1}, B2400, CS8},
        {9600, {'E', 7, 1}, B9600, CS7 | PARENB},
        {38400, {'O', 8, 2}, B38400, CS8 | PARENB | PARODD | CSTOPB},
        {7200, {'N', 8, 1}, BOTHER, CS8},
        {14400, {'N', 6, 1}, BOTHER, CS6},
        {300, {'N', 5, 1}, B300, CS5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bps);
        termios2 t{};
        t.c_cflag = B115200 | CS8 | CLOCAL | CRTSCTS | (B115200 << IBSHIFT);
        t.c_iflag = IXON | ICRNL;
        t.c_oflag = OPOST | ONLCR;
        t.c_lflag = ICANON | ECHO | ISIG;
        tty_make_raw(t, c.bps, c.f);
        EXPECT_EQ(t.c_cflag & CBAUD, c.baud);
        EXPECT_EQ(t.c_cflag & (CBAUD << IBSHIFT), 0u);
        EXPECT_EQ(t.c_ospeed, static_cast<speed_t>(c.bps));
        EXPECT_EQ(t.c_cflag & (CSIZE | PARENB | PARODD | CSTOPB), c.frame);
        EXPECT_EQ(t.c_cflag & (CLOCAL | CRTSCTS), 0u);
        EXPECT_EQ(t.c_cflag & (CREAD | HUPCL), CREAD | HUPCL);
        EXPECT_EQ(t.c_iflag, 0u);
        EXPECT_EQ(t.c_oflag & OPOST, 0u);
        EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
    }
    termios2 keep{};
    keep.c_cflag = B4800;
    tty_make_raw(keep, 0, Framing{});
    EXPECT_EQ(keep.c_cflag & CBAUD, static_cast<unsigned>(B4800));
}

TEST(TtyLineOpen, RefusesWhatIsNoTerminal) {
    EXPECT_EQ(TtyLine::open("/nonexistent/ttyS9"), nullptr);
    EXPECT_EQ(TtyLine::open("/dev/null"), nullptr);
    char tmpl[] = "/tmp/fg-tty-XXXXXX";
    int fd = mkstemp(tmpl);
    ASSERT_GE(fd, 0);
    ::close(fd);
    EXPECT_EQ(TtyLine::open(tmpl), nullptr);
    unlink(tmpl);
}

TEST_F(PtyTest, RawBytesBothWays) {
    auto line = TtyLine::open(slave);
    ASSERT_NE(line, nullptr);
    uint8_t buf[16];
    EXPECT_EQ(line->read(buf, sizeof buf), 0);  // nothing yet, not "gone"
    const std::string out = "a\nb\r\xFF\x03\x11\x13";
    EXPECT_EQ(
        line->write(reinterpret_cast<const uint8_t*>(out.data()), static_cast<int>(out.size())),
        static_cast<int>(out.size()));
    EXPECT_EQ(from_master(out.size()), out);
    const std::string in = "x\ry\n\x03\x1A\x7F\xFF";
    to_master(in);
    EXPECT_EQ(from_line(*line, in.size()), in);
}

TEST_F(PtyTest, NoModemLinesMeansCarrierPresentRingAbsent) {
    auto line = TtyLine::open(slave);
    ASSERT_NE(line, nullptr);
    EXPECT_FALSE(line->has_modem_lines());
    line->set_dtr(false);
    line->set_rts(false);
    EXPECT_TRUE(line->dcd());
    EXPECT_FALSE(line->ri());
    EXPECT_TRUE(line->alive());
    EXPECT_EQ(line->next_deadline(), kNever);  // nothing to watch while idle
}

TEST_F(PtyTest, ProgramsSpeedAndFramingAndPutsThemBack) {
    termios2 before = slave_settings();
    ASSERT_TRUE(before.c_lflag & ICANON);  // a fresh pty is cooked
    {
        auto line = TtyLine::open(slave);
        ASSERT_NE(line, nullptr);
        struct Case {
            long bps;
            Framing f;
            bool two_stop;
        } cases[] = {
            {2400, {'N', 8, 1}, false}, {7200, {'N', 8, 1}, false}, {14400, {'E', 7, 1}, false},
            {38400, {'O', 8, 2}, true}, {300, {'N', 8, 1}, false},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.bps);
            line->set_speed(c.bps, c.f);
            EXPECT_TRUE(line->settings_applied());
            termios2 t = slave_settings();
            EXPECT_EQ(t.c_ospeed, static_cast<speed_t>(c.bps));
            // A pty forces 8 bits without parity whatever is asked; the rest it keeps.
            EXPECT_EQ((t.c_cflag & CSTOPB) != 0, c.two_stop);
            EXPECT_EQ(t.c_cflag & (CLOCAL | CRTSCTS), 0u);
            EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
            EXPECT_EQ(t.c_iflag & (IXON | IXOFF | ICRNL), 0u);
            EXPECT_EQ(t.c_oflag & OPOST, 0u);
        }
    }
    termios2 after = slave_settings();
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    EXPECT_EQ(after.c_cflag, before.c_cflag);
}

TEST_F(PtyTest, FarSideGoneIsLostCarrierAndNotWatched) {
    auto line = TtyLine::open(slave);
    ASSERT_NE(line, nullptr);
    line->service(1000);
    close_master();
    uint8_t buf[16];
    EXPECT_EQ(line->read(buf, sizeof buf), -1);
    EXPECT_FALSE(line->alive());
    EXPECT_FALSE(line->dcd());
    EXPECT_FALSE(line->ri());
    EXPECT_EQ(line->write(buf, 1), -1);
    std::vector<pollfd> fds;
    line->poll_fds(fds, true);
    EXPECT_TRUE(fds.empty());
    // A pseudo-terminal is not opened again by its name: the next one the
    // system hands out (most likely under that very name) is someone else's
    // terminal, which must not be taken over and switched to raw mode.
    int other = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(other, 0);
    ASSERT_EQ(grantpt(other), 0);
    ASSERT_EQ(unlockpt(other), 0);
    EXPECT_EQ(line->next_deadline(), kNever);
    line->service(1000 + 60000);
    EXPECT_FALSE(line->alive());
    EXPECT_FALSE(line->dcd());
    ::close(other);
}

// The driver on a pty, on the wall clock.
class PtyPortTest : public PtyTest {
protected:
    void SetUp() override {
        PtyTest::SetUp();
        os.open_line = [this](int) -> std::unique_ptr<Line> { return TtyLine::open(slave); };
        h.cfg.baud = 38400;
        h.port = com_open(h, 2);
        ASSERT_NE(h.port, nullptr);
        com_set_line(h, *h.port, 38400, 'N', 8, 1);
    }
    void TearDown() override {
        h.port.reset();
        PtyTest::TearDown();
    }
    RealClock clock;
    TestConsole console;
    DosFs fs;
    Platform os{clock, console, fs, {}};
    Host h{os};
};

TEST_F(PtyPortTest, CallerDialogueAndHangUp) {
    std::string text(2000, 'p');
    (void)send_string(h, text.c_str(), 1000, Scope::Modem);
    com_tx_drain(h, *h.port);
    std::string got = from_master(text.size() + 2 * (text.size() / 83));
    EXPECT_EQ(got.size(), text.size() + 2 * (text.size() / 83));

    to_master("ATZ\r");
    EXPECT_EQ(get_byte_timeout(h, 5000, Scope::Call).byte, 'A');
    EXPECT_EQ(read_modem_line(h, 5000, Scope::Modem).text, "TZ");
    EXPECT_EQ(com_carrier(*h.port), 1);

    // The far side goes: the next wait ends at once with the carrier lost.
    close_master();
    int64_t t0 = clock.now_ms();
    h.os.wait(t0 + 5000);
    EXPECT_LT(clock.now_ms() - t0, 2000);
    EXPECT_EQ(com_carrier(*h.port), 0);
    EXPECT_EQ(get_byte_timeout(h, 50, Scope::Call).byte, kNoByte);
}

}  // namespace
}  // namespace fg

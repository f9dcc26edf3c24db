// The serial device line against a pseudo-terminal pair: raw bytes both ways,
// the settings it programs and puts back, carrier on a device without modem
// lines, and a far side that goes away.
//
// <termios.h> is not included: the kernel's termios2 is used to look.
#include "platform/tty_line.h"

#include <asm/termbits.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/tty_settings.h"
#include "tests/support/pty_pair.h"

namespace fg {
namespace {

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

}  // namespace
}  // namespace fg

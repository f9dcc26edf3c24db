// The UART driver on the serial device line over a pseudo-terminal pair,
// with the real clock (waits end on input, never on elapsed time).
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "comm/modem.h"
#include "comm/uart.h"
#include "host/host.h"
#include "platform/clock.h"
#include "platform/dosfs.h"
#include "platform/platform.h"
#include "platform/tty_line.h"
#include "tests/support/pty_pair.h"
#include "tests/support/test_console.h"

namespace fg {
namespace {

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

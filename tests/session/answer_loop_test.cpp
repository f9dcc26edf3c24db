// The answer loop with a modem that answers "RING" and then says nothing.
#include "session/answer_loop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/session_host.h"

namespace fg {
namespace {

// Regression: after ATA the loop waited for the modem's answer line for ever,
// so a modem that vanished there held the host until it was killed.
TEST(AnswerLoop, ModemSilentAfterTheAnswerIsTestedAndNoCallIsServed) {
    SessionHost s;
    s.h.cfg.ringback = false;
    s.caller->add("", "RING\r\n");
    s.caller->start();
    const int64_t start = s.clock.now_ms();
    answer_loop(s.h);
    EXPECT_GE(s.clock.now_ms() - start, 60000);
    EXPECT_TRUE(s.h.run.exit);
    EXPECT_TRUE(s.h.run.error);
    EXPECT_EQ(s.h.run.error_text, "Modem would not restart\n");
    EXPECT_EQ(s.sent().find('.'), std::string::npos) << "no call came up, no dots";
    EXPECT_NE(s.sent().find("ATA\r"), std::string::npos);
    EXPECT_NE(s.sent().find("AT\r"), std::string::npos);
}

// Regression: a call that rang while the modem was restarted after a call
// rang again right after the restart's OK, in the same response; the host
// threw that RING away and the caller waited for the next ring in silence.
// Later the known RING still waited for a poll of the modem (a second)
// before ATA, and each of the welcome dots took 510 ms.
TEST(AnswerLoop, RingInTheRestartResponseIsAnsweredAtOnce) {
    SessionHost s;
    s.h.cfg.ringback = false;
    s.write_file("FERNGATE.BYE", "bye\r\n");
    s.caller->add("", "RING\r\n");
    s.caller->add("ATA\r", "CONNECT 2400\r\n");
    s.caller->add("First Name : ", "bob smith builder\r");
    s.caller->add("Select : ", "g\r");
    s.caller->add("[R]eturn to Ferngate?  ", "\r");
    s.caller->add("AT\r", "\r\nOK\r\nRING\r\n");  // the next call, ringing at once
    s.caller->add("ATA\r", "CONNECT 2400\r\n");
    int64_t second_ata = -1;
    std::vector<int64_t> dots;  // the second call's dots, as each went out
    const int64_t give_up = s.clock.now_ms() + 300000;
    s.os.stop_requested = [&] {
        if (s.clock.now_ms() > give_up) return true;
        const std::string& sent = s.sent();
        const size_t first = sent.find("ATA\r");
        if (second_ata < 0 && first != std::string::npos &&
            sent.find("ATA\r", first + 1) != std::string::npos)
            second_ata = s.clock.now_ms();
        if (second_ata >= 0) {
            const size_t from = sent.rfind("ATA\r");
            const auto n =
                std::count(sent.begin() + static_cast<std::ptrdiff_t>(from), sent.end(), '.');
            if (static_cast<size_t>(n) > dots.size()) dots.push_back(s.clock.now_ms());
        }
        return second_ata >= 0 && dots.size() >= 10;
    };
    s.caller->set_clock(&s.clock);
    s.caller->start();
    answer_loop(s.h);
    ASSERT_GE(second_ata, 0) << s.sent();
    const size_t restart = s.sent().rfind("AT\r", s.sent().rfind("ATA\r") - 1);
    ASSERT_NE(restart, std::string::npos);
    EXPECT_TRUE(s.caller->script_done());
    // The restart: its AT, the settling second, the reply with the RING and
    // the drain's quiet second; then ATA at once, without a poll of the modem.
    ASSERT_EQ(s.caller->matched_at().size(), 7u);
    const int64_t restart_at = s.caller->matched_at()[5];
    EXPECT_LT(second_ata - restart_at, 2200) << second_ata - restart_at << " ms";
    ASSERT_EQ(dots.size(), 10u);
    for (size_t i = 1; i < dots.size(); ++i) EXPECT_EQ(dots[i] - dots[i - 1], 500) << "dot " << i;
}

}  // namespace
}  // namespace fg

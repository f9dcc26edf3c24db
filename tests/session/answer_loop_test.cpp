// The answer loop with a modem that answers "RING" and then says nothing.
#include "session/answer_loop.h"

#include <gtest/gtest.h>

#include <string>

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
    const int64_t give_up = s.clock.now_ms() + 300000;
    s.os.stop_requested = [&] {
        if (s.clock.now_ms() > give_up) return true;
        const std::string& sent = s.sent();
        const size_t first = sent.find("ATA\r");
        if (second_ata < 0 && first != std::string::npos &&
            sent.find("ATA\r", first + 1) != std::string::npos)
            second_ata = s.clock.now_ms();
        return second_ata >= 0 &&
               s.sent().find("..........", sent.rfind("ATA\r")) != std::string::npos;
    };
    s.caller->start();
    answer_loop(s.h);
    ASSERT_GE(second_ata, 0) << s.sent();
    const size_t restart = s.sent().rfind("AT\r", s.sent().rfind("ATA\r") - 1);
    ASSERT_NE(restart, std::string::npos);
    EXPECT_TRUE(s.caller->script_done());
}

}  // namespace
}  // namespace fg

// The answer loop with a modem that answers "RING" and then says nothing.
#include <gtest/gtest.h>

#include <string>

#include "session/answer_loop.h"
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
    EXPECT_EQ(s.h.cfg.error_text, "Modem would not restart\n");
    EXPECT_EQ(s.sent().find('.'), std::string::npos) << "no call came up, no dots";
    EXPECT_NE(s.sent().find("ATA\r"), std::string::npos);
    EXPECT_NE(s.sent().find("AT\r"), std::string::npos);
}

}  // namespace
}  // namespace fg

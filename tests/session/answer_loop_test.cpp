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

// When each dot after the last ATA went out, as the loop polls for a stop;
// true (stop) once ten have gone out or the time is up.
struct DotWatch {
    DotWatch(SessionHost& host, int64_t give_up_at, int atas = 0)
        : s(host), give_up(give_up_at), atas_before(atas) {}
    SessionHost& s;
    int64_t give_up;
    int atas_before;  // the dots counted follow the ATA after this many others
    std::vector<int64_t> dots;

    bool operator()() {
        if (s.clock.now_ms() > give_up) return true;
        const std::string& sent = s.sent();
        size_t from = 0;
        for (int i = 0; i <= atas_before; ++i) {
            from = sent.find("ATA\r", from);
            if (from == std::string::npos) return false;
            ++from;
        }
        const auto n =
            std::count(sent.begin() + static_cast<std::ptrdiff_t>(from), sent.end(), '.');
        if (static_cast<size_t>(n) > dots.size()) dots.push_back(s.clock.now_ms());
        return dots.size() >= 10;
    }
};

// The ten dots of a new call are the host's half-second waits, read on the
// clock's hundredths like every other wait: 510 ms apart, and more where a
// wait ends in the last 50 ms of a second.
TEST(AnswerLoop, WelcomeDotsAreTickRoundedHalfSecondWaits) {
    struct DotCase {
        int64_t ring_at_ms;  // within the second
        std::vector<int64_t> gaps;
    };
    // The first dot goes out 220 ms after the RING (its line, ATA, CONNECT).
    const std::vector<DotCase> cases = {
        {0, {510, 510, 510, 510, 510, 510, 510, 510, 510}},
        // The first wait starts at .480 and would end at .980: it runs to .010.
        {260, {530, 510, 510, 510, 510, 510, 510, 510, 510}},
        // Dots at .440, .950 and .460, whose wait would end at .960: at .010.
        {220, {510, 510, 550, 510, 510, 510, 510, 510, 510}},
    };
    for (const DotCase& c : cases) {
        SCOPED_TRACE(c.ring_at_ms);
        SessionHost s;
        s.clock.advance(1000 - s.clock.now_ms() % 1000 + c.ring_at_ms);
        s.h.cfg.ringback = false;
        s.caller->add("", "RING\r\n");
        s.caller->add("ATA\r", "CONNECT 2400\r\n");
        DotWatch watch{s, s.clock.now_ms() + 60000};
        s.os.stop_requested = [&] { return watch(); };
        s.caller->start();
        answer_loop(s.h);
        ASSERT_EQ(watch.dots.size(), 10u) << s.sent();
        std::vector<int64_t> gaps;
        for (size_t i = 1; i < watch.dots.size(); ++i)
            gaps.push_back(watch.dots[i] - watch.dots[i - 1]);
        EXPECT_EQ(gaps, c.gaps) << "first dot at ms " << watch.dots[0] % 1000;
    }
}

// A call that rings while the modem is restarted after a call rings again
// right after the restart's OK, in the same response: that RING goes with the
// input the host drains after the session, and the host answers the call's
// next ring.
TEST(AnswerLoop, RingInTheRestartResponseIsDrainedAndTheNextRingAnswered) {
    SessionHost s;
    s.h.cfg.ringback = false;
    s.write_file("FERNGATE.BYE", "bye\r\n");
    s.caller->add("", "RING\r\n");
    s.caller->add("ATA\r", "CONNECT 2400\r\n");
    s.caller->add("First Name : ", "bob smith builder\r");
    s.caller->add("Select : ", "g\r");
    s.caller->add("[R]eturn to Ferngate?  ", "\r");
    s.caller->add("AT\r", "\r\nOK\r\nRING\r\n");  // the next call, ringing at once
    s.caller->add_later("", "RING\r\n", 6000);    // and 6 s later
    s.caller->add("ATA\r", "CONNECT 2400\r\n");
    DotWatch watch{s, s.clock.now_ms() + 300000, 1};
    s.os.stop_requested = [&] { return watch(); };
    s.caller->set_clock(&s.clock);
    s.caller->start();
    answer_loop(s.h);
    EXPECT_TRUE(s.caller->script_done()) << s.sent();
    ASSERT_EQ(watch.dots.size(), 10u) << s.sent();
    ASSERT_EQ(s.caller->matched_at().size(), 8u);
    const int64_t restart_at = s.caller->matched_at()[5];
    const int64_t second_ata_at = s.caller->matched_at()[7];
    // Nothing answered the RING that came with the OK; ATA follows the next ring.
    const std::string& sent = s.sent();
    const size_t restart = sent.rfind("AT\r", sent.rfind("ATA\r") - 1);
    ASSERT_NE(restart, std::string::npos);
    EXPECT_EQ(sent.find("ATA\r", restart + 1), sent.rfind("ATA\r"));
    EXPECT_GE(second_ata_at - restart_at, 6000) << second_ata_at - restart_at << " ms";
    EXPECT_LT(second_ata_at - restart_at, 7200) << second_ata_at - restart_at << " ms";
}

}  // namespace
}  // namespace fg

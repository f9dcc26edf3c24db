// The deadline arithmetic of the host's waits (hundredths of the clock, the
// carry above 950 ms) and the waits built on it.
#include "comm/timer.h"

#include "tests/comm/comm_fixture.h"

namespace fg {
namespace {

class TimerTest : public CommTest {};

TEST_F(TimerTest, DeadlineArithmetic) {
    struct Case {
        const char* name;
        int start_ms;  // within the second kNoon
        long duration;
        int not_yet_ms;  // a time (ms after kNoon) the test says "not expired"
        int expired_ms;  // the first hundredth it says "expired"
    } cases[] = {
        {"carry from above 950", 960, 30, 1000, 1010},
        {"seconds and rest", 400, 2500, 2900, 2910},
        {"just above 950", 950, 1, 1009, 1010},
        {"950 stays", 500, 450, 950, 960},
        {"above 1000", 990, 20, 1010, 1020},
        {"hundredths only", 967, 0, 1000, 1010},  // .967 reads as 960
        {"whole seconds", 0, 3000, 3000, 3010},
        {"largest rest", 990, 999, 1989, 1990},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Deadline d = deadline_after(kNoon + c.start_ms, c.duration);
        EXPECT_EQ(d.at, kNoon + c.expired_ms);
        EXPECT_FALSE(d.passed(kNoon + c.not_yet_ms));
        EXPECT_TRUE(d.passed(kNoon + c.expired_ms));
        EXPECT_TRUE(d.passed(kNoon + c.expired_ms + 5000));
    }
}

TEST_F(TimerTest, DelaySleepsUntilTheTimerSaysExpired) {
    struct Case {
        int start_ms;
        long duration;
        int end_ms;
    } cases[] = {{960, 30, 1010}, {0, 2000, 2010}, {400, 50, 460}, {0, 0, 10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start_ms + c.duration);
        clock.set(kNoon + c.start_ms);
        EXPECT_EQ(delay_ms(h, c.duration, Scope::Modem), CallOver::None);
        EXPECT_EQ(now(), kNoon + c.end_ms);
    }
}

TEST_F(TimerTest, PauseEndsEarlyOnInput) {
    open_port();
    const Deadline d = deadline_in(h, 5000);
    line.feed_at(kNoon + 1234, "A");
    h.os.wait(d);
    EXPECT_EQ(now(), kNoon + 1234);
    EXPECT_EQ(com_get(port()), 'A');
    EXPECT_FALSE(passed(h, d));
    // A key at the console ends it too.
    console.schedule_key(kNoon + 2000, 13);
    h.os.wait(d);
    EXPECT_EQ(now(), kNoon + 2000);
    h.os.wait(d);
    EXPECT_EQ(now(), kNoon + 5010);
    EXPECT_TRUE(passed(h, d));
}

}  // namespace
}  // namespace fg

// The test console double: scheduled keys end a simulated wait at their time,
// and what is printed is captured and drawn as on the real console.
#include "tests/support/test_console.h"

#include <gtest/gtest.h>

#include "platform/clock.h"

namespace fg {
namespace {

TEST(TestConsole, ScheduledKeysEndTheWaitAtTheirTime) {
    SimClock clock(1000);
    TestConsole con;
    clock.add(&con);
    con.schedule_keys(5000, "ab");
    con.schedule_key(3000, 27);
    clock.wait(60000);
    EXPECT_EQ(clock.now_ms(), 3000);
    EXPECT_EQ(con.read_key(), 27);
    EXPECT_FALSE(con.key_available());
    clock.wait(60000);
    EXPECT_EQ(clock.now_ms(), 5000);
    EXPECT_EQ(con.read_key(), 'a');
    EXPECT_EQ(con.read_key(), 'b');
    EXPECT_EQ(con.next_deadline(), kNever);
    clock.wait(7000);  // nothing scheduled: the wait runs to its deadline
    EXPECT_EQ(clock.now_ms(), 7000);
    EXPECT_EQ(con.read_key(), -1);
}

// Keys are decoded once, at the console: a character, or an extended key with
// the scan code that follows its 0 (so a scan code is never read as a
// character: Alt+] is 0, 27 and not Esc).
TEST(TestConsole, KeysAreDecodedWithTheirScanCodes) {
    TestConsole con;
    con.push_keys("\x1b");
    con.push_extended(Key::kScanF1);
    con.push_extended(27);
    con.push_keys("a");
    std::optional<Key> k = con.take_key();
    ASSERT_TRUE(k);
    EXPECT_TRUE(k->is(27));
    EXPECT_FALSE(k->extended());
    k = con.take_key();
    ASSERT_TRUE(k);
    EXPECT_TRUE(k->f1());
    k = con.take_key();
    ASSERT_TRUE(k);
    EXPECT_TRUE(k->extended());
    EXPECT_EQ(k->scan, 27);
    EXPECT_FALSE(k->is(27));
    k = con.take_key();
    ASSERT_TRUE(k);
    EXPECT_TRUE(k->is('a'));
    EXPECT_FALSE(con.take_key());
}

TEST(TestConsole, CapturesOutputCountsBellsAndDrawsOnTheScreen) {
    TestConsole con;
    con.push_keys("x\n");
    con.push_extended(59);
    EXPECT_EQ(con.keys_waiting(), 4);
    EXPECT_EQ(con.read_key(), 'x');
    EXPECT_EQ(con.read_key(), 13);
    EXPECT_EQ(con.read_key(), 0);
    EXPECT_EQ(con.read_key(), 59);
    con.out("Hi\a\r\n");
    con.out("there");
    EXPECT_EQ(con.beeps(), 1);
    EXPECT_EQ(con.screen().at(2, 1).ch, 't');
    EXPECT_EQ(con.take_output(), "Hi\a\r\nthere");
    EXPECT_EQ(con.output(), "");
}

}  // namespace
}  // namespace fg

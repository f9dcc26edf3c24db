// The port's escape guard: no text the host sends (echo, mail, files) puts the
// modem's escape sequence on the line, data is never changed and flowing data
// never delayed, and the host's own escape still reaches the modem.
#include <cstdint>
#include <string>
#include <vector>

#include "comm/modem.h"
#include "comm/uart.h"
#include "tests/comm/comm_fixture.h"

namespace fg {
namespace {

// The modem's side: Hayes escape detection on the times bytes reach it.
class EscapeWatch {
public:
    explicit EscapeWatch(int64_t guard_ms) : guard_(guard_ms) {}
    void byte(char b, int64_t t) {
        tick(t);
        const bool esc = b == '+';
        if (esc && count_ > 0 && count_ < 3 && t - last_ <= guard_)
            ++count_;
        else if (esc && t - last_ >= guard_)
            count_ = 1;
        else
            count_ = 0;
        last_ = t;
    }
    // The modem's timer at t: three escape characters and the guard time after them.
    void tick(int64_t t) {
        if (count_ == 3 && t - last_ >= guard_) {
            ++escapes_;
            count_ = 0;
        }
    }
    int escapes() const { return escapes_; }

private:
    int64_t guard_;
    int64_t last_ = INT64_MIN / 2;
    int count_ = 0;
    int escapes_ = 0;
};

class EscapeGuardTest : public CommTest {
protected:
    void SetUp() override {
        open_port();
        line.set_responder([this](TestLine&, std::string_view chunk) {
            for (char c : chunk) {
                times.push_back(now());
                for (EscapeWatch& w : watches) w.byte(c, now());
            }
        });
    }
    // Everything leaves, then the modem's timers see the silence after it.
    void finish() {
        com_tx_drain(h, port());
        h.os.wait(now() + 3000);
        for (EscapeWatch& w : watches) w.tick(now());
    }
    int escapes() const {
        int n = 0;
        for (const EscapeWatch& w : watches) n += w.escapes();
        return n;
    }
    // Guard times at both ends of the range the guard is built for.
    std::vector<EscapeWatch> watches{EscapeWatch(500), EscapeWatch(1000)};
    std::vector<int64_t> times;  // when each byte was handed to the line
};

TEST_F(EscapeGuardTest, EchoOfTypedPlusesNeverEscapes) {
    // A caller types "+" three times, 100 ms apart, after a second of silence;
    // the host echoes each one as it comes.
    h.os.wait(now() + 1500);
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(put_byte_wait(h, '+'), CallOver::None);
        h.os.wait(now() + 100);
    }
    finish();
    EXPECT_EQ(line.take_output(), "+++");
    EXPECT_EQ(escapes(), 0);
    ASSERT_EQ(times.size(), 3u);
    EXPECT_GE(times[2] - times[1], kEscapeHoldMs);
}

TEST_F(EscapeGuardTest, TextsNeverEscapeAndOnlyARunAfterSilenceWaits) {
    struct Case {
        const char* text;
        int holds;  // third "+" of a run that began after silence
    };
    const Case cases[] = {
        {"+++", 1},
        {"++++++++", 3},
        {"+++\r\nATQ1\r\nATH\r\nATDT127.0.0.1:2323\r\n", 1},
        {"Read this: +++ and then ATH\r\n", 0},  // the run follows other bytes
        {"\r\n+++\r\n", 0},
        {"++ ++ ++", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        watches = {EscapeWatch(500), EscapeWatch(1000)};
        times.clear();
        h.os.wait(now() + 2000);
        (void)send_string(h, c.text, 1000, Scope::Modem);
        finish();
        EXPECT_EQ(line.take_output(), c.text);
        EXPECT_EQ(escapes(), 0);
        ASSERT_FALSE(times.empty());
        const int64_t took = times.back() - times.front();
        EXPECT_GE(took, c.holds * kEscapeHoldMs);
        EXPECT_LT(took, c.holds * kEscapeHoldMs + 100);
    }
}

TEST_F(EscapeGuardTest, FlowingDataIsNeitherChangedNorDelayed) {
    // A binary block of "+" runs through a line that takes 240 bytes every 100 ms.
    line.set_write_limit(240, 100);
    std::string data = "\x01\x07\xf8";
    for (int i = 0; i < 4000; ++i) data += (i % 97 == 0) ? '\0' : '+';
    const int64_t t0 = now();
    for (char c : data) ASSERT_EQ(put_byte_wait(h, static_cast<uint8_t>(c)), CallOver::None);
    com_tx_drain(h, port());
    const int64_t took = now() - t0;
    finish();
    EXPECT_EQ(line.take_output(), data);
    EXPECT_EQ(escapes(), 0);
    EXPECT_LE(took, (static_cast<int64_t>(data.size()) / 240 + 2) * 100);
}

TEST_F(EscapeGuardTest, HoldWaitsForTheQueueOfASlowLine) {
    // At 300 bit/s the second "+" leaves the line well after it was handed
    // over; the third waits for the guard after it has left.
    com_set_line(h, port(), 300, 'N', 8, 1);
    h.os.wait(now() + 2000);
    (void)send_string(h, "+++", 1000, Scope::Modem);
    finish();
    ASSERT_EQ(times.size(), 3u);
    EXPECT_GE(times[2] - times[1], kEscapeHoldMs + 2 * 1000 * 10 / 300);
}

TEST_F(EscapeGuardTest, OwnEscapeReachesTheModemAfterAnyText) {
    const char* before[] = {"bye\r\n", "++", "+++"};
    for (const char* text : before) {
        SCOPED_TRACE(text);
        watches = {EscapeWatch(500), EscapeWatch(1000)};
        h.os.wait(now() + 2000);
        (void)send_string(h, text, 1000, Scope::Modem);
        modem_escape(h);
        for (EscapeWatch& w : watches) w.tick(now());
        EXPECT_EQ(line.take_output(), std::string(text) + "+++");
        EXPECT_EQ(watches[0].escapes(), 1);
        EXPECT_EQ(watches[1].escapes(), 1);
    }
}

// The guard over a whole hand-over takes the same bytes and ends in the same
// state as the guard a byte at a time, for streams thick with "+" handed over
// in pieces of every size, after silences long and short.
TEST(EscapeGuardScan, AgreesWithTheGuardAByteAtATime) {
    uint32_t seed = 99;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 16;
    };
    EscapeGuard whole, bytewise;
    int64_t now = 0;
    for (int piece = 0; piece < 20000; ++piece) {
        now += static_cast<int64_t>(next() % 4 == 0 ? next() % 2000 : next() % 3);
        std::string bytes(1 + next() % 12, 'x');
        for (char& c : bytes) c = next() % 3 != 0 ? '+' : static_cast<char>('a' + next() % 3);
        const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
        const int pending = static_cast<int>(next() % 40);
        size_t want = 0;
        for (; want < bytes.size(); ++want) {
            if (!bytewise.admits(data[want], now)) break;
            bytewise.note(data[want], now,
                          data[want] == kEscapeChar
                              ? escape_leaves_at(now, pending + static_cast<int>(want), 2400)
                              : 0,
                          false);
        }
        ASSERT_EQ(whole.scan(data, bytes.size(), now, pending, 2400), want) << piece;
        ASSERT_EQ(whole.run, bytewise.run) << piece;
        ASSERT_EQ(whole.last_ms, bytewise.last_ms) << piece;
        if (whole.run >= 2) {
            ASSERT_EQ(whole.second_left_ms, bytewise.second_left_ms) << piece;
        }
    }
}

}  // namespace
}  // namespace fg

// Modem I/O against the in-memory line playing the modem: texts with their
// breaks and pacing, response lines, CONNECT speeds, escape and hang-up.
#include "comm/modem.h"

#include <string>
#include <vector>

#include "comm/timer.h"
#include "comm/uart.h"
#include "tests/comm/comm_fixture.h"

namespace fg {
namespace {

// The port is opened before each test. Tests compare two views: the commands that arrived at the
// modem's end, and the response that the code under test made of the reply.
class ModemTest : public CommTest {
protected:
    void SetUp() override { open_port(); }
    std::string response() const { return last; }
    std::string last;  // the modem response last read
    // Answers every completed command line (up to CR) with reply.
    void answer_commands(std::string reply) {
        // Output may arrive in pieces, so typed lives inside the lambda and collects characters
        // from one call to the next. The reply is captured by value because the responder outlives
        // this function. An empty reply plays a modem that stays silent.
        line.set_responder(
            [this, reply, typed = std::string()](TestLine& l, std::string_view chunk) mutable {
                for (char c : chunk) {
                    typed.push_back(c);
                    if (c == '\r') {
                        commands.push_back({now(), typed});
                        typed.clear();
                        if (!reply.empty()) l.feed(reply);
                    }
                }
            });
    }
    // The time is that of the CR, so pauses between the characters show up in it.
    struct Command {
        int64_t at;
        std::string text;
    };
    std::vector<Command> commands;
};

// A break is inserted as soon as 83 characters have gone out without one. A text of exactly 83
// plus its own CR LF therefore ends in two breaks, and a line feed in the text starts the count
// again, so 50 + 50 passes unchanged.
TEST_F(ModemTest, SendStringBreaksLongLines) {
    struct Case {
        const char* name;
        std::string text;
        std::string sent;
    } cases[] = {
        {"100 characters", std::string(100, 'a'),
         std::string(83, 'a') + "\r\n" + std::string(17, 'a')},
        {"short lines, long text",
         [] {
             std::string t;
             for (int i = 0; i < 20; ++i) t += std::string(82, 'b') + "\r\n";
             return t;
         }(),
         ""},
        {"exactly 83", std::string(83, 'c') + "\r\n", std::string(83, 'c') + "\r\n\r\n"},
        {"line feed resets", std::string(50, 'd') + "\n" + std::string(50, 'd'), ""},
        {"empty", "", ""},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An empty expectation means that the text goes out as it is.
        if (c.sent.empty()) c.sent = c.text;
        (void)send_string(h, c.text.c_str(), 1000, Scope::Modem);
        com_tx_drain(h, port());
        EXPECT_EQ(line.take_output(), c.sent);
    }
}

TEST_F(ModemTest, SendStringWaitsForRoomAndDropsNothing) {
    line.set_write_limit(30, 100);  // 2400 bit/s
    std::string text;
    for (int i = 0; i < 3000; ++i) text.push_back(static_cast<char>('a' + i % 26));
    text += "\r\n";
    // Characters are replaced, not inserted, so the total stays 3002. Runs of at most 80 stay
    // below 83 and no breaks are added.
    for (size_t i = 80; i < text.size(); i += 81) text[i] = '\n';  // keep lines short
    (void)send_string(h, text.c_str(), 1000, Scope::Modem);
    com_tx_drain(h, port());
    EXPECT_EQ(line.output(), text);
    // At 30 bytes per 100 ms, 100 writes carry 3000 bytes. The last two go out with the write at
    // 10000 ms.
    EXPECT_EQ(now(), kNoon + 10000);  // 3002 bytes at 300 a second
}

// After a line end the read goes on for about 100 ms, seen as 110 on a clock read in hundredths. A
// burst 50 ms later is thus joined on, and one after 300 ms is left for the next read. The full
// buffer of 127 characters returns at once. Steady input cannot hold the read forever: with a byte
// every half second it ends at 6010 ms, after twelve of them.
TEST_F(ModemTest, ReadModemLine) {
    struct Case {
        const char* name;
        std::vector<std::pair<int, std::string>> arrivals;  // ms after the start, bytes
        std::string expect;
        int ends_ms;  // when the read returns
    } cases[] = {
        {"one line", {{200, "\r\nCONNECT 2400\r\n"}}, "CONNECT 2400", 310},
        {"joined burst",
         {{0, "\r\nRING\r\n"}, {50, "\r\nCONNECT 9600\r\n"}},
         "RINGCONNECT 9600",
         160},
        {"late second line", {{0, "OK\r\n"}, {300, "RING\r\n"}}, "OK", 110},
        {"first byte in time", {{990, "OK\r"}}, "OK", 1100},
        {"first byte too late", {{1200, "OK\r"}}, "", 1010},
        {"127 characters", {{0, std::string(200, 'x')}}, std::string(127, 'x'), 0},
        {"no line end", {{0, "ATZ"}}, "ATZ", 1010},
        {"a key every half second", {}, std::string(12, 'x'), 6010},
    };
    for (int at = 250; at < 60000; at += 500)
        cases[std::size(cases) - 1].arrivals.push_back({at, "x"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the previous case left unread, such as the 73 characters beyond the 127 or a
        // reply that came too late.
        drain_input(h);
        // Starting on a whole second makes the expected end times exact. A clock at 5310 moves to
        // 6000, and one at 5000 also moves to 6000, so time does not go backwards.
        int64_t t0 = now() - now() % 1000 + 1000;  // start on a whole second
        clock.set(t0);
        for (const auto& [at, bytes] : c.arrivals) line.feed_at(t0 + at, bytes);
        last = read_modem_line(h, 1000, Scope::Modem).text;
        EXPECT_EQ(response(), c.expect);
        EXPECT_EQ(now() - t0, c.ends_ms);
    }
}

// A bare "CONNECT" means 300, but with a space and no number after it nothing changes. Neither
// does an unlisted 57600. A speed equal to the current one is noted in the session without
// programming the port again, and a locked port leaves both alone.
TEST_F(ModemTest, ConnectSpeedTable) {
    struct Case {
        const char* response;
        bool locked;
        long port_speed;     // expected afterwards
        long connect_speed;  // expected afterwards (0: unchanged from 1)
        bool reprogrammed;
    } cases[] = {
        {"CONNECT 9600", false, 9600, 9600, true},
        {"CONNECT 9600/ARQ/V42", false, 9600, 9600, true},
        {"CONNECT 14400", false, 14400, 14400, true},
        {"CONNECT 38400", false, 38400, 38400, true},
        {"CONNECT 1200", false, 1200, 1200, true},
        {"RINGCONNECT 7200", false, 7200, 7200, true},
        {"CONNECT", false, 300, 300, true},
        {"CONNECT 57600", false, 2400, 0, false},
        {"CONNECT ", false, 2400, 0, false},
        {"CONNECT 2400", false, 2400, 2400, false},
        {"NO CARRIER", false, 2400, 0, false},
        {"CONNECT 9600", true, 2400, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.response);
        // Puts the port back to 2400 before the history is counted, so this call is not mistaken
        // for a change made by set_connect_baud.
        com_set_line(h, port(), 2400, 'N', 8, 1);
        size_t changes = line.speed_history().size();
        h.cfg.speed_locked = c.locked;
        h.session.connect_speed = 1;
        set_connect_baud(h, c.response);
        EXPECT_EQ(line.speed(), c.port_speed);
        EXPECT_EQ(h.session.connect_speed, c.connect_speed ? c.connect_speed : 1);
        EXPECT_EQ(line.speed_history().size() > changes, c.reprogrammed);
    }
    EXPECT_EQ(console.output(), "");
}

// The second line shows the configured 19200, not the 2400 in the response.
TEST_F(ModemTest, ConnectDebugLines) {
    h.cfg.debug = true;
    h.cfg.speed_locked = true;
    h.cfg.baud = 19200;
    set_connect_baud(h, "CONNECT 2400");
    EXPECT_EQ(console.output(),
              "Modem Connect Response :CONNECT 2400\nBaud rate locked at 19200\n");
}

TEST_F(ModemTest, ByteInputOutputAndDrain) {
    line.feed_at(kNoon + 700, "Z");
    EXPECT_EQ(get_byte_timeout(h, 1000, Scope::Call).byte, 'Z');
    EXPECT_EQ(now(), kNoon + 700);
    EXPECT_EQ(get_byte_timeout(h, 500, Scope::Call).byte, kNoByte);
    // The second wait starts at 700 and gives up after 510 ms, the 500 asked for and one clock
    // step, hence 1210.
    EXPECT_EQ(now(), kNoon + 1210);

    // Line noise every 600 ms for 3 s: drained until 1 s of silence.
    int64_t t0 = now();
    // The noise ends at 3 s with gaps of 600 ms, too short to count as silence. Draining can only
    // finish one second after the last byte.
    for (int i = 0; i < 6; ++i) line.feed_at(t0 + 600 * i, "~");
    drain_input(h);
    EXPECT_GE(now(), t0 + 3000 + 1000);
    EXPECT_LE(now(), t0 + 3000 + 1020);
    EXPECT_EQ(com_get(port()), kComEmpty);

    // put_byte_wait waits for room in a full ring.
    line.set_write_limit(1, 1000);
    // The ring holds 1023 bytes and one has already gone to the line, so 1024 puts succeed and
    // leave it full. The next byte has to wait 1000 ms until the line takes another, and then
    // fills the ring again.
    for (int i = 0; i < 1024; ++i) ASSERT_EQ(com_put('q', port()), 0);
    t0 = now();
    EXPECT_EQ(put_byte_wait(h, 'r'), CallOver::None);
    EXPECT_EQ(now() - t0, 1000);
    EXPECT_EQ(port().tx.count(), 1023);
}

TEST_F(ModemTest, PacedTextAndEscape) {
    answer_commands("");
    (void)send_string_paced(h, "ATZ\r", 1000, Scope::Modem);
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].text, "ATZ\r");
    // The CR is the fourth character, so three pauses come before it. Each takes 60 ms on a clock
    // that moves in hundredths.
    EXPECT_EQ(commands[0].at, kNoon + 3 * 60);  // 50 ms (read at hundredths) after each
    EXPECT_EQ(line.take_output(), "ATZ\r");

    int64_t t0 = now();
    std::vector<int64_t> plus;
    line.set_responder([&](TestLine&, std::string_view chunk) {
        for (char c : chunk)
            if (c == '+') plus.push_back(now() - t0);
    });
    modem_escape(h);
    EXPECT_EQ(line.take_output(), "+++");
    ASSERT_EQ(plus.size(), 3u);
    EXPECT_GE(plus[0], 1000);
    EXPECT_GE(plus[1] - plus[0], 50);
    EXPECT_GE(plus[2] - plus[1], 50);
    EXPECT_GE(now() - t0 - plus[2], 2050);  // the 50 ms pause, then the 2 s guard
}

// DTR drops at once. Normally it comes back after at least 2 s, and the whole hang-up takes 4 s.
// With isdn set it stays low for the same time, and the port's own flag has to agree with the
// line. Nothing is sent in either case.
TEST_F(ModemTest, HangUpByDtr) {
    for (bool isdn : {false, true}) {
        SCOPED_TRACE(isdn);
        h.cfg.isdn = isdn;
        com_set_dtr(port(), true);
        int64_t t0 = now();
        size_t before = line.dtr_history().size();
        (void)hang_up(h);
        const auto& hist = line.dtr_history();
        ASSERT_GE(hist.size(), before + 1);
        EXPECT_FALSE(hist[before].on);
        EXPECT_EQ(hist[before].at_ms, t0);
        EXPECT_EQ(line.dtr(), !isdn);
        EXPECT_TRUE(line.rts());
        EXPECT_GE(now() - t0, 4000);
        EXPECT_LE(now() - t0, 4040);
        if (!isdn) {
            EXPECT_GE(hist.back().at_ms - t0, 2000);
        }
        EXPECT_EQ(port().dtr, !isdn);
    }
    EXPECT_EQ(line.output(), "");
}

// The escape has no CR of its own, so "+++ATH0\r" arrives as one command and the number of
// commands equals the number of passes. Any answer to the first pass prevents the second, and DTR
// stays on throughout.
TEST_F(ModemTest, HangUpCommandSecondPassOnlyWithoutAnswer) {
    h.cfg.hangup = "ATH0\r";
    h.cfg.hangup_given = true;
    struct Case {
        const char* name;
        std::string reply;
        int passes;
    } cases[] = {{"modem answers", "\r\nOK\r\n", 1}, {"modem silent", "", 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        commands.clear();
        answer_commands(c.reply);
        last = hang_up(h).text;
        EXPECT_EQ(static_cast<int>(commands.size()), c.passes);
        std::string expect;
        for (int i = 0; i < c.passes; ++i) expect += "+++ATH0\r";
        EXPECT_EQ(line.take_output(), expect);
        EXPECT_EQ(response(), c.passes == 1 ? "OK" : "");
        EXPECT_TRUE(line.dtr());
    }
}

// Without a port these calls return instead of waiting for a ring that cannot drain. A byte that
// has nowhere to go is not reported as the end of the call.
TEST_F(ModemTest, NoPortNoHang) {
    h.port.reset();
    (void)send_string(h, "lost", 1000, Scope::Modem);
    EXPECT_EQ(put_byte_wait(h, 'x'), CallOver::None);
    EXPECT_EQ(get_byte_timeout(h, 100, Scope::Call).byte, kNoByte);
    (void)hang_up(h);
    EXPECT_EQ(line.output(), "");
}

}  // namespace
}  // namespace fg

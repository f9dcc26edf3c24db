// The operator page and the SysOp chat on the simulated clock: the fifteen
// bells and their timing, the caller's key that cancels, the keys the console
// swallows, F1 answering with the chat, typing from both sides with word
// wrap, F1 ending the chat, and the ends that come from outside: carrier
// loss, a stop request and the hour without a key.
#include "services/chat.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "comm/call.h"
#include "comm/uart.h"
#include "console/window.h"
#include "tests/support/line_host.h"

namespace fg {
namespace {

constexpr int kF1 = 59;
constexpr int kCursorUp = 72;
constexpr const char* kPaging =
    "\r\n\tPaging operator for 30 seconds. Press any key to cancel.\r\n";
constexpr const char* kActive = "\r\n\r\n        SysOp Chat Active\r\n\r\n";
constexpr const char* kEnded = "\r\n\r\n        SysOp Chat Ended\r\n\r\n";

class ChatTest : public ::testing::Test {
protected:
    ChatTest() {
        UserAccount& a = h.cfg.accounts[0];
        a.first_name = "ALICE";
        a.last_name = "JOHNSON";
        a.level = 5;
        h.cfg.account_count = 1;
        h.session.user = 0;
        h.console.chat_available = true;
        t.line->take_output();
        // The time of every bell that reaches the caller.
        t.line->set_responder([this](TestLine&, std::string_view chunk) {
            for (char c : chunk)
                if (c == '\a') bells.push_back(t.now() - t0);
        });
    }
    std::string sent() { return t.line->take_output(); }
    // True when some row of the local screen begins with text.
    bool on_screen(const std::string& text) const {
        for (int row = 1; row <= kScreenRows; ++row)
            if (t.row_text(row).rfind(text, 0) == 0) return true;
        return false;
    }
    void f1_at(int64_t at) {
        t.console.schedule_key(t0 + at, 0);
        t.console.schedule_key(t0 + at, kF1);
    }

    LineHost t;
    Host& h = t.h;
    const int64_t t0 = t.now();
    std::vector<int64_t> bells;  // ms after t0
};

TEST_F(ChatTest, UnansweredPageRingsFifteenBellsTwoSecondsApart) {
    EXPECT_EQ(page_operator(h), PageEnd::Unanswered);
    ASSERT_EQ(bells.size(), 15u);
    EXPECT_EQ(bells[0], 0);
    // Each period runs its own 2000 ms timer, which expires in the hundredth
    // after its deadline.
    for (size_t i = 1; i < bells.size(); ++i) {
        EXPECT_GE(bells[i] - bells[i - 1], 2000) << "bell " << i;
        EXPECT_LE(bells[i] - bells[i - 1], 2010) << "bell " << i;
    }
    EXPECT_GE(t.now() - t0, 30000);
    EXPECT_LE(t.now() - t0, 30150);
    EXPECT_EQ(sent(), kPaging + std::string(15, '\a')) << "no closing message";
    EXPECT_EQ(t.console.beeps(), 15) << "each bell on the local screen too";
    const std::string local = t.console.output();
    EXPECT_NE(local.find("\n\tALICE JOHNSON is Paging...\n"
                         "\tSysOp - Press <F1> to initiate Chat, then <F1> to cancel\n"),
              std::string::npos)
        << local;
}

TEST_F(ChatTest, APageOnASlowLineKeepsItsTwoSecondPeriods) {
    // The caller's line takes one byte a second and the transmit ring is
    // full, so every bell waits for room; that wait has a deadline of its own
    // and leaves the page's period as it is.
    call_begin(h);
    t.line->set_write_limit(1, 1000);
    while (com_queue('x', *h.port) == 0) {
    }
    std::vector<int64_t> queued;  // when each bell rang (ms after t0)
    h.os.stop_requested = [&] {
        if (t.console.beeps() > static_cast<int>(queued.size())) queued.push_back(t.now() - t0);
        return false;
    };
    EXPECT_EQ(page_operator(h), PageEnd::Unanswered);
    ASSERT_EQ(queued.size(), 15u);
    const int64_t span = t.now() - t0 - queued[0];
    // From the first bell to the end: fifteen periods of 2 s.
    EXPECT_GE(span, 30000) << "bells at " << testing::PrintToString(queued);
    EXPECT_LE(span, 30150) << "bells at " << testing::PrintToString(queued);
    for (size_t i = 1; i < queued.size(); ++i) EXPECT_GE(queued[i] - queued[i - 1], 2000) << i;
}

TEST_F(ChatTest, CallerKeyCancelsAtOnceAndIsDropped) {
    t.line->feed_at(t0 + 5000, "xy");
    EXPECT_EQ(page_operator(h), PageEnd::Cancelled);
    EXPECT_EQ(bells, (std::vector<int64_t>{0, 2010, 4020}));
    EXPECT_LE(t.now() - t0, 5010);
    EXPECT_EQ(com_get(*h.port), 'y') << "only the cancelling key is taken";
    EXPECT_EQ(com_get(*h.port), kComEmpty);
}

TEST_F(ChatTest, OtherConsoleKeysAreSwallowedAndThePageGoesOn) {
    t.console.schedule_key(t0 + 3000, 'a');
    t.console.schedule_key(t0 + 7000, 0);
    t.console.schedule_key(t0 + 7000, kCursorUp);
    t.console.schedule_key(t0 + 9000, 13);
    EXPECT_EQ(page_operator(h), PageEnd::Unanswered);
    EXPECT_EQ(bells.size(), 15u);
    EXPECT_EQ(t.console.keys_waiting(), 0);
    EXPECT_EQ(sent().find("Chat Active"), std::string::npos);
}

TEST_F(ChatTest, UnavailableOperatorTellsTheCaller) {
    struct Case {
        const char* name;
        bool expert;
        bool pause;
    };
    const Case cases[] = {{"menu mode pauses", false, true}, {"expert mode does not", true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LineHost u;
        u.h.console.chat_available = false;
        u.h.session.expert = c.expert;
        u.line->feed_at(u.now() + 1000, "\r");
        u.line->take_output();
        EXPECT_EQ(page_operator(u.h), PageEnd::Unavailable);
        const std::string out = u.line->take_output();
        EXPECT_EQ(out.find("\r\n\tSorry! Operator is unavailable.\r\n"), 0u) << out;
        EXPECT_EQ(out.find("Press <ENTER> to Continue...") != std::string::npos, c.pause) << out;
        EXPECT_EQ(out.find('\a'), std::string::npos);
        EXPECT_EQ(u.console.output().find("is Paging"), std::string::npos);
    }
}

TEST_F(ChatTest, LocalSessionPagesNobody) {
    h.session.local = true;
    EXPECT_EQ(page_operator(h), PageEnd::Local);
    EXPECT_EQ(t.now(), t0);
    EXPECT_EQ(t.console.output(), "");
    EXPECT_EQ(sent(), "");
}

TEST_F(ChatTest, F1AnswersThePageWithTheChat) {
    cursor_mode(video(h), 0);
    bool cursor_in_chat = false;
    t.line->set_responder([&](TestLine& l, std::string_view) {
        if (l.output().find("Active") != std::string::npos)
            cursor_in_chat = t.console.screen().cursor_visible;
    });
    f1_at(4100);
    t.line->feed_at(t0 + 5000, "hello\r");
    t.console.schedule_keys(t0 + 6000, "hi there\r");
    f1_at(7000);
    EXPECT_EQ(page_operator(h), PageEnd::Chat);
    EXPECT_LE(t.now() - t0, 7020);
    EXPECT_EQ(sent(), kPaging + std::string(3, '\a') + kActive + "hello\r\nhi there\r\n" + kEnded);
    EXPECT_TRUE(cursor_in_chat) << "the cursor is shown during the chat";
    EXPECT_FALSE(t.console.screen().cursor_visible) << "and hidden after it";
    EXPECT_TRUE(on_screen("hello"));
    EXPECT_TRUE(on_screen("hi there"));
}

TEST_F(ChatTest, BothSidesTypeIntoOneWrappingLine) {
    t.line->feed_at(t0 + 1000, "hi sysop\r");
    const std::string b(66, 'b');
    t.console.schedule_keys(t0 + 2000, "hello " + b + " wrapped");
    t.line->feed_at(t0 + 3000, " too\r");
    f1_at(4000);
    EXPECT_EQ(sysop_chat(h), LineEnd::F1);
    // The word that crossed column 75 is erased on the caller's screen and
    // starts the next line, where the caller goes on typing.
    EXPECT_EQ(sent(), std::string(kActive) + "hi sysop\r\nhello " + b +
                          " wr\b \b\b \b\r\nwrapped too\r\n" + kEnded);
    EXPECT_TRUE(on_screen("hi sysop"));
    EXPECT_TRUE(on_screen("hello " + b + " "));
    EXPECT_TRUE(on_screen("wrapped too"));
}

TEST_F(ChatTest, OneHourWithoutAKeyEndsTheChat) {
    t.line->feed_at(t0 + 1000, "still there?");
    EXPECT_EQ(sysop_chat(h), LineEnd::Timeout);
    EXPECT_GE(t.now() - t0, 1000 + kChatTimeoutMs);
    EXPECT_LE(t.now() - t0, 1000 + kChatTimeoutMs + 20);
    EXPECT_EQ(sent(), std::string(kActive) + "still there?" + kEnded);
    EXPECT_LT(t.line->read_calls(), 100) << "the hour is slept, not polled";
}

// Carrier loss and a stop request end the page and the chat in the pass that
// sees them; the caller hears nothing after that.
TEST(ChatCallOver, EndsPageAndChatAtOnce) {
    enum class Why { Carrier, Stop };
    struct Case {
        const char* name;
        Why why;
        bool in_chat;  // during the chat, else during the bells
    };
    const Case cases[] = {{"carrier lost while paging", Why::Carrier, false},
                          {"stop request while paging", Why::Stop, false},
                          {"carrier lost in the chat", Why::Carrier, true},
                          {"stop request in the chat", Why::Stop, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LineHost t;
        Host& h = t.h;
        h.console.chat_available = true;
        h.cfg.carrier_watch = true;
        call_begin(h);
        const int64_t t0 = t.now();
        const int64_t end_at = t0 + 5000;
        if (c.in_chat) {
            t.console.schedule_key(t0 + 1000, 0);
            t.console.schedule_key(t0 + 1000, kF1);
            t.line->feed_at(t0 + 2000, "abc");
        }
        if (c.why == Why::Carrier) {
            t.line->set_dcd_at(end_at, false);
        } else {
            // The signal that asks for the stop wakes the wait, as a byte does.
            t.console.schedule_key(end_at, 0x7F7F);
            h.os.stop_requested = [&] { return t.now() >= end_at; };
        }
        t.line->take_output();
        const PageEnd end = page_operator(h);
        EXPECT_EQ(end, c.in_chat ? PageEnd::Chat : PageEnd::CallOver);
        EXPECT_GE(t.now(), end_at);
        EXPECT_LE(t.now(), end_at + 20);
        const std::string out = t.line->take_output();
        if (c.in_chat) {
            EXPECT_EQ(out, kPaging + std::string(1, '\a') + kActive + "abc");
            EXPECT_NE(t.console.output().find("SysOp Chat Ended"), std::string::npos)
                << "the end is shown locally";
        } else {
            EXPECT_EQ(out, kPaging + std::string(3, '\a'));
        }
        EXPECT_NE(call_over(h), CallOver::None);
        call_finish(h);
    }
}

}  // namespace
}  // namespace fg

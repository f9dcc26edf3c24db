// The waiting page cell by cell, the chat-mode row rewrite, and the ringback
// windows on the simulated clock.
#include "services/waiting_screen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/line_host.h"

namespace fg {
namespace {

// Checks the waiting page by comparing the whole screen with one built from placed texts, and the
// ringback wait by feeding modem lines at set times on a simulated clock. The expected screen
// starts blank, so a stray character or a wrong attribute in any cell fails the comparison. The
// ringback tests look at three things together: the result, the second at which the wait ended,
// and whether ATA went out on the line.
constexpr uint8_t kAttr = 0x1E;  // a text attribute unlike the blank screen's

struct Placed {
    int row;
    int col;  // where the centred text starts
    std::string text;
};

// The screen as it should be: blank, with the texts placed in kAttr.
Screen expected(const std::vector<Placed>& texts) {
    Screen s;
    for (const Placed& p : texts)
        for (size_t i = 0; i < p.text.size(); ++i)
            s.at(p.row, p.col + static_cast<int>(i)) = {static_cast<uint8_t>(p.text[i]), kAttr};
    return s;
}

// Both ringback texts share a centre: 18 characters from column 32 and 22 from column 30. The chat
// texts are both 20 long; the space after <ENABLED> overwrites the last ">" of <DISABLED> when the
// row is rewritten in place.
std::vector<Placed> page(bool ringback, bool chat) {
    return {
        {8, 29, " Ferngate Plus - V1.00 "},
        {11, 33, "Waiting for Ring"},
        {12, ringback ? 32 : 30, ringback ? " Ringback Enabled " : " Ringback Not Enabled "},
        {14, 31, chat ? "Chat Mode <ENABLED> " : "Chat Mode <DISABLED>"},
        {16, 23, "Press <RETURN> once for local logon"},
        {17, 24, "Press <ESC> to exit Ferngate Plus"},
        {20, 26, "Press <F1> to toggle Chat Mode"},
    };
}

TEST(WaitingScreen, PageCellByCell) {
    for (bool ringback : {true, false}) {
        for (bool chat : {true, false}) {
            LineHost t;
            t.h.win.text_attr = kAttr;
            t.h.cfg.ringback = ringback;
            t.h.console.chat_available = chat;
            show_waiting_screen(t.h);
            EXPECT_EQ(t.console.screen().cells(), expected(page(ringback, chat)).cells())
                << "ringback " << ringback << ", chat " << chat;
        }
    }
}

TEST(WaitingScreen, DrawsOverWhatIsThere) {
    LineHost t;
    t.h.win.text_attr = kAttr;
    t.console.screen().at(1, 1) = {'#', 0x70};
    // This cell lies under the "W" of "Waiting for Ring", while row 1 carries no page text and
    // must keep its mark.
    t.console.screen().at(11, 33) = {'#', 0x70};
    show_waiting_screen(t.h);
    EXPECT_EQ(t.console.screen().at(1, 1), (Cell{'#', 0x70})) << "the screen is not cleared";
    EXPECT_EQ(t.console.screen().at(11, 33), (Cell{'W', kAttr}));
}

TEST(WaitingScreen, ChatModeRowRewriteLeavesNoStrayCharacter) {
    for (bool from : {true, false}) {
        LineHost t;
        t.h.win.text_attr = kAttr;
        t.h.console.chat_available = from;
        show_waiting_screen(t.h);
        t.h.console.chat_available = !from;
        show_chat_mode(t.h);
        EXPECT_EQ(t.console.screen().cells(), expected(page(true, !from)).cells())
            << "from " << from;
    }
}

TEST(Ringback, WaitingMessageReplacesTheLowerPage) {
    LineHost t;
    t.h.win.text_attr = kAttr;
    show_waiting_screen(t.h);
    EXPECT_EQ(await_ringback(t.h), kRingbackNone);
    // Rows 11 to 20, columns 5 to 74 blanked in the text attribute.
    Screen want = expected({{8, 29, " Ferngate Plus - V1.00 "}});
    for (int r = 11; r <= 20; ++r)
        for (int c = 5; c <= 74; ++c) want.at(r, c) = {' ', kAttr};
    const std::string msg = "Waiting for Ringback";
    // The 20 characters fill columns 31 to 50 of the blanked block.
    for (size_t i = 0; i < msg.size(); ++i)
        want.at(11, 31 + static_cast<int>(i)) = {static_cast<uint8_t>(msg[i]), kAttr};
    EXPECT_EQ(t.console.screen().cells(), want.cells());
}

struct RingCase {
    const char* name;
    std::vector<int> rings;  // seconds after the first call's ring
    int result;
    int ends_at;  // whole seconds after the start when it returns
};

TEST(Ringback, Windows) {
    // Rings at 6, 12 and so on up to 90 each restart the wait; the one at 110 comes 20 s after the
    // last and counts as a new call.
    std::vector<int> every6;
    for (int s = 6; s <= 90; s += 6) every6.push_back(s);
    every6.push_back(110);
    // The gap is measured from the latest ring, not from the start. Up to 8 s it is the same call
    // ringing on and the wait starts afresh, so a lone ring at 8 ends the wait at 8 + 61 = 69.
    // From 9 to 60 s it is the second call and is answered; at 61 s the wait is over.
    const RingCase cases[] = {
        {"8 s: still the first call, then silence", {8}, kRingbackNone, 69},
        {"9 s: answered", {9}, kRingbackAnswered, 9},
        {"60 s: answered", {60}, kRingbackAnswered, 60},
        {"61 s: too late", {61}, kRingbackNone, 61},
        {"no second call", {}, kRingbackNone, 61},
        {"rings 6 s apart are one call; 20 s after the last is answered",
         {6, 12, 18, 38},
         kRingbackAnswered,
         38},
        {"rings keep the wait alive past 60 s", every6, kRingbackAnswered, 110},
        {"8 then 17: 9 s after the last ring", {8, 17}, kRingbackAnswered, 17},
    };
    for (const RingCase& c : cases) {
        LineHost t;
        const int64_t t0 = t.now();
        for (int s : c.rings) t.line->feed_at(t0 + s * 1000, "\r\nRING\r\n");
        // Drops what the setup sent, so the output compared below is only what await_ringback
        // wrote.
        t.line->take_output();
        EXPECT_EQ(await_ringback(t.h), c.result) << c.name;
        // The division drops the part second, so a small polling delay does not matter.
        EXPECT_EQ((t.now() - t0) / 1000, c.ends_at) << c.name;
        EXPECT_EQ(t.line->output(), c.result == kRingbackAnswered ? "ATA\r" : "") << c.name;
    }
}

TEST(Ringback, StopRequestEndsTheWait) {
    LineHost t;
    const int64_t t0 = t.now();
    t.os.stop_requested = [&] { return t.now() >= t0 + 5000; };
    EXPECT_EQ(await_ringback(t.h), kRingbackNone);
    EXPECT_EQ((t.now() - t0) / 1000, 5);
}

TEST(Ringback, OtherModemLinesAreNotRings) {
    LineHost t;
    const int64_t t0 = t.now();
    t.line->feed_at(t0 + 20000, "\r\nNO CARRIER\r\n");
    t.line->feed_at(t0 + 30000, "\r\nCONNECT 2400\r\n");
    EXPECT_EQ(await_ringback(t.h), kRingbackNone);
    // Both lines arrive at gaps where a RING would be answered; ending at 61 shows that neither
    // restarted the wait.
    EXPECT_EQ((t.now() - t0) / 1000, 61);
    EXPECT_EQ(t.line->output(), "");
}

}  // namespace
}  // namespace fg

// The caller line editors: echo bytes to the caller, the console line, the
// length limit, Backspace, masking, the timeout on the simulated clock, the
// carrier watch, F1, the wrapping editor and chat, and word_wrap.
#include "comm/line_input.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "comm/call.h"
#include "comm/output.h"
#include "tests/support/line_host.h"

namespace fg {
namespace {

// An extended key arrives as two keys, a 0 and then its code, so tests that press F1 at a set time
// schedule both for the same instant.
constexpr int kF1 = 59;
constexpr int kCursorUp = 72;
constexpr char kPrompt[] = "Name: ";  // the line starts at console column 7

// The prompt goes to the console alone, after the line's earlier output has been taken, so sent()
// holds only what the editor itself put on the line. Each test feeds bytes or keys first and then
// calls input(), which runs on the simulated clock until the line ends.
class LineInputTest : public ::testing::Test {
protected:
    LineInputTest() {
        t.line->take_output();
        t.console.out(kPrompt);
    }
    // Copies the text out as well, so a test can chain a check of the end reason onto the call and
    // still look at the text afterwards.
    LineInput input(int maxlen, int mode, long timeout = 60000) {
        LineInput in = input_line(h, maxlen, mode, timeout);
        buf = in.text;
        return in;
    }
    std::string sent() { return t.line->take_output(); }
    // Fourteen columns are the six of the prompt and the first eight of the line; expected rows
    // are padded with blanks to that width.
    std::string line_row() { return t.row_text(1, 1, 14); }

    LineHost t;
    // Bound to a member of t, so t has to stay declared above it.
    Host& h = t.h;
    std::string buf;
};

struct EditCase {
    const char* name;
    int maxlen;
    int mode;
    std::string typed;
    std::string text;    // the line returned
    std::string echo;    // every byte the caller received
    std::string screen;  // console row 1, columns 1 to 14
};

// Every editing rule, typed by a remote caller.
TEST(InputLine, RemoteEditingRules) {
    // A full line keeps taking characters into its last position: with maxlen 3, "abcd" echoes
    // abc, then a backspace and d, and returns "abd". Backspace sends "\b \b", but on an empty
    // line only " \b", which leaves the prompt alone. Mode 0 shows no characters yet still sends
    // the erase; on screen that only blanks the space that ends the prompt, so the row looks
    // untouched.
    const EditCase cases[] = {
        {"plain", 10, kEchoOn, "abc\r", "abc", "abc\r\n", "Name: abc     "},
        {"maxlen 1 replaces its one character", 1, kEchoOn, "xyz\r", "z", "x\by\bz\r\n",
         "Name: z       "},
        {"maxlen 3 abcd", 3, kEchoOn, "abcd\r", "abd", "abc\bd\r\n", "Name: abd     "},
        {"backspace on an empty line", 5, kEchoOn, "\b\r", "", " \b\r\n", "Name:         "},
        {"backspace mid-line", 5, kEchoOn, "ab\bc\r", "ac", "ab\b \bc\r\n", "Name: ac      "},
        {"backspace on a full line clears the last in place", 3, kEchoOn, "abc\b\r", "ab",
         "abc\b \b\r\n", "Name: ab      "},
        {"two backspaces from a full line", 3, kEchoOn, "abc\b\bx\r", "ax", "abc\b \b\b \bx\r\n",
         "Name: ax      "},
        {"typing after a full-line backspace", 3, kEchoOn, "abc\bz\r", "abz", "abc\b \bz\r\n",
         "Name: abz     "},
        {"mask", 9, kEchoMask, "pw1\r", "pw1", "***\r\n", "Name: ***     "},
        {"mask overwriting the last position", 2, kEchoMask, "abc\r", "ac", "**\b*\r\n",
         "Name: **      "},
        {"no echo still erases on backspace", 5, 0, "ab\bc\r", "ac", "\b \b\r\n", "Name:         "},
        {"only 0x20 to 0x7E are taken", 10, kEchoOn, "a\t\x01\x1b\xfe~ b\r", "a~ b", "a~ b\r\n",
         "Name: a~ b    "},
        {"DEL is a backspace", 10, kEchoOn,
         "alicx\x7f"
         "e\r",
         "alice", "alicx\b \be\r\n", "Name: alice   "},
        {"DEL on a full line clears the last in place", 3, kEchoOn, "abc\x7f\r", "ab",
         "abc\b \b\r\n", "Name: ab      "},
        {"line feed is ignored, not an end", 10, kEchoOn, "a\nb\r", "ab", "ab\r\n",
         "Name: ab      "},
        {"NUL bytes are ignored", 10, kEchoOn, std::string("a\0\0b\r", 5), "ab", "ab\r\n",
         "Name: ab      "},
    };
    for (const EditCase& c : cases) {
        // A fresh host for each case, since the checks read console row 1 and expect the cursor on
        // row 2; a shared one would start the next case further down.
        LineHost t2;
        t2.line->take_output();
        t2.console.out(kPrompt);
        t2.line->feed(c.typed);
        const LineInput in = input_line(t2.h, c.maxlen, c.mode, 60000);
        EXPECT_EQ(in.end, LineEnd::Enter) << c.name;
        EXPECT_EQ(in.text, c.text) << c.name;
        EXPECT_EQ(t2.line->output(), c.echo) << c.name;
        EXPECT_EQ(t2.row_text(1, 1, 14), c.screen) << c.name;
        EXPECT_EQ(t2.console.screen().cursor_row(), 2) << c.name << ": one line break";
    }
}

// With echo on, the typing still shows at the console, but not one byte goes to the line, and the
// waiting "RING\r" must neither add text nor end the input with its carriage return.
TEST_F(LineInputTest, LocalSessionSendsNothingAndIgnoresTheLine) {
    h.session.local = true;
    t.line->feed("RING\r");  // a call coming in meanwhile is not the SysOp's typing
    t.console.push_keys("ab\bc\r");
    EXPECT_TRUE(input(10, kEchoOn).ok());
    EXPECT_EQ(std::string(buf), "ac");
    EXPECT_EQ(sent(), "");
    EXPECT_EQ(line_row(), "Name: ac      ");
}

// The key and the byte fall due at the same moment. The byte is dropped, not kept for the next
// pass: the result is "k" and not "kx", although Enter follows only 500 ms later.
TEST_F(LineInputTest, KeyTakesPrecedenceOverTheByteOfItsPass) {
    const int64_t at = t.now() + 500;
    t.line->feed_at(at, "x");
    t.console.schedule_key(at, 'k');
    t.console.schedule_key(at + 500, '\r');
    EXPECT_TRUE(input(10, kEchoOn).ok());
    EXPECT_EQ(std::string(buf), "k");
    EXPECT_EQ(sent(), "k\r\n");
}

// The code after the 0 has to be swallowed too. 72 is also the letter H, so an editor that skipped
// only the 0 would return "Ha" here.
TEST_F(LineInputTest, ExtendedKeysOtherThanF1AreIgnored) {
    t.console.push_extended(kCursorUp);
    t.console.push_keys("a\r");
    EXPECT_TRUE(input(10, kEchoOn).ok());
    EXPECT_EQ(std::string(buf), "a");
    EXPECT_EQ(sent(), "a\r\n");
}

// Each gap is 50 s, below the 60 s limit, while the whole line takes 200 s. A timeout counted from
// the start of the input would end it after "a", at 60 s.
TEST_F(LineInputTest, TimeoutCountsFromTheLastCharacter) {
    const int64_t t0 = t.now();
    t.line->feed_at(t0 + 50000, "a");
    t.line->feed_at(t0 + 100000, "b");
    t.line->feed_at(t0 + 150000, "c");
    t.line->feed_at(t0 + 200000, "\r");
    EXPECT_TRUE(input(10, kEchoOn, 60000).ok());
    EXPECT_EQ(std::string(buf), "abc");
    EXPECT_EQ(t.now(), t0 + 200000);
}

// The last characters come at 1000 ms, so the limit falls at 61000. The 20 ms above it leave room
// for timers that work in hundredths and expire just after the time asked for.
TEST_F(LineInputTest, TimeoutKeepsTheTextAndEndsTheLine) {
    const int64_t t0 = t.now();
    t.line->feed_at(t0 + 1000, "ab");
    EXPECT_EQ(input(10, kEchoOn, 60000).end, LineEnd::Timeout);
    EXPECT_EQ(std::string(buf), "ab");
    EXPECT_EQ(sent(), "ab\r\n");
    EXPECT_GE(t.now(), t0 + 61000);
    EXPECT_LE(t.now(), t0 + 61020);
    EXPECT_LT(t.line->read_calls(), 50) << "the editor sleeps instead of spinning";
}

// The line break is sent even when nothing was typed, and ok() is false, so an empty text from a
// timeout can be told from a plain Enter.
TEST_F(LineInputTest, TimeoutOfASilentCaller) {
    const int64_t t0 = t.now();
    EXPECT_FALSE(input(70, kEchoOn, 120000).ok());
    EXPECT_EQ(std::string(buf), "");
    EXPECT_EQ(sent(), "\r\n");
    EXPECT_GE(t.now(), t0 + 120000);
    EXPECT_LE(t.now(), t0 + 120020);
}

// The stop is raised from inside the echo of "c", at 5 s. That character is already in the text
// and stays there, the line is closed with a break, and the "d" due a second later is not taken.
TEST_F(LineInputTest, StopRequestEndsTheInputLikeATimeout) {
    bool stop = false;
    t.os.stop_requested = [&] { return stop; };
    t.line->feed("ab");
    t.line->feed_at(t.now() + 5000, "c");
    t.line->feed_at(t.now() + 6000, "d");
    int calls = 0;
    t.line->set_responder([&](TestLine&, std::string_view bytes) {
        if (bytes.find('c') != std::string_view::npos && ++calls == 1) stop = true;
    });
    EXPECT_EQ(input(10, kEchoOn).end, LineEnd::Stop);
    EXPECT_EQ(std::string(buf), "abc");
    EXPECT_EQ(sent(), "abc\r\n");
}

// The input must end within 20 ms of the carrier dropping at 5 s instead of running on to its 60 s
// timeout. The text typed so far is kept.
TEST_F(LineInputTest, LostCarrierWithWatchReturnsAtOnce) {
    h.cfg.carrier_watch = true;
    const int64_t t0 = t.now();
    t.line->feed("ab");
    t.line->set_dcd_at(t0 + 5000, false);
    EXPECT_EQ(input(3, kEchoOn).end, LineEnd::Carrier);
    EXPECT_EQ(std::string(buf), "ab");
    EXPECT_EQ(sent(), "ab") << "no line break after a lost carrier";
    EXPECT_EQ(call_over(h), CallOver::Carrier);
    EXPECT_LE(t.now(), t0 + 5020);
}

// The line is at maxlen, where the next character would overwrite the last one. Ending by lost
// carrier must not step back over that position, so "abc" comes back whole.
TEST_F(LineInputTest, LostCarrierOnAFullLineKeepsTheLastCharacter) {
    h.cfg.carrier_watch = true;
    t.line->feed("abc");
    t.line->set_dcd_at(t.now() + 1000, false);
    EXPECT_FALSE(input(3, kEchoOn).ok());
    EXPECT_EQ(std::string(buf), "abc");
}

// Bytes that arrive after the carrier has dropped are still read: the "c" and the Enter come a
// second later and complete the line normally.
TEST_F(LineInputTest, CarrierIsIgnoredWithoutWatch) {
    const int64_t t0 = t.now();
    t.line->feed("ab");
    t.line->set_dcd_at(t0 + 1000, false);
    t.line->feed_at(t0 + 2000, "c\r");
    EXPECT_TRUE(input(10, kEchoOn).ok());
    EXPECT_EQ(std::string(buf), "abc");
    EXPECT_EQ(call_over(h), CallOver::None) << "a lost carrier unwatched ends nothing";
}

// The carrier is already down before the input starts and the watch is on, so a check made
// regardless of the session would end the line long before the keys at 3 s.
TEST_F(LineInputTest, CarrierIsNotReadInALocalSession) {
    h.cfg.carrier_watch = true;
    h.session.local = true;
    t.line->set_dcd(false);
    t.console.schedule_keys(t.now() + 3000, "ok\r");
    EXPECT_TRUE(input(10, kEchoOn).ok());
    EXPECT_EQ(std::string(buf), "ok");
    EXPECT_EQ(call_over(h), CallOver::None) << "no line to lose in a local session";
}

// The chat takes the place of the answer: "ab" is discarded and the line returns as ok() with
// empty text, just like a bare Enter. The exact output also fixes the order, the bell before
// anything the chat sends.
TEST_F(LineInputTest, F1InARemoteSessionRingsAndRunsTheChat) {
    int chats = 0;
    h.hooks.chat = [&](Host& host) {
        ++chats;
        put_both(host, "[chat]");
    };
    t.line->feed("ab");
    t.console.schedule_key(t.now() + 1000, 0);
    t.console.schedule_key(t.now() + 1000, kF1);
    EXPECT_TRUE(input(10, kEchoOn).ok());
    EXPECT_EQ(chats, 1);
    EXPECT_EQ(std::string(buf), "");
    EXPECT_EQ(sent(), "ab\a[chat]") << "bell on both sides before the chat, no line break";
    EXPECT_EQ(t.console.beeps(), 1);
}

// Without a chat hook the outcome for the prompt is the same, an ok() line with empty text, so the
// empty hook must be tested before it is called.
TEST_F(LineInputTest, F1WithoutAChatRingsAndEndsTheLine) {
    t.line->feed("ab");
    t.console.schedule_key(t.now() + 1000, 0);
    t.console.schedule_key(t.now() + 1000, kF1);
    EXPECT_TRUE(input(10, kEchoOn).ok());
    EXPECT_EQ(std::string(buf), "");
    EXPECT_EQ(sent(), "ab\a");
    EXPECT_EQ(t.console.beeps(), 1);
}

// A caller who hangs up during the chat has not answered the prompt (a
// password prompt must not count an empty password).
TEST_F(LineInputTest, CallLostInTheChatEndsTheLineWithItsReason) {
    // The hook drops the carrier while the editor is inside it, so the call has to be checked
    // again once the chat returns. Without that check the result would be the ok() empty line that
    // F1 gives in the tests above.
    h.cfg.carrier_watch = true;
    call_begin(h);
    h.hooks.chat = [&](Host&) { t.line->set_dcd(false); };
    t.console.push_extended(kF1);
    const LineInput in = input(10, kEchoOn);
    EXPECT_EQ(in.end, LineEnd::Carrier);
    EXPECT_FALSE(in.ok());
    EXPECT_EQ(in.text, "");
    call_finish(h);
}

// In a local session F1 only flips the flag: no chat, no bell, and the text goes on across it,
// giving "ab". The second input presses F1 again and expects the flag back at true, so both
// directions are covered.
TEST_F(LineInputTest, F1InALocalSessionTogglesChatAndGoesOn) {
    h.session.local = true;
    int chats = 0;
    h.hooks.chat = [&](Host&) { ++chats; };
    h.console.chat_available = true;
    t.console.push_keys("a");
    t.console.push_extended(kF1);
    t.console.push_keys("b");
    EXPECT_FALSE(input(10, kEchoOn).ok());  // no Enter: runs into the timeout
    EXPECT_FALSE(h.console.chat_available);
    EXPECT_EQ(chats, 0);
    EXPECT_EQ(std::string(buf), "ab");
    t.console.push_extended(kF1);
    t.console.push_keys("c\r");
    EXPECT_TRUE(input(10, kEchoOn).ok());
    EXPECT_TRUE(h.console.chat_available);
    EXPECT_EQ(std::string(buf), "c");
    EXPECT_EQ(t.console.beeps(), 0);
}

// There is no echo field as in EditCase, because this editor must leave the line silent in every
// case.
struct LocalCase {
    const char* name;
    int maxlen;
    int mode;
    std::string keys;
    std::string text;
    std::string screen;  // console row 1, columns 1 to 14
};

TEST(LocalInputLine, KeyboardOnlyRules) {
    // The rules differ from input_line in two places. Mode 0 shows asterisks here, where
    // input_line shows nothing, and "~" is refused here, where input_line accepts it: "a~\t}b"
    // gives "a}b". Overwriting the last position and erasing work alike.
    const LocalCase cases[] = {
        {"echo", 10, kEchoOn, "abc\r", "abc", "Name: abc     "},
        {"any other mode masks", 10, 0, "abc\r", "abc", "Name: ***     "},
        {"mask mode masks", 10, kEchoMask, "ab\r", "ab", "Name: **      "},
        {"tilde and controls ignored", 10, kEchoOn, "a~\t}b\r", "a}b", "Name: a}b     "},
        {"backspace", 10, kEchoOn, "ab\b\bc\r", "c", "Name: c       "},
        {"DEL is a backspace too", 10, kEchoOn,
         "ab\x7f\x7f"
         "c\r",
         "c", "Name: c       "},
        {"last position overwritten", 3, kEchoOn, "abcd\r", "abd", "Name: abd     "},
        {"full line backspace", 3, kEchoOn, "abc\b\r", "ab", "Name: ab      "},
    };
    for (const LocalCase& c : cases) {
        LineHost t;
        t.line->take_output();
        t.h.session.local = true;
        t.console.out(kPrompt);
        t.console.push_extended(kF1);  // no F1 here: ignored like any extended key
        t.console.push_keys(c.keys);
        // Remembered because F1 flips this flag in input_line during a local session; here it must
        // come out as it went in.
        const bool chat = t.h.console.chat_available;
        EXPECT_EQ(local_input_line(t.h, c.maxlen, c.mode).text, c.text) << c.name;
        EXPECT_EQ(t.row_text(1, 1, 14), c.screen) << c.name;
        EXPECT_EQ(t.console.screen().cursor_row(), 1) << c.name << ": no line break";
        EXPECT_EQ(t.h.console.chat_available, chat) << c.name;
        EXPECT_EQ(t.line->output(), "") << c.name;
    }
}

// An hour of silence passes on the simulated clock and the input is still waiting; it returns at
// the very millisecond the keys arrive.
TEST(LocalInputLine, WaitsForKeysWithoutATimeout) {
    LineHost t;
    t.h.session.local = true;
    const int64_t t0 = t.now();
    t.console.schedule_keys(t0 + 3600000, "late\r");
    EXPECT_EQ(local_input_line(t.h, 10, kEchoOn).text, "late");
    EXPECT_EQ(t.now(), t0 + 3600000);
}

// ---- the wrapping editor and the chat ----

class WrappedTest : public ::testing::Test {
protected:
    WrappedTest() { t.line->take_output(); }
    // Folds the result into one number: the index of the last line, or -1 when the input did not
    // end well. An empty first line also gives -1, so a test that must tell the two apart looks at
    // end. F1 counts as ok().
    int wrapped(int width, int mode, long timeout) {
        end = input_wrapped_line(h, lines, width, mode, timeout);
        return end.ok() ? end.last : -1;
    }
    std::string line(int n) const { return lines[n].data(); }
    std::string sent() { return t.line->take_output(); }

    LineHost t;
    Host& h = t.h;
    EditLines lines{};
    WrapInput end;
};

constexpr int kEditorWidth = 70;
constexpr int kChatWidth = 75;
constexpr long kEditorTimeout = 60000;
constexpr long kChatTimeout = 3600000;

// The result is the index of the last line with text, not a count: two lines give 1. The empty
// third line has already been numbered on both sides by the time its Enter ends the editor.
TEST_F(WrappedTest, EditorNumbersLinesAndEndsOnAnEmptyOne) {
    t.line->feed("hello\rworld\r\r");
    EXPECT_EQ(wrapped(kEditorWidth, kWrapEditor, kEditorTimeout), 1);
    EXPECT_EQ(line(0), "hello");
    EXPECT_EQ(line(1), "world");
    EXPECT_EQ(sent(), " 1[hello\r\n 2[world\r\n 3[\r\n");
    EXPECT_EQ(t.row_text(1, 1, 9), " 1[hello ");
}

TEST(InputWrappedLine, EditorLineCounts) {
    struct Case {
        const char* name;
        int lines;  // lines typed before the empty one
        int want;
    };
    // With twenty lines the last one's own Enter ends the editor, so no "21[" may appear and the
    // extra Enter fed below is not needed. An empty first line leaves no last line, hence -1.
    const Case cases[] = {{"empty first line", 0, -1}, {"five lines", 5, 4}, {"twenty", 20, 19}};
    for (const Case& c : cases) {
        LineHost t2;
        for (int i = 0; i < c.lines; ++i) t2.line->feed("line " + std::to_string(i + 1) + "\r");
        t2.line->feed("\r");
        EditLines lines{};
        EXPECT_EQ(input_wrapped_line(t2.h, lines, kEditorWidth, kWrapEditor, kEditorTimeout).last,
                  c.want)
            << c.name;
        EXPECT_EQ(t2.line->output().find("21["), std::string::npos) << c.name;
        if (c.lines > 0) {
            EXPECT_STREQ(lines[c.lines - 1].data(), ("line " + std::to_string(c.lines)).c_str());
        }
    }
}

TEST_F(WrappedTest, TwentyFullLinesReturnNineteen) {
    const std::string full(kEditorWidth, 'q');
    // Each line is cut hard at 70; one line a second, as the ring holds 1023 bytes.
    const int64_t t0 = t.now();
    // Twenty lines of 70 make 1400 bytes, more than the ring takes at once, so they are spread
    // over 20 seconds. The last line has no successor to wrap into, so "z" replaces its 70th
    // character, leaving 69 times "q" and the "z".
    for (int i = 0; i < 20; ++i) t.line->feed_at(t0 + i * 1000, full);
    t.line->feed_at(t0 + 20000, "z\r");
    EXPECT_EQ(wrapped(kEditorWidth, kWrapEditor, kEditorTimeout), 19);
    EXPECT_EQ(line(18), full);
    EXPECT_EQ(line(19), std::string(69, 'q') + "z") << "the last line overwrites its last position";
    const std::string out = sent();
    EXPECT_NE(out.find("\r\n20[" + full + "\bz\r\n"), std::string::npos);
    EXPECT_EQ(out.find("21["), std::string::npos);
}

TEST_F(WrappedTest, LongWordIsCutHardAtTheWidth) {
    const std::string word(75, 'w');
    t.line->feed(word + "\r\r");
    EXPECT_EQ(wrapped(kEditorWidth, kWrapEditor, kEditorTimeout), 1);
    EXPECT_EQ(line(0), word.substr(0, 70));
    EXPECT_EQ(line(1), word.substr(70));
    EXPECT_EQ(sent(), " 1[" + word.substr(0, 70) + "\r\n 2[" + word.substr(70) + "\r\n 3[\r\n");
}

TEST_F(WrappedTest, WordThatDoesNotFitMovesToTheNextLine) {
    const std::string head(64, 'a');
    t.line->feed(head + " hello there\r\r");
    EXPECT_EQ(wrapped(kEditorWidth, kWrapEditor, kEditorTimeout), 1);
    EXPECT_EQ(line(0), head + " ");
    EXPECT_EQ(line(1), "hello there");
    std::string erase;
    for (int i = 0; i < 5; ++i) erase += "\b \b";
    EXPECT_EQ(sent(), " 1[" + head + " hello" + erase + "\r\n 2[hello there\r\n 3[\r\n");
    EXPECT_EQ(t.row_text(1, 1, 80), " 1[" + head + std::string(13, ' ')) << "moved letters erased";
    EXPECT_EQ(t.row_text(2, 1, 14), " 2[hello there");
}

TEST_F(WrappedTest, BackspaceInTheEditorCanEraseACarriedWord) {
    t.line->feed(std::string(65, 'a') + " word\b\b\bx\r\r");
    EXPECT_EQ(wrapped(kEditorWidth, kWrapEditor, kEditorTimeout), 1);
    EXPECT_EQ(line(1), "wx");
}

// Unlike input_line, no line break follows a timeout here. The unfinished "tw" remains in the
// lines although the result is -1.
TEST_F(WrappedTest, EditorTimeoutLeavesTheLineWithoutBreak) {
    const int64_t t0 = t.now();
    t.line->feed("one\rtw");
    EXPECT_EQ(wrapped(kEditorWidth, kWrapEditor, kEditorTimeout), -1);
    EXPECT_EQ(line(1), "tw");
    EXPECT_EQ(sent(), " 1[one\r\n 2[tw");
    EXPECT_LE(t.now(), t0 + kEditorTimeout + 20);
}

TEST_F(WrappedTest, EditorLostCarrier) {
    h.cfg.carrier_watch = true;
    t.line->feed("one\r");
    t.line->set_dcd_at(t.now() + 2000, false);
    EXPECT_EQ(wrapped(kEditorWidth, kWrapEditor, kEditorTimeout), -1);
    EXPECT_EQ(call_over(h), CallOver::Carrier);
    EXPECT_EQ(sent(), " 1[one\r\n 2[");
}

// The last index is 0 although the typing had reached line index 1, so on F1 it does not say how
// much was typed; callers have to go by the end reason. The editor itself neither starts the chat,
// flips the flag nor rings, again unlike input_line.
TEST(InputWrappedLine, F1AtTheConsoleReturnsZeroInAnySession) {
    for (bool local : {false, true}) {
        LineHost t2;
        t2.h.session.local = local;
        int chats = 0;
        t2.h.hooks.chat = [&](Host&) { ++chats; };
        const bool chat_flag = t2.h.console.chat_available;
        t2.console.push_keys("ab\rcd");
        t2.console.push_extended(kF1);
        EditLines lines{};
        const WrapInput end =
            input_wrapped_line(t2.h, lines, kEditorWidth, kWrapEditor, kEditorTimeout);
        EXPECT_EQ(end.last, 0);
        EXPECT_EQ(end.end, LineEnd::F1);
        EXPECT_STREQ(lines[0].data(), "ab");
        EXPECT_STREQ(lines[1].data(), "cd");
        EXPECT_EQ(chats, 0);
        EXPECT_EQ(t2.h.console.chat_available, chat_flag);
        EXPECT_EQ(t2.console.beeps(), 0);
    }
}

TEST_F(WrappedTest, ChatLinesAlternateOnWrapAndAreReusedOnEnter) {
    // Both sides type into the one line: caller bytes and console keys.
    const int64_t t0 = t.now();
    t.line->feed("hi ");
    t.console.schedule_keys(t0 + 1000, "there\r");
    const std::string a(70, 'a'), b(66, 'b');
    t.line->feed_at(t0 + 2000, a + " abcd" + b + " xyzw");
    t.console.schedule_key(t0 + 3000, 0);
    t.console.schedule_key(t0 + 3000, kF1);
    lines[0][0] = 'o';  // left-overs of an earlier chat are emptied
    lines[1][0] = 'o';
    EXPECT_EQ(wrapped(kChatWidth, kWrapChat, kChatTimeout), 0);
    EXPECT_EQ(line(0), "xyzw") << "the second wrap carried back into line 0";
    EXPECT_EQ(line(1), "abcd" + b + " ");
    std::string erase;
    for (int i = 0; i < 4; ++i) erase += "\b \b";
    EXPECT_EQ(sent(),
              "hi there\r\n" + a + " abcd" + erase + "\r\nabcd" + b + " xyzw" + erase + "\r\nxyzw");
}

TEST_F(WrappedTest, ChatEnterEmptiesTheLine) {
    t.line->feed("hello\r");
    t.console.schedule_key(t.now() + 1000, 0);
    t.console.schedule_key(t.now() + 1000, kF1);
    EXPECT_EQ(wrapped(kChatWidth, kWrapChat, kChatTimeout), 0);
    EXPECT_EQ(line(0), "");
    EXPECT_EQ(sent(), "hello\r\n");
}

// An hour with one character typed must cost fewer than 50 reads, which holds only if the chat
// sleeps between events. As in the editor, the timeout sends no line break.
TEST_F(WrappedTest, ChatTimeoutAfterAnHour) {
    const int64_t t0 = t.now();
    t.line->feed("x");
    EXPECT_EQ(wrapped(kChatWidth, kWrapChat, kChatTimeout), -1);
    EXPECT_GE(t.now(), t0 + kChatTimeout);
    EXPECT_LE(t.now(), t0 + kChatTimeout + 20);
    EXPECT_EQ(sent(), "x");
    EXPECT_LT(t.line->read_calls(), 50);
}

// ---- headless echo ----

TEST(HeadlessEcho, CallersTypingGoesIntoTheCellsButNeverToStandardOutput) {
    struct Case {
        const char* name;
        bool headless;
        size_t echoed;  // echo bytes in what the console printed
    };
    // 900 characters go into a line of 60, so 840 of them overwrite the last position. Each is
    // still echoed, which is why the terminal prints 900 and not 60, while the cells hold 60 and
    // the caller also receives the backspaces in between.
    const Case cases[] = {{"terminal: every echo", false, 900}, {"headless: none", true, 0}};
    for (const Case& c : cases) {
        LineHost t;
        t.console.headless_ = c.headless;
        call_begin(t.h);
        t.line->feed(std::string(900, 'x') + "\r");
        const LineInput in = input_line(t.h, 60, kEchoOn, 60000);
        EXPECT_EQ(in.text, std::string(60, 'x')) << c.name;
        EXPECT_EQ(t.console.output(), c.headless ? "" : std::string(c.echoed, 'x') + "\n")
            << c.name;
        EXPECT_EQ(t.row_text(1, 1, 61), std::string(60, 'x') + " ") << c.name;  // the cells alike
        EXPECT_GT(t.line->take_output().size(), 900u) << c.name;  // the caller's echo alike
    }
}

// ---- word_wrap ----

TEST(WordWrap, Table) {
    struct Case {
        const char* name;
        std::string src;
        std::string kept;   // the source afterwards
        std::string moved;  // the destination afterwards
    };
    const std::string a44(44, 'a'), a49(49, 'a'), a50(50, 'a'), a65(65, 'a');
    const std::string q(23, '\'');
    // The source keeps everything up to and including the break, and the rest moves. A word of 19
    // characters is moved, one of 20 is left and the line cut hard. Apostrophes neither break a
    // word nor use up that reach: 23 of them and "ab" move together, 25 characters in all. A line
    // with no break, or ending in one, moves nothing.
    const Case cases[] = {
        {"last word moved", a65 + " word", a65 + " ", "word"},
        {"ends in a space: nothing moves", std::string(69, 'a') + " ", std::string(69, 'a') + " ",
         ""},
        {"no break in reach: cut hard", std::string(70, 'a'), std::string(70, 'a'), ""},
        {"apostrophe word moved whole", std::string(64, 'a') + " don't", std::string(64, 'a') + " ",
         "don't"},
        {"punctuation breaks and stays", a65 + "-word", a65 + "-", "word"},
        {"apostrophe does not break", std::string(60, 'a') + " x'" + std::string(7, 'b'),
         std::string(60, 'a') + " ", "x'" + std::string(7, 'b')},
        {"break 19 back is in reach", a50 + " " + std::string(19, 'w'), a50 + " ",
         std::string(19, 'w')},
        {"break 20 back is out of reach", a49 + " " + std::string(20, 'w'),
         a49 + " " + std::string(20, 'w'), ""},
        {"apostrophes reach further", a44 + " " + q + "ab", a44 + " ", q + "ab"},
        {"short line, no break", "ab", "ab", ""},
        {"only apostrophes", std::string(5, '\''), std::string(5, '\''), ""},
        {"empty", "", "", ""},
    };
    for (const Case& c : cases) {
        // Zero-filled so that the text copied in below, which comes without its terminator, still
        // ends as a string.
        char src[kEditLineSize] = {};
        char dst[kEditLineSize];
        std::memset(dst, 0, sizeof dst);
        std::memcpy(src, c.src.data(), c.src.size());
        // The return value is the number of characters moved, so 0 means the source was left as it
        // was.
        EXPECT_EQ(word_wrap(src, dst), static_cast<int>(c.moved.size())) << c.name;
        EXPECT_EQ(std::string(src), c.kept) << c.name;
        EXPECT_EQ(std::string(dst), c.moved) << c.name;
    }
}
}  // namespace
}  // namespace fg

// The keyboard line prompt of a local session, the buffer helpers, and the
// local shell: the screen exactly back and the prompt setting kept as it was.
#include "console/console_prompts.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "console/local_shell.h"
#include "host/host.h"
#include "platform/clock.h"
#include "platform/platform.h"
#include "tests/support/test_host.h"

namespace fg {
namespace {

// The ASCII backspace code as push_key takes it, a plain integer.
constexpr int kBackspace = 8;

using ConsoleHost = TestHost;

TEST(ConsoleInputLine, Editing) {
    struct Case {
        const char* name;
        int n;
        // Integers rather than characters, so that a case can also hold the 0 that opens an
        // extended key and codes above 127 such as 200.
        std::vector<int> keys;  // Enter added at the end
        const char* text;
    };
    const std::vector<Case> cases = {
        {"plain text", 12, {'a', 'b', 'c'}, "abc"},
        {"one character: the second replaces the first", 1, {'x', 'y'}, "y"},
        {"full line: the last position is overwritten", 3, {'a', 'b', 'c', 'd'}, "abd"},
        {"backspace erases the one before", 12, {'a', 'b', kBackspace, 'c'}, "ac"},
        {"backspace at the start does nothing", 12, {kBackspace, kBackspace, 'q'}, "q"},
        {"backspace on a full line clears the last position",
         3,
         {'a', 'b', 'c', kBackspace, 'z'},
         "abz"},
        {"tilde and control keys are refused, the brace is not", 12, {'~', 1, 200, '}', 'a'}, "}a"},
        {"an extended key is consumed whole", 12, {0, 59, 'k'}, "k"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConsoleHost t;
        for (int k : c.keys) t.console.push_key(k);
        t.console.push_key(13);
        char buf[16] = {};
        console_input_line(t.h, c.n, buf);
        EXPECT_STREQ(buf, c.text);
        // Nothing may be left over: Enter and both halves of an extended key, here 0 and 59, have
        // to be consumed, or a later prompt would read the remainder as typing.
        EXPECT_EQ(t.console.keys_waiting(), 0);
    }
}

TEST(ConsoleInputLine, BackspaceBlanksTheScreenCell) {
    ConsoleHost t;
    // cursor_to takes the column first and at() takes the row first, so (5, 3) here is the cell
    // at(3, 5) below.
    t.console.screen().cursor_to(5, 3);
    t.console.push_keys("ab");
    t.console.push_key(kBackspace);
    t.console.push_key(13);
    char buf[8] = {};
    console_input_line(t.h, 6, buf);
    EXPECT_EQ(t.console.screen().at(3, 5).ch, 'a');
    EXPECT_EQ(t.console.screen().at(3, 6).ch, ' ');
}

TEST(ConsoleInputLine, StopRequestEndsTheInput) {
    ConsoleHost t;
    // No key is queued, so the stop request is the only thing that can end this call.
    t.os.stop_requested = [] { return true; };
    char buf[8] = {};
    console_input_line(t.h, 6, buf);
    EXPECT_STREQ(buf, "");
}

TEST(BufferHelpers, ClearAndStripLineEnds) {
    char text[] = "ab\r\ncd\n";
    // The text is 7 bytes long. Line-end bytes become NUL where they stand and nothing moves up,
    // so 'c' stays at position 4 while the string now ends at position 2.
    strip_line_ends(static_cast<int>(std::strlen(text)), text);
    EXPECT_STREQ(text, "ab");
    EXPECT_EQ(text[4], 'c');
    EXPECT_EQ(text[6], '\0');
    clear_buffer(4, text);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(text[i], '\0');
    EXPECT_EQ(text[4], 'c');
}

// The shell is /bin/true here: it ends at once, as after EXIT.
struct LocalShellTest : ::testing::Test {
    // The value and the presence of SHELL are kept apart, because a variable that was unset has to
    // be unset again and not come back as an empty one.
    LocalShellTest() {
        const char* s = std::getenv("SHELL");
        if (s) old_shell = s;
        had_shell = s != nullptr;
        setenv("SHELL", "/bin/true", 1);
    }
    ~LocalShellTest() override {
        if (had_shell)
            setenv("SHELL", old_shell.c_str(), 1);
        else
            unsetenv("SHELL");
        unsetenv("PROMPT");
    }
    std::string old_shell;
    bool had_shell = false;
};

TEST_F(LocalShellTest, ScreenAndPromptComeBack) {
    ConsoleHost t;
    t.console.out("Some text on the screen");
    t.console.screen().set_text_window(2, 2, 40, 10);
    t.console.screen().cursor_to(3, 4);
    // A copy, taken after the window and the cursor are set, so that the comparison starts from a
    // state that differs from a fresh screen.
    const Screen before = t.console.screen();
    setenv("PROMPT", "$p$g and a long tail of text", 1);
    local_shell(t.h);
    EXPECT_TRUE(t.console.screen() == before);
    // The setting returns in capitals and cut to 20 characters, so " of text" at its end is gone.
    EXPECT_STREQ(std::getenv("PROMPT"), "$P$G AND A LONG TAIL");
    EXPECT_EQ(t.console.suspends(), 1);
    EXPECT_EQ(t.console.resumes(), 1);
}

TEST_F(LocalShellTest, NoPromptBeforeNoneAfter) {
    ConsoleHost t;
    unsetenv("PROMPT");
    local_shell(t.h);
    EXPECT_EQ(std::getenv("PROMPT"), nullptr);
}

TEST_F(LocalShellTest, AltCAtAPromptKeepsWhatWasTyped) {
    ConsoleHost t;
    t.console.push_keys("AB");
    // Alt-C arrives between B and C: the shell runs once in the middle of the line, and the prompt
    // then goes on with "AB" still in the buffer.
    t.console.push_extended(kAltCScan);
    t.console.push_keys("C\r");
    char buf[13] = {};
    console_input_line(t.h, 12, buf);
    EXPECT_STREQ(buf, "ABC");
    EXPECT_EQ(t.console.suspends(), 1);
}

}  // namespace
}  // namespace fg

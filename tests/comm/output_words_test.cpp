// Caller output on both sides, and the command-line word splitter.
#include <algorithm>
#include <string>

#include "comm/output.h"
#include "comm/uart.h"
#include "comm/words.h"
#include "tests/comm/comm_fixture.h"

namespace fg {
namespace {

// Checks that output reaches both console and caller, or the console alone in a local session, and
// that the word splitter gives each word with the index of the next. The fixture opens the port
// first; caller() drains the transmit ring before it takes the line's output, so queued bytes
// count too.
class OutputTest : public CommTest {
protected:
    void SetUp() override { open_port(); }
    std::string caller() {
        com_tx_drain(h, port());
        return line.take_output();
    }
};

TEST_F(OutputTest, BothSidesUnlessLocal) {
    struct Case {
        bool local;
        const char* console_text;
        const char* caller_text;
    } cases[] = {{false, "Hello\r\n\n\n\a", "Hello\r\n\r\n\r\n\a"}, {true, "Hello\r\n\n\n\a", ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.local);
        h.session.local = c.local;
        put_both(h, "Hello\r\n");
        // The caller gets \r\n for each newline, the console a bare \n.
        put_newlines(h, 2, 1);
        EXPECT_EQ(console.take_output(), c.console_text);
        EXPECT_EQ(caller(), c.caller_text);
    }
    h.session.local = false;
    put_newlines(h, 1, 0);
    EXPECT_EQ(caller(), "\r\n");
    put_newlines(h, 0, 1);
    EXPECT_EQ(caller(), "\a");
    put_bothf(h, "%s has %d new message%s\r\n", "Alice", 3, "s");
    EXPECT_EQ(caller(), "Alice has 3 new messages\r\n");
    // The console was not emptied after the loop, so the newline and the bell sent above come
    // first.
    EXPECT_EQ(console.take_output(), "\n\aAlice has 3 new messages\r\n");
}

TEST_F(OutputTest, TextLeavesInOneWriteAndBytesAtOnce) {
    put_both(h, "Welcome to the system, caller!\r\n");
    EXPECT_EQ(line.write_calls(), 1);
    EXPECT_EQ(line.output(), "Welcome to the system, caller!\r\n");
    EXPECT_TRUE(port().tx.empty());  // handed over without waiting for the next wait
    ASSERT_EQ(com_put('!', port()), 0);
    EXPECT_EQ(line.write_calls(), 2);
    EXPECT_EQ(line.take_output(), "Welcome to the system, caller!\r\n!");
}

TEST_F(OutputTest, LongFormattedTextIsCut) {
    std::string big(3000, 'w');
    put_bothf(h, "%s", big.c_str());
    std::string sent = caller();
    // Line breaks in the output are left out of the count: of 3000 letters, 1023 remain.
    sent.erase(std::remove(sent.begin(), sent.end(), '\r'), sent.end());
    sent.erase(std::remove(sent.begin(), sent.end(), '\n'), sent.end());
    EXPECT_EQ(sent, std::string(1023, 'w'));
}

TEST(NextWord, SplitsLettersAndDigits) {
    struct Case {
        const char* text;
        int start;
        const char* word;
        // Where the following word starts, or 0 if none does: in the first row "d" is at 2, "file"
        // at 5.
        int next;
    } cases[] = {
        {"  d  file.txt", 0, "d", 5},
        {"  d  file.txt", 5, "file", 10},
        {"  d  file.txt", 10, "txt", 0},
        {"", 0, "", 0},
        {" .,- ", 0, "", 0},
        {"word", 0, "word", 0},
        {"D12 x", 0, "D12", 4},
        {"abc", 7, "", 0},
        {"abc def", -3, "abc", 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " @" + std::to_string(c.start));
        // Filled beforehand, so an expected empty word must really be written.
        char out[32] = "junk";
        EXPECT_EQ(next_word(out, sizeof out, c.text, c.start), c.next);
        EXPECT_STREQ(out, c.word);
    }
    char small[4];
    // The word is cut to three letters and a terminator, yet skipped whole: "gh" starts at 7.
    EXPECT_EQ(next_word(small, sizeof small, "abcdef gh", 0), 7);
    EXPECT_STREQ(small, "abc");
}

}  // namespace
}  // namespace fg

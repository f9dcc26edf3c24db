// The text display: plain and mail paging, line ends of every kind, Ctrl-Z,
// long lines, and the T command's 82-column line count.
#include "core/text_display.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/session_host.h"

namespace fg {
namespace {

constexpr const char* kPressEnter = "\t\tPress <ENTER> to Continue...";
constexpr const char* kContinue = "\t\tContinue? ({Y}/[N]) ";

size_t count_of(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

std::string numbered_lines(int n, const char* end = "\r\n") {
    std::string out;
    for (int i = 1; i <= n; ++i) out += "line " + std::to_string(i) + end;
    return out;
}

class TextDisplayTest : public ::testing::Test {
protected:
    TextDisplayTest() : h(s.h) {
        h.cfg.sysop_level = 10;
        h.session.user = 0;  // level 5
    }
    void say(std::string expect, std::string reply) {
        s.caller->add(std::move(expect), std::move(reply));
    }

    SessionHost s;
    Host& h;
};

TEST_F(TextDisplayTest, MissingFileShowsNothing) {
    EXPECT_EQ(show_text_file(h, "FERNGATE.BUL", kShowPlain), kNotShown);
    EXPECT_EQ(s.sent(), "");
}

TEST_F(TextDisplayTest, PlainLinesOfEveryKind) {
    struct Case {
        const char* name;
        std::string file;
        std::string shown;  // after the opening line break
    };
    const Case cases[] = {
        {"CR LF", "one\r\ntwo\r\n", "one\r\ntwo\r\n"},
        {"LF only", "one\ntwo\n", "one\r\ntwo\r\n"},
        {"no line end at the end", "one\r\ntwo", "one\r\ntwo\r\n"},
        {"stray CR removed", "o\rne\r\n", "one\r\n"},
        {"Ctrl-Z ends the file", "one\r\n\x1atwo\r\n", "one\r\n"},
        {"empty lines kept", "\r\n\r\nx\r\n", "\r\n\r\nx\r\n"},
        {"empty file", "", ""},
        {"a line of exactly 255", std::string(255, 'a') + "\r\nb\r\n",
         std::string(255, 'a') + "\r\nb\r\n"},
        {"a longer line in parts", std::string(300, 'a') + "\r\n",
         std::string(255, 'a') + "\r\n" + std::string(45, 'a') + "\r\n"},
    };
    for (const Case& c : cases) {
        s.write_file("FERNGATE.WEL", c.file);
        size_t before = s.sent().size();
        (void)s.console.take_output();
        EXPECT_EQ(show_text_file(h, "FERNGATE.WEL", kShowPlain), kShown) << c.name;
        // The caller gets long lines broken at 83 columns by the output layer;
        // the console gets them as they were sent.
        if (c.shown.size() <= 83) {
            EXPECT_EQ(s.sent().substr(before), "\r\n" + c.shown) << c.name;
        }
        EXPECT_EQ(s.console.output(), "\n" + c.shown) << c.name;
    }
}

TEST_F(TextDisplayTest, PlainPagingEvery21Lines) {
    struct Case {
        int lines;
        size_t pauses;
    };
    const Case cases[] = {{20, 0}, {21, 1}, {42, 2}, {45, 2}};
    for (const Case& c : cases) {
        s.write_file("FERNGATE.BUL", numbered_lines(c.lines));
        for (size_t i = 0; i < c.pauses; ++i) say(kPressEnter, "\r");
        size_t before = s.sent().size();
        EXPECT_EQ(show_text_file(h, "FERNGATE.BUL", kShowPlain), kShown);
        std::string out = s.sent().substr(before);
        EXPECT_EQ(count_of(out, kPressEnter), c.pauses) << c.lines << " lines";
        if (c.pauses > 0) {
            EXPECT_NE(out.find("line 21\r\n" + std::string(kPressEnter)), std::string::npos);
        }
    }
}

TEST_F(TextDisplayTest, UnansweredPauseEndsTheDisplay) {
    // A long file, plain or one mail message without its end line: a caller
    // who has gone does not hold the line for a pause every 21 lines.
    struct Case {
        const char* name;
        const char* file;
        int mode;
        bool hang_up;  // carrier lost at the pause (carrier watch on); else nobody answers
    };
    const Case cases[] = {
        {"plain, nobody answers", "FERNGATE.BUL", kShowPlain, false},
        {"plain, carrier lost", "FERNGATE.BUL", kShowPlain, true},
        {"mail, nobody answers", "PUBLIC.FG", kShowMail, false},
        {"mail, carrier lost", "PUBLIC.FG", kShowMail, true},
    };
    for (const Case& c : cases) {
        s.write_file(c.file, numbered_lines(5000));
        h.cfg.carrier_watch = c.hang_up;
        if (c.hang_up) s.caller->hang_up_after(kPressEnter);
        size_t before = s.sent().size();
        int64_t start = s.clock.now_ms();
        EXPECT_EQ(show_text_file(h, c.file, c.mode), kShown) << c.name;
        std::string out = s.sent().substr(before);
        EXPECT_EQ(count_of(out, kPressEnter), 1u) << c.name;
        EXPECT_EQ(out.find("line 40\r\n"), std::string::npos) << c.name;
        EXPECT_LE(s.clock.now_ms() - start, 125000) << c.name;
    }
}

TEST_F(TextDisplayTest, MailModeLongMessagePagesWithPressEnter) {
    s.write_file("PUBLIC.FG", "FROM: A B on x\r\n\r\n\r\n" + numbered_lines(20) + ".\r\n");
    say(kPressEnter, "\r");
    EXPECT_EQ(show_text_file(h, "PUBLIC.FG", kShowMail), kShown);
    // Header, two empty lines and 18 lines make 21 shown lines.
    EXPECT_NE(s.sent().find("line 18\r\n" + std::string(kPressEnter)), std::string::npos);
    EXPECT_EQ(count_of(s.sent(), kContinue), 0u);
}

TEST_F(TextDisplayTest, TypeScreenLineCount) {
    struct Case {
        int len, lines;
    };
    const Case cases[] = {{2, 1}, {82, 1}, {83, 2}, {163, 2}, {164, 3}, {202, 3}, {257, 4}};
    for (const Case& c : cases) EXPECT_EQ(type_screen_lines(c.len), c.lines) << c.len;
}

}  // namespace
}  // namespace fg

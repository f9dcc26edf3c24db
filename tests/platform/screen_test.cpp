// The text console of the cell buffer: teletype output, wrapping and scrolling
// inside a text window, window and cursor rules, rectangle save and restore,
// the CP437 tables and the headless console's standard output.
#include "platform/screen.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/console.h"

namespace fg {
namespace {

// Joins the characters of the cells from left to right, both ends included and counted from 1, and
// ignores their attributes. Trailing blanks are kept, so a whole row has to be compared with a
// string of full width.
std::string row_text(const Screen& s, int row, int left = 1, int right = kScreenCols) {
    std::string out;
    for (int col = left; col <= right; ++col) out += static_cast<char>(s.at(row, col).ch);
    return out;
}

TEST(ScreenTeletype, ControlCharactersAndWrapping) {
    struct Case {
        const char* name;
        int left, top, right, bottom;  // text window
        const char* text;
        int want_bells;
        // Only as many cells as each string is long are compared. {"ab"} checks two cells of its
        // row, so a case that cares about blanks spells them out, as "22   " does.
        std::vector<std::string> rows;  // from the window's top row, window width
        // Counted from 1 inside the window, not on the screen: with a window starting at column
        // 10, an X in its first cell leaves the cursor at 2, 1.
        int cur_x, cur_y;
    };
    // In the window of columns 10 to 14, "abcde" fills the row and "fg" goes on the next, ending
    // at 3, 2. A tab after "abc" aims for column 9, past the five columns, and lands at the start
    // of the next row. In the last case the d fills the bottom right cell and scrolls at once,
    // without waiting for another character, leaving "cd" above a blank row.
    const Case cases[] = {
        {"plain", 1, 1, 80, 25, "ab", 0, {"ab"}, 3, 1},
        {"cr lf", 1, 1, 80, 25, "ab\r\ncd", 0, {"ab", "cd"}, 3, 2},
        {"lf returns to column 1", 1, 1, 80, 25, "ab\ncd", 0, {"ab", "cd"}, 3, 2},
        {"cr overwrites", 1, 1, 80, 25, "abc\rX", 0, {"Xbc"}, 2, 1},
        {"backspace moves back", 1, 1, 80, 25, "abc\bX", 0, {"abX"}, 4, 1},
        {"backspace stops at left edge", 10, 3, 20, 5, "\b\bX", 0, {"X"}, 2, 1},
        {"tab to column 9", 1, 1, 80, 25, "a\tb", 0, {"a       b"}, 10, 1},
        {"tab from a stop", 1, 1, 80, 25, "12345678\tx", 0, {"12345678        x"}, 18, 1},
        {"bells counted not drawn", 1, 1, 80, 25, "a\a\ab", 2, {"ab"}, 3, 1},
        {"wrap at right edge", 10, 5, 14, 8, "abcdefg", 0, {"abcde", "fg"}, 3, 2},
        {"tab past right edge wraps", 10, 5, 14, 8, "abc\tZ", 0, {"abc  ", "Z"}, 2, 2},
        {"scroll at bottom", 10, 5, 14, 6, "11\n22\n33", 0, {"22   ", "33   "}, 3, 2},
        {"scroll after last cell", 10, 5, 11, 6, "abcd", 0, {"cd", "  "}, 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Screen s;
        s.set_text_window(c.left, c.top, c.right, c.bottom);
        EXPECT_EQ(s.write(c.text), c.want_bells);
        for (size_t i = 0; i < c.rows.size(); ++i)
            EXPECT_EQ(row_text(s, c.top + static_cast<int>(i), c.left,
                               c.left + static_cast<int>(c.rows[i].size()) - 1),
                      c.rows[i]);
        EXPECT_EQ(s.cursor_column(), c.cur_x);
        EXPECT_EQ(s.cursor_row(), c.cur_y);
    }
}

TEST(ScreenTeletype, WritesInTextAttributeAndScrollsOnlyTheWindow) {
    Screen s;
    // Marks every cell first, so that a scroll or blanking that strays outside the window shows up
    // as a lost x.
    for (int row = 1; row <= kScreenRows; ++row)
        for (int col = 1; col <= kScreenCols; ++col) s.at(row, col) = Cell{'x', 0x07};
    s.set_text_window(10, 5, 14, 6);
    s.set_text_attr(0x1E);
    // The second line feed comes on the window's last row: 11 is pushed out, 22 moves up to row 5,
    // and 33 lands on row 6 in columns 10 and 11.
    s.write("11\n22\n33");
    EXPECT_EQ(s.at(5, 10), (Cell{'2', 0x1E}));
    EXPECT_EQ(s.at(6, 12),
              (Cell{' ', 0x1E}));  // the new bottom row is blanked in the text attribute
    // One marker on each side of the window, above, below, left and right, must have survived.
    EXPECT_EQ(s.at(4, 10), (Cell{'x', 0x07}));
    EXPECT_EQ(s.at(7, 10), (Cell{'x', 0x07}));
    EXPECT_EQ(s.at(5, 9), (Cell{'x', 0x07}));
    EXPECT_EQ(s.at(5, 15), (Cell{'x', 0x07}));
}

TEST(ScreenTeletype, LastCellOfScreenScrollsWholeScreen) {
    Screen s;
    s.write("top");
    s.cursor_to(80, 25);
    s.write("Z");
    EXPECT_EQ(s.at(24, 80).ch, 'Z');
    EXPECT_EQ(row_text(s, 25), std::string(80, ' '));
    EXPECT_EQ(s.at(1, 1).ch, ' ');  // "top" scrolled off
    EXPECT_EQ(s.cursor_column(), 1);
    EXPECT_EQ(s.cursor_row(), 25);
}

TEST(ScreenWindow, InvalidWindowsAndCursorPlacesAreIgnored) {
    Screen s;
    s.set_text_window(5, 6, 20, 10);
    s.cursor_to(3, 2);
    const TextInfo before = s.text_info();
    struct Rect {
        int l, t, r, b;
    };
    for (Rect r : {Rect{0, 1, 80, 25}, Rect{1, 0, 80, 25}, Rect{1, 1, 81, 25}, Rect{1, 1, 80, 26},
                   Rect{20, 1, 10, 25}, Rect{1, 20, 80, 10}})
        s.set_text_window(r.l, r.t, r.r, r.b);
    // The window is 16 columns by 5 rows (20 - 5 + 1 and 10 - 6 + 1), so column 17 and row 6 are
    // each one too far, and 0 is one too few.
    for (auto [col, row] : {std::pair{0, 1}, {1, 0}, {17, 1}, {1, 6}}) s.cursor_to(col, row);
    EXPECT_EQ(s.text_info(), before);

    s.set_text_window(1, 1, 1, 1);  // one cell is a window
    EXPECT_EQ(s.text_info().right, 1);
    EXPECT_EQ(s.cursor_column(), 1);
}

TEST(ScreenWindow, ClearBlanksOnlyTheWindowInTextAttribute) {
    Screen s;
    s.write("abc");
    s.set_text_window(2, 1, 3, 2);
    s.set_text_attr(0x70);
    // The two Qs replace b and c, so the clear has real characters to wipe. The a at column 1 and
    // the blank at column 4 lie just outside the window and keep attribute 7.
    s.write("QQ");
    s.clear();
    EXPECT_EQ(s.at(1, 1), (Cell{'a', 7}));
    EXPECT_EQ(s.at(1, 2), (Cell{' ', 0x70}));
    EXPECT_EQ(s.at(2, 3), (Cell{' ', 0x70}));
    EXPECT_EQ(s.at(1, 4), (Cell{' ', 7}));
    EXPECT_EQ(s.cursor_column(), 1);
    EXPECT_EQ(s.cursor_row(), 1);
}

TEST(ScreenRect, SaveIsTwoBytesACellRowByRowAndRestoreIsExact) {
    Screen s;
    s.at(3, 4) = Cell{'A', 0x11};
    s.at(3, 5) = Cell{'B', 0x22};
    s.at(4, 4) = Cell{'C', 0x33};
    s.at(4, 5) = Cell{'D', 0x44};
    uint8_t buf[8];
    // The rectangle calls take columns before rows (left, top, right, bottom), while at takes the
    // row first. 4, 3, 5, 4 is therefore the block set above: 2 columns by 2 rows by 2 bytes fills
    // the 8 bytes.
    ASSERT_TRUE(s.save_rect(4, 3, 5, 4, buf));
    const uint8_t want[8] = {'A', 0x11, 'B', 0x22, 'C', 0x33, 'D', 0x44};
    EXPECT_TRUE(std::equal(buf, buf + 8, want));

    std::vector<uint8_t> whole(kScreenCols * kScreenRows * 2);
    ASSERT_TRUE(s.save_rect(1, 1, 80, 25, whole.data()));
    const Screen before = s;
    s.set_text_attr(0x4F);
    s.write(std::string(300, '#'));
    ASSERT_TRUE(s.restore_rect(1, 1, 80, 25, whole.data()));
    // The saved bytes hold cells only, so the text attribute and the cursor, both changed by the
    // write, are set back by hand before the two screens are compared whole.
    s.set_text_attr(before.text_info().attr);
    s.cursor_to(before.cursor_column(), before.cursor_row());
    EXPECT_EQ(s, before);

    // A bad rectangle has to be refused before anything is copied: columns 0 to 5 by rows 1 to 5
    // would take 60 bytes, and buf has 8.
    EXPECT_FALSE(s.save_rect(0, 1, 5, 5, buf));
    EXPECT_FALSE(s.restore_rect(5, 5, 4, 5, buf));
}

TEST(Cp437, TablesShowTheRightCharacters) {
    struct Case {
        uint8_t ch;
        char32_t uni;
        char ascii;
    };
    const Case cases[] = {
        {0x00, U' ', ' '},      {0x41, U'A', 'A'},      {0x7E, U'~', '~'},
        {0x01, U'\u263A', 'o'}, {0x7F, U'\u2302', '^'}, {0x82, U'\u00E9', 'e'},
        {0x9A, U'\u00DC', 'U'}, {0xB0, U'\u2591', '#'}, {0xB3, U'\u2502', '|'},
        {0xBA, U'\u2551', '|'}, {0xC4, U'\u2500', '-'}, {0xC9, U'\u2554', '+'},
        {0xCD, U'\u2550', '-'}, {0xD9, U'\u2518', '+'}, {0xDB, U'\u2588', '#'},
        {0xDF, U'\u2580', '#'}, {0xE1, U'\u00DF', 'B'}, {0xFE, U'\u25A0', '#'},
        {0xFF, U'\u00A0', ' '},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.ch));
        EXPECT_EQ(cp437_to_unicode(c.ch), c.uni);
        EXPECT_EQ(cp437_to_ascii(c.ch), c.ascii);
    }
    // Every byte but NUL has its own character (keys typed as Unicode map back).
    std::set<char32_t> seen;
    // Starts at 1 because NUL shows as a space too and would clash with the real one. 0xFF stays
    // distinct as the no-break space.
    for (int b = 1; b < 256; ++b) {
        EXPECT_TRUE(seen.insert(cp437_to_unicode(static_cast<uint8_t>(b))).second) << b;
        char a = cp437_to_ascii(static_cast<uint8_t>(b));
        EXPECT_TRUE(a >= 0x20 && a <= 0x7E) << b;
    }
}

TEST(HeadlessConsole, PrintsPlainTextToStandardOutputAndIntoTheCells) {
    HeadlessConsole con;
    testing::internal::CaptureStdout();
    con.out("Hi\r\nthere\a");
    // Has to come before the captured text is fetched, since output may still be buffered until
    // this call.
    EXPECT_FALSE(con.service(0)) << "the wait presents (and flushes) what was printed";
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Hi\r\nthere\a");
    EXPECT_EQ(row_text(con.screen(), 2, 1, 5), "there");
    EXPECT_FALSE(con.key_available());
    EXPECT_EQ(con.read_key(), -1);
    EXPECT_EQ(con.detect_video_mode(), 3);
}

}  // namespace
}  // namespace fg

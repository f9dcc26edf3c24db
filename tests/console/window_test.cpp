// The window library on the test console's screen: video selection, the cell
// cursor and its fallback, centring, the box styles, the window stack and its
// exact restore, titles and the frame operations.
#include "console/window.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/test_console.h"

namespace fg {
namespace {

// Sets up a test console with a window stack and looks at the cells, text window, attribute and
// cursor that the library leaves on its screen. Rows and columns count from 1, and the positions
// given to the drawing functions are those of the whole screen, even while a window is open.
// Several tests compare whole Screen values, which also catches changes in places nobody thought
// to check.
class WindowTest : public testing::Test {
protected:
    // Runs before each test and leaves the window stack empty, with depth at -1.
    void SetUp() override { video_init(v); }
    Screen& s() { return con.screen(); }
    // Both columns are included. The attributes are dropped, so tests that care about colour
    // compare cells instead.
    std::string row_text(int row, int left, int right) {
        std::string out;
        for (int col = left; col <= right; ++col) out += static_cast<char>(s().at(row, col).ch);
        return out;
    }
    // A screen with something on every cell, a narrowed text window, an
    // attribute and a cursor of its own.
    void scribble() {
        // The letters repeat every 26 cells and the attributes every 256, the pair only after
        // 3328. No two of the 2000 cells are alike, so a restore that is off by some cells cannot
        // pass.
        for (int i = 0; i < kScreenCols * kScreenRows; ++i)
            s().cells()[static_cast<size_t>(i)] =
                Cell{static_cast<uint8_t>('A' + i % 26), static_cast<uint8_t>(i % 256)};
        s().set_text_window(3, 2, 78, 24);
        s().set_text_attr(0x1E);
        // The cursor is set last, as its position counts from the corner of the text window set
        // above.
        s().cursor_to(7, 5);
    }

    // The console and a window stack alone, without a host around them.
    TestConsole con;
    WindowState win;
    // Members are built in the order they are declared, so con and win have to stand before v,
    // which is made from them.
    Video v{con, win};
};

TEST_F(WindowTest, VideoInitTakesTheConsoleMode) {
    for (int mode : {3, 7, 2}) {
        SCOPED_TRACE(mode);
        struct {
            int mode;
        } c{mode};
        con.video_mode_ = c.mode;
        // Any value other than -1 will do: it makes the reset by video_init visible.
        v.win.depth = 4;
        video_init(v);
        EXPECT_EQ(v.win.video_mode, c.mode);
        EXPECT_EQ(s().text_info().video_mode, c.mode);
        EXPECT_EQ(v.win.depth, -1);
    }
}

TEST_F(WindowTest, MakeAttrDoesNotMask) {
    EXPECT_EQ(make_attr(7, 0), 7);
    // The background goes into the high four bits: 1 * 16 + 14 = 0x1E.
    EXPECT_EQ(make_attr(14, 1), 0x1E);
    // A foreground of 16 runs over into the background bits, where a mask would give 0.
    EXPECT_EQ(make_attr(16, 0), 16);
    EXPECT_EQ(make_attr(15, 15), 0xFF);
}

TEST_F(WindowTest, PutCenteredStartColumn) {
    struct Case {
        const char* name;
        // The expected columns follow left + (span - len) / 2, cut towards zero: (80 - 23) / 2 =
        // 28 gives 29. A text that is too long starts before the span: (6 - 9) / 2 = -1 gives
        // column 4.
        int left, right, len, want_col;
    };
    const Case cases[] = {
        {"23 chars across the screen", 1, 80, 23, 29},
        {"22 chars across the screen", 1, 80, 22, 30},
        {"exactly the span", 11, 20, 10, 11},
        {"longer than the span by 3", 5, 10, 9, 4},
        {"one column", 40, 40, 1, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        s() = Screen();
        put_centered(v, 10, c.left, c.right, 0x1F, std::string(static_cast<size_t>(c.len), 'x'));
        // The blanks on both sides show that the text is neither shifted nor longer than given.
        EXPECT_EQ(s().at(10, c.want_col - 1).ch, ' ');
        EXPECT_EQ(s().at(10, c.want_col), (Cell{'x', 0x1F}));
        EXPECT_EQ(s().at(10, c.want_col + c.len - 1).ch, 'x');
        EXPECT_EQ(s().at(10, c.want_col + c.len).ch, ' ');
    }
}

TEST_F(WindowTest, OutOfRangePositionDrawsAtTopLeft) {
    struct Case {
        int row, col;
    };
    // Rows 0 and 26 and columns 0 and 81 lie just outside the screen of 25 by 80; one bad
    // coordinate is enough to lose the good one too.
    for (Case c : {Case{0, 5}, Case{26, 5}, Case{5, 0}, Case{5, 81}, Case{-3, -3}}) {
        SCOPED_TRACE(testing::Message() << c.row << "," << c.col);
        s() = Screen();
        put_cell(v, c.row, c.col, 0x4F, '@');
        Screen want;
        want.at(1, 1) = Cell{'@', 0x4F};
        EXPECT_EQ(s(), want);
    }
}

TEST_F(WindowTest, PutAtRunsOnAcrossRowsAndStopsAtTheLastCell) {
    // Three characters fit in columns 78 to 80, the other two go on at the start of the next row.
    put_at(v, 1, 78, 0x07, "ABCDE");
    EXPECT_EQ(row_text(1, 78, 80), "ABC");
    EXPECT_EQ(row_text(2, 1, 2), "DE");

    s() = Screen();
    // From column 79 of the last row two characters fit. Y and Z are dropped; comparing the whole
    // screen shows that they neither scroll it nor start again at the top.
    put_at(v, 25, 79, 0x70, "WXYZ");
    Screen want;
    want.at(25, 79) = Cell{'W', 0x70};
    want.at(25, 80) = Cell{'X', 0x70};
    EXPECT_EQ(s(), want);

    // The count is an upper limit: 3 cuts "12345" short, while with 9 the text ends after its own
    // two characters.
    put_at_n(v, 3, 1, 0x07, 3, "12345");
    put_at_n(v, 4, 1, 0x07, 9, "ab");
    EXPECT_EQ(row_text(3, 1, 5), "123  ");
    EXPECT_EQ(row_text(4, 1, 3), "ab ");
}

TEST_F(WindowTest, DrawingDoesNotTouchTheConsoleCursorOrAttribute) {
    s().set_text_window(10, 10, 40, 20);
    s().set_text_attr(0x2A);
    s().cursor_to(4, 3);
    // A copy taken before the drawing; it holds the text window, attribute and cursor set above.
    const TextInfo before = s().text_info();
    put_at(v, 1, 1, 0x07, "status");
    fill_rect(v, 2, 2, 3, 3, 0x07, '#');
    draw_box(v, 5, 50, 5, 20, 0x07, 0x07, 0);
    EXPECT_EQ(s().text_info(), before);
    // The drawing was also passed on for display; how often is left open.
    EXPECT_GT(con.presents(), 0);
}

TEST_F(WindowTest, BoxStyles) {
    // top-left, top, top-right, left, right, bottom-left, bottom, bottom-right
    const BoxChars kWant[12] = {
        {0xC9, 0xCD, 0xBB, 0xBA, 0xBA, 0xC8, 0xCD, 0xBC},
        {0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20},
        {0xDA, 0xC4, 0xBF, 0xB3, 0xB3, 0xC0, 0xC4, 0xD9},
        {0xD5, 0xCD, 0xB8, 0xB3, 0xB3, 0xD4, 0xCD, 0xBE},
        {0xDB, 0xDB, 0xDB, 0xDB, 0xDB, 0xDB, 0xDB, 0xDB},
        {0xDB, 0xDF, 0xDB, 0xDB, 0xDB, 0xDB, 0xDC, 0xDB},
        {0xDB, 0xDF, 0xDB, 0xDD, 0xDE, 0xDB, 0xDC, 0xDB},
        {0xB0, 0xB0, 0xB0, 0xB0, 0xB0, 0xB0, 0xB0, 0xB0},
        {0xB1, 0xB1, 0xB1, 0xB1, 0xB1, 0xB1, 0xB1, 0xB1},
        {0xB2, 0xB2, 0xB2, 0xB2, 0xB2, 0xB2, 0xB2, 0xB2},
        {0x2A, 0x2A, 0x2A, 0x2A, 0x2A, 0x2A, 0x2A, 0x2A},
        {0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20},
    };
    struct Case {
        int style;
        // The row of kWant to expect. Styles outside 0 to 11 fall back to style 0, as the cases 12
        // and -1 check.
        int chars;
        // Style 11 draws its frame in the fill attribute. That sets it apart from style 1, which
        // has the same blanks but the frame attribute.
        bool frame_in_fill;
    };
    std::vector<Case> cases;
    for (int st = 0; st <= 11; ++st) cases.push_back({st, st, st == 11});
    cases.push_back({12, 0, false});
    cases.push_back({-1, 0, false});
    const int kFill = 0x1F, kFrame = 0x4E;
    // Height and width include the frame: the box covers rows 5 to 8 and columns 10 to 15, with an
    // interior of 2 by 4.
    const int y = 5, x = 10, hgt = 4, w = 6;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.style);
        // Dots tell a cell the box has not touched from the blanks it draws itself.
        for (auto& cell : s().cells()) cell = Cell{'.', 0x07};
        draw_box(v, y, x, hgt, w, kFill, kFrame, c.style);
        const BoxChars& b = kWant[c.chars];
        const uint8_t a = static_cast<uint8_t>(c.frame_in_fill ? kFill : kFrame);
        EXPECT_EQ(s().at(y, x), (Cell{b[0], a}));
        // The corners are left out of this loop and checked on their own, since they have
        // characters of their own.
        for (int col = x + 1; col < x + w - 1; ++col) {
            EXPECT_EQ(s().at(y, col), (Cell{b[1], a}));
            EXPECT_EQ(s().at(y + hgt - 1, col), (Cell{b[6], a}));
        }
        EXPECT_EQ(s().at(y, x + w - 1), (Cell{b[2], a}));
        for (int row = y + 1; row < y + hgt - 1; ++row) {
            EXPECT_EQ(s().at(row, x), (Cell{b[3], a}));
            EXPECT_EQ(s().at(row, x + w - 1), (Cell{b[4], a}));
            for (int col = x + 1; col < x + w - 1; ++col)
                EXPECT_EQ(s().at(row, col), (Cell{' ', kFill}));
        }
        EXPECT_EQ(s().at(y + hgt - 1, x), (Cell{b[5], a}));
        EXPECT_EQ(s().at(y + hgt - 1, x + w - 1), (Cell{b[7], a}));
        EXPECT_EQ(s().at(y - 1, x).ch, '.');  // nothing outside the box
        EXPECT_EQ(s().at(y + hgt, x + w).ch, '.');
        EXPECT_EQ(box_style(c.style), b);
    }
}

TEST_F(WindowTest, CursorModeShowsOrHidesTheCursor) {
    struct Case {
        const char* name;
        int video, mode;
        // The opposite of the expected state where the mode is 0 or 1, so that the call has to
        // change something to pass.
        bool before, visible;
    };
    const Case cases[] = {
        {"colour hide", 3, 0, true, false},      {"colour show", 3, 1, false, true},
        {"mono hide", 7, 0, true, false},        {"mono show", 7, 1, false, true},
        {"other leaves it", 3, 2, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        con.video_mode_ = c.video;
        // The library takes the video mode over in video_init, so the new mode has to be set
        // before this call.
        video_init(v);
        s().cursor_visible = c.before;
        cursor_mode(v, c.mode);
        EXPECT_EQ(s().cursor_visible, c.visible);
    }
}

TEST_F(WindowTest, OpenThenCloseRestoresTheWholeScreen) {
    scribble();
    const Screen before = s();
    // The order is row, column, height, width. The text window then runs to column 10 + 30 - 1 =
    // 39 and row 5 + 8 - 1 = 12 and takes in the frame.
    win_open(v, 5, 10, 8, 30, 0x1F, 0x1E, 2);
    EXPECT_EQ(v.win.depth, 0);
    TextInfo t = s().text_info();
    EXPECT_EQ((std::array{t.left, t.top, t.right, t.bottom}), (std::array{10, 5, 39, 12}));
    EXPECT_EQ(s().cursor_column(), 1);
    EXPECT_EQ(s().cursor_row(), 1);
    EXPECT_EQ(s().at(5, 10).ch, 0xDA);
    // What the window's user does inside it.
    s().set_text_attr(0x70);
    // Nine line ends in a text window of eight rows run past its bottom, so the output disturbs
    // the frame as well as the interior.
    con.out("line\r\nline\r\nline\r\nline\r\nline\r\nline\r\nline\r\nline\r\nline\r\n");
    win_title(v, 2, " Title ", 0x0F, 0);
    cursor_mode(v, 1);
    win_close(v);
    EXPECT_EQ(v.win.depth, -1);
    // The saved copy is given up on closing, not kept for the next window at this depth.
    EXPECT_TRUE(v.win.stack[0].save.empty());
    // Covers the text window, attribute and cursor of scribble() as well as the cells.
    EXPECT_EQ(s(), before);
}

TEST_F(WindowTest, TenWindowsNestAndTheEleventhIsIgnored) {
    scribble();
    const Screen before = s();
    // levels[i] is the screen just before the window of depth i opens, which is what closing that
    // window has to bring back.
    std::vector<Screen> levels;
    for (int i = 0; i < 10; ++i) {
        levels.push_back(s());
        TextInfo t = s().text_info();
        // Each window lies one cell inside the one before. The first goes from the text window of
        // rows 2 to 24 to rows 3 to 23, and the tenth still has rows 12 to 14.
        win_open(v, t.top + 1, t.left + 1, t.bottom - t.top - 1, t.right - t.left - 1, 0x10 + i,
                 0x07, i);
        // Every level gets an attribute and a cursor position changed after opening, so the next
        // window has a state of its own to save.
        s().set_text_attr(static_cast<uint8_t>(0x20 + i));
        s().cursor_to(2, 2);
        EXPECT_EQ(v.win.depth, i);
    }
    const Screen full = s();
    // An ignored open must not be paired with a close: the next win_close takes away the tenth
    // window.
    win_open(v, 1, 1, 25, 80, 0x70, 0x70, 11);
    EXPECT_EQ(v.win.depth, 9);
    EXPECT_EQ(s(), full);
    for (int i = 9; i >= 0; --i) {
        win_close(v);
        EXPECT_EQ(s(), levels[static_cast<size_t>(i)]) << "closing depth " << i;
    }
    EXPECT_EQ(s(), before);
    win_close(v);  // none open: nothing happens
    EXPECT_EQ(v.win.depth, -1);
    EXPECT_EQ(s(), before);
}

TEST_F(WindowTest, FullScreenInvisibleWindowBlanksAllAndIsRestored) {
    scribble();
    s().set_text_window(1, 1, 80, 25);  // no window open: the whole screen is saved
    s().cursor_to(7, 5);
    const Screen before = s();
    // Style 11 uses the fill attribute for the frame too, so the 0x70 given for it appears nowhere
    // and all cells are alike.
    win_open(v, 1, 1, 25, 80, 0x17, 0x70, 11);
    for (const Cell& c : s().cells()) ASSERT_EQ(c, (Cell{' ', 0x17}));
    TextInfo t = s().text_info();
    EXPECT_EQ((std::array{t.left, t.top, t.right, t.bottom}), (std::array{1, 1, 80, 25}));
    win_close(v);
    EXPECT_EQ(s(), before);
}

TEST_F(WindowTest, TitlePlacementsAndEdges) {
    struct Case {
        const char* name;
        int placement, edge;
        // The window covers rows 5 to 10 and columns 10 to 29, and a title may lie on the corners:
        // "Hi" on the right takes 28 and 29. Centred it starts at 10 + (20 - 2) / 2 = 19. Row 0
        // marks a case that writes nothing.
        int row, col;
    };
    const Case cases[] = {
        {"left on top", 0, 0, 5, 10},
        {"right ends on corner", 1, 0, 5, 28},
        {"centred on top", 2, 0, 5, 19},
        {"centred on bottom", 2, 1, 10, 19},
        {"placement 3 writes nothing", 3, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        s() = Screen();
        // The windows of this loop are not closed, so the stack is emptied by hand; otherwise the
        // depth would grow with each case.
        v.win.depth = -1;
        win_open(v, 5, 10, 6, 20, 0x07, 0x07, 0);
        Screen drawn = s();
        win_title(v, c.placement, "Hi", 0x0F, c.edge);
        if (c.row == 0) {
            EXPECT_EQ(s(), drawn);
            continue;
        }
        EXPECT_EQ(s().at(c.row, c.col), (Cell{'H', 0x0F}));
        EXPECT_EQ(s().at(c.row, c.col + 1), (Cell{'i', 0x0F}));
    }
}

TEST_F(WindowTest, RestyleAndFramePaintKeepTitlesWinEdgeErasesThem) {
    win_open(v, 5, 10, 6, 20, 0x07, 0x4E, 2);
    win_title(v, 2, "Hi", 0x0F, 0);
    // Changes the frame characters from style 2 to 0 and keeps the frame attribute 0x4E; the cells
    // of the title are passed over.
    win_restyle(v, 0);
    EXPECT_EQ(s().at(5, 10), (Cell{0xC9, 0x4E}));
    EXPECT_EQ(s().at(5, 11), (Cell{0xCD, 0x4E}));
    EXPECT_EQ(s().at(5, 19), (Cell{'H', 0x0F}));
    EXPECT_EQ(s().at(7, 29), (Cell{0xBA, 0x4E}));
    EXPECT_EQ(s().at(10, 20), (Cell{0xCD, 0x4E}));
    EXPECT_EQ(v.win.stack[0].style, 0);

    frame_paint(v, 5, 10, 6, 20, 0x1A);
    EXPECT_EQ(s().at(5, 19).attr, 0x0F);  // title letter keeps its attribute
    EXPECT_EQ(s().at(5, 11).attr, 0x1A);
    EXPECT_EQ(s().at(7, 10).attr, 0x1A);
    EXPECT_EQ(s().at(7, 11).attr, 0x07);  // interior untouched

    // Draws the top edge anew from the window's own style and attribute: the title goes, and 0x4E
    // replaces the 0x1A that frame_paint left.
    win_edge(v, 0);
    for (int col = 11; col < 29; ++col) EXPECT_EQ(s().at(5, col), (Cell{0xCD, 0x4E})) << col;
    EXPECT_EQ(s().at(5, 10).ch, 0xC9);
    EXPECT_EQ(s().at(5, 29).ch, 0xBB);
}

TEST_F(WindowTest, ClearPaintAndFill) {
    win_open(v, 5, 10, 6, 20, 0x07, 0x07, 0);
    put_at(v, 6, 11, 0x07, "text");
    // Clears the interior, rows 6 to 9 and columns 11 to 28, and gives it the new attribute.
    win_clear(v, 0x30);
    EXPECT_EQ(s().at(6, 11), (Cell{' ', 0x30}));
    EXPECT_EQ(s().at(9, 28), (Cell{' ', 0x30}));
    EXPECT_EQ(s().at(5, 10).ch, 0xC9);  // the frame stays
    EXPECT_EQ(s().at(10, 29).ch, 0xBC);

    fill_rect(v, 15, 1, 2, 3, 0x21, '#');
    // The two rectangles overlap in row 16, columns 2 and 3. paint_rect changes attributes alone,
    // so the # stays there, while row 17, outside the fill, keeps its blanks.
    paint_rect(v, 16, 2, 2, 2, 0x42);
    EXPECT_EQ(s().at(15, 3), (Cell{'#', 0x21}));
    EXPECT_EQ(s().at(16, 2), (Cell{'#', 0x42}));
    EXPECT_EQ(s().at(17, 3), (Cell{' ', 0x42}));
    EXPECT_EQ(s().at(17, 4).attr, 0x07);
}

TEST_F(WindowTest, RowColumnCursorAndBeep) {
    win_open(v, 5, 10, 6, 20, 0x07, 0x07, 0);
    // Row and column count inside the open window, whose text window starts at its frame.
    goto_row_col(v, 3, 7);
    EXPECT_EQ(s().cursor_row(), 3);
    EXPECT_EQ(s().cursor_column(), 7);
    int row = 0, col = 0;
    get_row_col(v, row, col);
    EXPECT_EQ(row, 3);
    EXPECT_EQ(col, 7);
    beep(v);
    EXPECT_EQ(con.beeps(), 1);
    // Opening a window and moving the cursor add nothing to the console's output; the bell
    // character is all there is.
    EXPECT_EQ(con.output(), "\a");
}

}  // namespace
}  // namespace fg

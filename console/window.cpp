// The text-window library over the screen's cells: the cell cursor, texts,
// rectangles, boxes, the window stack and the cursor shape.
#include "console/window.h"

namespace fg {

namespace {

// Draws text, boxes and stacked windows straight into the screen's cells. The internal helpers
// position a byte offset, v.win.cell, with cell_seek and store character and attribute pairs
// through put_byte; the public drawing functions combine them and present once at the end, so a
// box appears in one step. That offset is separate from the visible cursor, which goto_row_col
// moves. win_open pushes a record of the text window in force and its contents, win_close pops it,
// and the functions that change a frame in between work on the top record. Rows and columns count
// from 1.
constexpr int kRowBytes = kScreenCols * 2;  // two bytes a cell: character, attribute
constexpr int kPageBytes = kRowBytes * kScreenRows;
// These index a BoxChars row. win_edge depends on corner, edge and corner being neighbours: 0, 1,
// 2 for the top and 5, 6, 7 for the bottom.
constexpr int kTopLeft = 0, kTop = 1, kTopRight = 2, kLeft = 3, kRight = 4;
constexpr int kBottomLeft = 5, kBottom = 6, kBottomRight = 7;
constexpr int kPlaceLeft = 0, kPlaceRight = 1, kPlaceCentre = 2;
constexpr int kEdgeTop = 0, kEdgeBottom = 1;

// The position of a row in this table is its style number, so reordering rows changes what callers
// and stored window records draw.
constexpr std::array<BoxChars, kBoxStyles> kBoxChars = {{
    {0xC9, 0xCD, 0xBB, 0xBA, 0xBA, 0xC8, 0xCD, 0xBC},  // double line
    {0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20},  // blank, frame attribute
    {0xDA, 0xC4, 0xBF, 0xB3, 0xB3, 0xC0, 0xC4, 0xD9},  // single line
    {0xD5, 0xCD, 0xB8, 0xB3, 0xB3, 0xD4, 0xCD, 0xBE},  // double across, single down
    {0xDB, 0xDB, 0xDB, 0xDB, 0xDB, 0xDB, 0xDB, 0xDB},  // full block
    {0xDB, 0xDF, 0xDB, 0xDB, 0xDB, 0xDB, 0xDC, 0xDB},  // block, half blocks top and bottom
    {0xDB, 0xDF, 0xDB, 0xDD, 0xDE, 0xDB, 0xDC, 0xDB},  // block corners, half-block edges
    {0xB0, 0xB0, 0xB0, 0xB0, 0xB0, 0xB0, 0xB0, 0xB0},  // light shade
    {0xB1, 0xB1, 0xB1, 0xB1, 0xB1, 0xB1, 0xB1, 0xB1},  // medium shade
    {0xB2, 0xB2, 0xB2, 0xB2, 0xB2, 0xB2, 0xB2, 0xB2},  // dark shade
    {0x2A, 0x2A, 0x2A, 0x2A, 0x2A, 0x2A, 0x2A, 0x2A},  // asterisks
    {0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20},  // blank, fill attribute
}};

Screen& screen(Video v) { return v.console.screen(); }

// Stores one byte at the cell cursor and advances it; past the page's last
// byte nothing is stored.
void put_byte(Video v, int value) {
    // An even offset is the character byte of cell offset / 2, an odd one its attribute. Offset 5,
    // for example, is the attribute of the third cell.
    if (v.win.cell >= 0 && v.win.cell < kPageBytes) {
        Cell& c = screen(v).cells()[static_cast<size_t>(v.win.cell / 2)];
        (v.win.cell % 2 == 0 ? c.ch : c.attr) = static_cast<uint8_t>(value);
    }
    // The offset advances even when nothing was stored, so a run that passes the page's end stays
    // beyond it instead of piling up on the last cell.
    ++v.win.cell;
}

void put_char(Video v, int attr, int ch) {
    put_byte(v, ch);
    put_byte(v, attr);
}

void put_one(Video v, int row, int col, int attr, int ch) {
    cell_seek(v, col, row);
    put_char(v, attr, ch);
}

void text_at(Video v, int row, int col, int attr, std::string_view text, size_t count) {
    cell_seek(v, col, row);
    // Stops at the end of the view, at count or at a NUL, whichever comes first. Columns are not
    // checked: text that passes the right edge goes on in the first column of the next row.
    for (size_t i = 0; i < text.size() && i < count && text[i] != '\0'; ++i)
        put_char(v, attr, static_cast<uint8_t>(text[i]));
}

void centred_at(Video v, int row, int left, int right, int attr, std::string_view text) {
    size_t nul = text.find('\0');
    int len = static_cast<int>(nul == std::string_view::npos ? text.size() : nul);
    // With an odd number of spare columns the extra one falls on the right: left 1, right 10 and 5
    // characters give 1 + 5 / 2 = 3, so the text takes columns 3 to 7.
    text_at(v, row, left + (right - left + 1 - len) / 2, attr, text, text.size());
}

void fill_cells(Video v, int row, int col, int rows, int cols, int attr, int ch) {
    for (int r = 0; r < rows; ++r) {
        cell_seek(v, col, row + r);
        for (int c = 0; c < cols; ++c) put_char(v, attr, ch);
    }
}

// The character byte of a cell, read through the cell cursor.
uint8_t char_at(Video v, int row, int col) {
    // cell_seek leaves an offset inside the page whatever the position, so the index below needs
    // no check of its own.
    cell_seek(v, col, row);
    int cell = v.win.cell;
    return screen(v).cells()[static_cast<size_t>(cell / 2)].ch;
}

void paint_cell(Video v, int row, int col, int attr) {
    cell_seek(v, col, row);
    ++v.win.cell;  // over the character byte
    put_byte(v, attr);
}

void box_cells(Video v, int row, int col, int height, int width, int fill, int frame, int style) {
    if (style == kStyleInvisible) frame = fill;
    const BoxChars& b = box_style(style);
    // A frame needs two rows and two columns; nothing smaller is drawn.
    if (height < 2 || width < 2) return;
    // Both are inclusive: row 3, col 4, height 5 and width 10 end at row 7 and column 13, which
    // leaves an interior of 3 rows by 8 columns.
    int bottom = row + height - 1, right = col + width - 1;
    put_one(v, row, col, frame, b[kTopLeft]);
    fill_cells(v, row, col + 1, 1, width - 2, frame, b[kTop]);
    put_one(v, row, right, frame, b[kTopRight]);
    for (int r = row + 1; r < bottom; ++r) {
        put_one(v, r, col, frame, b[kLeft]);
        put_one(v, r, right, frame, b[kRight]);
    }
    put_one(v, bottom, col, frame, b[kBottomLeft]);
    fill_cells(v, bottom, col + 1, 1, width - 2, frame, b[kBottom]);
    put_one(v, bottom, right, frame, b[kBottomRight]);
    fill_cells(v, row + 1, col + 1, height - 2, width - 2, fill, ' ');
}

void show(Video v) { v.console.present(); }

}  // namespace

const BoxChars& box_style(int style) {
    // An unknown style falls back to the double line. win_open and win_restyle store the number
    // they were given unchecked and rely on this.
    if (style < 0 || style >= kBoxStyles) style = kStyleDouble;
    return kBoxChars[static_cast<size_t>(style)];
}

void video_init(Video v) {
    v.win.video_mode = v.console.detect_video_mode();
    // -1 marks an empty stack; win_open increments depth before it uses a record, so the first
    // window lands in slot 0.
    v.win.depth = -1;
    v.win.cell = 0;
    screen(v).set_video_mode(v.win.video_mode);
}

// The background takes the high half of the byte: 15 on 1 gives 31. Nothing is clamped, so fg
// above 15 would change the background.
int make_attr(int fg, int bg) { return fg + 16 * bg; }

// Turns a 1-based position into a byte offset: row 2, col 3 gives kRowBytes + 4. A position off
// the screen gives 0, the top left cell.
void cell_seek(Video v, int col, int row) {
    if (row < 1 || row > kScreenRows || col < 1 || col > kScreenCols)
        v.win.cell = 0;
    else
        v.win.cell = (row - 1) * kRowBytes + (col - 1) * 2;
}

void put_cell(Video v, int row, int col, int attr, int ch) {
    put_one(v, row, col, attr, ch);
    show(v);
}

void put_at(Video v, int row, int col, int attr, std::string_view text) {
    text_at(v, row, col, attr, text, text.size());
    show(v);
}

void put_at_n(Video v, int row, int col, int attr, int count, std::string_view text) {
    // The test also keeps a negative count from turning into a huge size_t, which would write the
    // whole text.
    if (count > 0) text_at(v, row, col, attr, text, static_cast<size_t>(count));
    show(v);
}

void put_centered(Video v, int row, int left, int right, int attr, std::string_view text) {
    centred_at(v, row, left, right, attr, text);
    show(v);
}

void fill_rect(Video v, int row, int col, int rows, int cols, int attr, int ch) {
    fill_cells(v, row, col, rows, cols, attr, ch);
    show(v);
}

void paint_rect(Video v, int row, int col, int rows, int cols, int attr) {
    for (int r = 0; r < rows; ++r) {
        cell_seek(v, col, row + r);
        for (int c = 0; c < cols; ++c) {
            ++v.win.cell;  // the character stays
            put_byte(v, attr);
        }
    }
    show(v);
}

void cursor_mode(Video v, int mode) {
    if (mode == 0) {
        screen(v).cursor_visible = false;
    } else if (mode == 1) {
        screen(v).cursor_visible = true;
    } else {
        return;
    }
    show(v);
}

void clear_screen(Video v) {
    screen(v).clear();
    show(v);
}

void draw_box(Video v, int row, int col, int height, int width, int fill_attr, int frame_attr,
              int style) {
    box_cells(v, row, col, height, width, fill_attr, frame_attr, style);
    show(v);
}

void win_open(Video v, int row, int col, int height, int width, int fill_attr, int frame_attr,
              int style) {
    if (v.win.depth + 1 >= kWindowDepthMax) return;  // the stack is full: ignored
    WindowRecord& w = v.win.stack[static_cast<size_t>(++v.win.depth)];
    Screen& s = screen(v);
    // Taken before set_text_window changes it. The cells saved are those of the previous text
    // window, not of the new rectangle, so win_close brings back that area alone.
    w.saved = s.text_info();
    w.save.assign(static_cast<size_t>(w.saved.height * w.saved.width * 2), 0);
    s.save_rect(w.saved.left, w.saved.top, w.saved.right, w.saved.bottom, w.save.data());
    w.style = style;
    // Kept as passed even for kStyleInvisible, whose frame box_cells draws in the fill attribute;
    // a later win_restyle uses this value.
    w.frame_attr = frame_attr;
    w.row = row;
    w.col = col;
    w.height = height;
    w.width = width;
    s.set_text_window(col, row, col + width - 1, row + height - 1);
    box_cells(v, row, col, height, width, fill_attr, frame_attr, style);
    show(v);
}

void win_close(Video v) {
    if (v.win.depth < 0) return;
    WindowRecord& w = v.win.stack[static_cast<size_t>(v.win.depth)];
    Screen& s = screen(v);
    const TextInfo& t = w.saved;
    s.set_text_window(t.left, t.top, t.right, t.bottom);
    s.set_text_attr(t.attr);
    s.restore_rect(t.left, t.top, t.right, t.bottom, w.save.data());
    // Swapping with an empty vector gives the memory back, which clear() need not do. The record
    // stays in the stack array, and t remains valid because it refers to w.saved.
    std::vector<uint8_t>().swap(w.save);
    s.cursor_to(t.cur_x, t.cur_y);
    --v.win.depth;
    show(v);
}

void win_title(Video v, int placement, std::string_view text, int attr, int edge) {
    // The position comes from the text window in force, not from the window stack, so a title can
    // be placed with no window open.
    TextInfo t = screen(v).text_info();
    if (edge != kEdgeTop && edge != kEdgeBottom) return;
    int row = edge == kEdgeTop ? t.top : t.bottom;
    if (placement == kPlaceLeft) {
        text_at(v, row, t.left, attr, text, text.size());
    } else if (placement == kPlaceRight) {
        // Ends on the right corner, as placement 0 starts on the left one.
        size_t nul = text.find('\0');
        int len = static_cast<int>(nul == std::string_view::npos ? text.size() : nul);
        // The last character lands on t.right: with right 40 and 5 characters the text starts at
        // column 36.
        text_at(v, row, t.right - len + 1, attr, text, text.size());
    } else if (placement == kPlaceCentre) {
        centred_at(v, row, t.left, t.right, attr, text);
    } else {
        return;
    }
    show(v);
}

void win_clear(Video v, int attr) {
    TextInfo t = screen(v).text_info();
    // Leaves a border one cell wide: top 5 and bottom 9 clear rows 6 to 8. A window of two rows or
    // fewer gives a count of zero or less, and nothing is filled.
    fill_cells(v, t.top + 1, t.left + 1, t.bottom - t.top - 1, t.right - t.left - 1, attr, ' ');
    show(v);
}

void win_restyle(Video v, int style) {
    if (v.win.depth < 0) return;
    WindowRecord& w = v.win.stack[static_cast<size_t>(v.win.depth)];
    // The old characters are needed below to tell edge cells from title letters, so they are
    // looked up before w.style is overwritten.
    const BoxChars& was = box_style(w.style);
    const BoxChars& b = box_style(style);
    int a = w.frame_attr, bottom = w.row + w.height - 1, right = w.col + w.width - 1;
    w.style = style;
    if (w.height < 2 || w.width < 2) return;
    for (int r = w.row + 1; r < bottom; ++r) {
        put_one(v, r, w.col, a, b[kLeft]);
        put_one(v, r, right, a, b[kRight]);
    }
    // Only edge characters are replaced, so titles on the frame survive.
    for (int c = w.col + 1; c < right; ++c) {
        // From double to single line, a cell holding 0xCD becomes 0xC4, while a title letter
        // matches neither test and keeps its attribute too.
        if (char_at(v, w.row, c) == was[kTop]) put_one(v, w.row, c, a, b[kTop]);
        if (char_at(v, bottom, c) == was[kBottom]) put_one(v, bottom, c, a, b[kBottom]);
    }
    put_one(v, w.row, w.col, a, b[kTopLeft]);
    put_one(v, w.row, right, a, b[kTopRight]);
    put_one(v, bottom, w.col, a, b[kBottomLeft]);
    put_one(v, bottom, right, a, b[kBottomRight]);
    show(v);
}

void win_edge(Video v, int edge) {
    if (v.win.depth < 0 || (edge != kEdgeTop && edge != kEdgeBottom)) return;
    const WindowRecord& w = v.win.stack[static_cast<size_t>(v.win.depth)];
    const BoxChars& b = box_style(w.style);
    if (w.height < 2 || w.width < 2) return;
    int row = edge == kEdgeTop ? w.row : w.row + w.height - 1;
    int first = edge == kEdgeTop ? kTopLeft : kBottomLeft;
    cell_seek(v, w.col, row);
    put_char(v, w.frame_attr, b[static_cast<size_t>(first)]);
    // Redraws the full edge between the corners, so a title on it is wiped, unlike in win_restyle.
    fill_cells(v, row, w.col + 1, 1, w.width - 2, w.frame_attr, b[static_cast<size_t>(first + 1)]);
    cell_seek(v, w.col + w.width - 1, row);
    put_char(v, w.frame_attr, b[static_cast<size_t>(first + 2)]);
    show(v);
}

void frame_paint(Video v, int row, int col, int height, int width, int attr) {
    int bottom = row + height - 1, right = col + width - 1;
    // The sides include the corners, which are therefore painted whatever character they hold; the
    // loop below decides by character.
    for (int r = row; r <= bottom; ++r) {
        paint_cell(v, r, col, attr);
        paint_cell(v, r, right, attr);
    }
    // Title letters on the top and bottom lines keep their own attribute.
    for (int c = col; c <= right; ++c)
        for (int r : {row, bottom}) {
            uint8_t ch = char_at(v, r, c);
            if (ch < 0x20 || ch > 0x7E) paint_cell(v, r, c, attr);
        }
    show(v);
}

void goto_row_col(Video v, int row, int col) {
    screen(v).cursor_to(col, row);
    show(v);
}

void get_row_col(Video v, int& row, int& col) {
    row = screen(v).cursor_row();
    col = screen(v).cursor_column();
}

void beep(Video v) { v.console.mirror("\a"); }

}  // namespace fg

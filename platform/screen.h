// The 80 x 25 CP437 cell buffer: the "video memory" the window library writes
// and the text console (cursor, text window, attribute, scrolling) that the
// host's printed output goes through. Both write the same cells. Pure data: no I/O.
//
// Console coordinates are 1-based, column before row, relative to the text
// window; the window itself is given in screen coordinates.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

namespace fg {

constexpr int kScreenCols = 80;
constexpr int kScreenRows = 25;

struct Cell {
    uint8_t ch = ' ';
    uint8_t attr = 7;
    bool operator==(const Cell&) const = default;
};

// What "text information" returns.
struct TextInfo {
    int left = 1, top = 1, right = kScreenCols, bottom = kScreenRows;
    uint8_t attr = 7;
    uint8_t normal_attr = 7;
    int video_mode = 3;  // 3 colour text, 7 monochrome
    int height = kScreenRows, width = kScreenCols;
    int cur_x = 1, cur_y = 1;  // relative to the text window
    bool operator==(const TextInfo&) const = default;
};

class Screen {
public:
    Screen();

    // Cells, addressed in screen coordinates (row and column from 1).
    Cell& at(int row, int col) { return cells_[(row - 1) * kScreenCols + (col - 1)]; }
    const Cell& at(int row, int col) const { return cells_[(row - 1) * kScreenCols + (col - 1)]; }
    const std::array<Cell, kScreenCols * kScreenRows>& cells() const { return cells_; }
    std::array<Cell, kScreenCols * kScreenRows>& cells() { return cells_; }

    // Text console operations.
    void clear();  // blank the text window, cursor home
    // Moves the cursor (relative to the text window); a place outside the
    // window is ignored, as the PC console does.
    void cursor_to(int col, int row);
    int cursor_column() const { return info_.cur_x; }
    int cursor_row() const { return info_.cur_y; }
    // Sets the text window (screen coordinates) and homes the cursor; a
    // rectangle outside the screen or inverted is ignored.
    void set_text_window(int left, int top, int right, int bottom);
    TextInfo text_info() const { return info_; }
    void set_text_attr(uint8_t attr) { info_.attr = attr; }
    void set_video_mode(int mode) { info_.video_mode = mode; }
    // Copies a screen rectangle (screen coordinates) into buf, two bytes a cell,
    // row by row; false when the rectangle is outside the screen.
    bool save_rect(int left, int top, int right, int bottom, uint8_t* buf) const;
    bool restore_rect(int left, int top, int right, int bottom, const uint8_t* buf);
    // Writes text at the cursor inside the text window in the text attribute, as
    // a teletype: CR, LF (which also returns to column 1, as text-mode output
    // does), BS, TAB and BEL are acted on; the window scrolls at its bottom.
    // Returns the number of bells seen, for the console to sound.
    int write(std::string_view text);

    bool operator==(const Screen&) const = default;

    // Cursor shape: false hides the cursor.
    bool cursor_visible = true;

private:
    void put_glyph(uint8_t ch);
    void tab();
    void newline();
    void scroll_up();
    std::array<Cell, kScreenCols * kScreenRows> cells_;
    TextInfo info_;
};

// Unicode code point of a CP437 byte, as shown on a UTF-8 terminal.
char32_t cp437_to_unicode(uint8_t ch);
// Plain ASCII stand-in for a CP437 byte (line drawing as + - |).
char cp437_to_ascii(uint8_t ch);

}  // namespace fg

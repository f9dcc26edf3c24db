// The text-window library: the local status screens drawn straight into the
// screen's cells (the "video memory"), a cell cursor that walks the 80 x 25
// page two bytes a cell, framed boxes in twelve styles and a stack of up to
// ten nested windows whose underlying area is saved and put back.
//
// Row comes before column everywhere except cell_seek. Drawing does not move
// the console cursor and ignores the text window and text attribute; each
// operation shows its change on the console once it is done.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "host/host.h"

namespace fg {

// What the library works on: the console (its screen's cells, the video mode
// it reports, showing a change, the bell) and the window stack.
struct Video {
    Console& console;
    WindowState& win;
};
// The host's console and its window stack.
[[nodiscard]] inline Video video(Host& h) { return {h.os.console, h.win}; }

constexpr int kBoxStyles = 12;
constexpr int kStyleDouble = 0;
constexpr int kStyleInvisible = 11;  // blank frame in the fill attribute
constexpr int kVideoModeMono = 7;

// The eight characters of a style: corners and edges in the order
// top-left, top, top-right, left, right, bottom-left, bottom, bottom-right.
using BoxChars = std::array<uint8_t, 8>;
// The characters of a style; a style outside 0 to 11 is the double line.
[[nodiscard]] const BoxChars& box_style(int style);

// Reads the console's video mode and empties the window stack.
void video_init(Video v);
[[nodiscard]] int make_attr(int fg, int bg);

// Points the cell cursor at a cell; outside the screen, at the top-left cell.
void cell_seek(Video v, int col, int row);
void put_cell(Video v, int row, int col, int attr, int ch);
// Writes the text from the cell on; it runs on into the next rows and stops
// at the last cell of the page.
void put_at(Video v, int row, int col, int attr, std::string_view text);
void put_at_n(Video v, int row, int col, int attr, int count, std::string_view text);
void put_centered(Video v, int row, int left, int right, int attr, std::string_view text);
void fill_rect(Video v, int row, int col, int rows, int cols, int attr, int ch);
void paint_rect(Video v, int row, int col, int rows, int cols, int attr);
// 0 hides the cursor, 1 shows it as an underline; anything else changes nothing.
void cursor_mode(Video v, int mode);
// Blanks the console's text window in the console's text attribute, homes
// the cursor and shows the screen.
void clear_screen(Video v);

void draw_box(Video v, int row, int col, int height, int width, int fill_attr, int frame_attr,
              int style);
// Pushes a window (at most ten; one more is ignored) and makes the box the
// console's text window.
void win_open(Video v, int row, int col, int height, int width, int fill_attr, int frame_attr,
              int style);
// Pops the innermost window and restores cells, text window, attribute and
// cursor as they were when it opened; nothing when no window is open.
void win_close(Video v);
// placement 0 left, 1 right, 2 centred; edge 0 top, 1 bottom (of the text window).
void win_title(Video v, int placement, std::string_view text, int attr, int edge);
void win_clear(Video v, int attr);
void win_restyle(Video v, int style);
void win_edge(Video v, int edge);
void frame_paint(Video v, int row, int col, int height, int width, int attr);

// The console cursor, relative to the text window, row first.
void goto_row_col(Video v, int row, int col);
void get_row_col(Video v, int& row, int& col);
void beep(Video v);

}  // namespace fg

// The 80 x 25 cell buffer and its text console: cursor, text window, attribute,
// teletype output with wrapping and scrolling, rectangle save and restore, and
// the CP437 tables the terminal uses to show the cells.
#include "platform/screen.h"

#include <algorithm>

namespace fg {

namespace {

constexpr int kTabWidth = 8;  // DOS expands a tab to the next multiple of 8 columns
constexpr uint8_t kBell = 7, kBackspace = 8, kTab = 9, kLineFeed = 10, kReturn = 13;

bool rect_on_screen(int left, int top, int right, int bottom) {
    return left >= 1 && top >= 1 && right <= kScreenCols && bottom <= kScreenRows &&
           left <= right && top <= bottom;
}

// Unicode for each CP437 byte; the control range shows the PC's glyphs, 0 a blank.
constexpr char32_t kCp437[256] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9, 0x2642,
    0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC, 0x0020, 0x0021, 0x0022, 0x0023,
    0x0024, 0x0025, 0x0026, 0x0027, 0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037, 0x0038, 0x0039, 0x003A, 0x003B,
    0x003C, 0x003D, 0x003E, 0x003F, 0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F, 0x0050, 0x0051, 0x0052, 0x0053,
    0x0054, 0x0055, 0x0056, 0x0057, 0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067, 0x0068, 0x0069, 0x006A, 0x006B,
    0x006C, 0x006D, 0x006E, 0x006F, 0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302, 0x00C7, 0x00FC, 0x00E9, 0x00E2,
    0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2,
    0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566,
    0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0,
    0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A,
    0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Plain ASCII stand-ins: accents dropped, line drawing as + - |, blocks as #.
constexpr char kCp437Ascii[257] =
    " oo*****#o#mfdd*><|!PS_|^v><L-^v"
    " !\"#$%&'()*+,-./0123456789:;<=>?"
    "@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_"
    "`abcdefghijklmnopqrstuvwxyz{|}~^"
    "CueaaaaceeeiiiAAEeEooouuyOUcLYPf"
    "aiounNao?--24!<>###|++++++|+++++"
    "++++-++++++++-+++++++++++++#####"
    "aBGpSsutFTOd8fen=+><||/~o..vn2# ";

}  // namespace

Screen::Screen() { cells_.fill(Cell{}); }

void Screen::clear() {
    for (int row = info_.top; row <= info_.bottom; ++row)
        for (int col = info_.left; col <= info_.right; ++col) at(row, col) = Cell{' ', info_.attr};
    info_.cur_x = 1;
    info_.cur_y = 1;
}

void Screen::cursor_to(int col, int row) {
    if (col < 1 || row < 1 || col > info_.right - info_.left + 1 ||
        row > info_.bottom - info_.top + 1)
        return;
    info_.cur_x = col;
    info_.cur_y = row;
}

void Screen::set_text_window(int left, int top, int right, int bottom) {
    if (!rect_on_screen(left, top, right, bottom)) return;
    info_.left = left;
    info_.top = top;
    info_.right = right;
    info_.bottom = bottom;
    info_.cur_x = 1;
    info_.cur_y = 1;
}

bool Screen::save_rect(int left, int top, int right, int bottom, uint8_t* buf) const {
    if (!rect_on_screen(left, top, right, bottom)) return false;
    for (int row = top; row <= bottom; ++row)
        for (int col = left; col <= right; ++col) {
            *buf++ = at(row, col).ch;
            *buf++ = at(row, col).attr;
        }
    return true;
}

bool Screen::restore_rect(int left, int top, int right, int bottom, const uint8_t* buf) {
    if (!rect_on_screen(left, top, right, bottom)) return false;
    for (int row = top; row <= bottom; ++row)
        for (int col = left; col <= right; ++col) {
            at(row, col).ch = *buf++;
            at(row, col).attr = *buf++;
        }
    return true;
}

int Screen::write(std::string_view text) {
    int bells = 0;
    for (char c : text) {
        auto ch = static_cast<uint8_t>(c);
        switch (ch) {
            case kBell:
                ++bells;
                break;
            case kReturn:
                info_.cur_x = 1;
                break;
            case kLineFeed:
                info_.cur_x = 1;
                newline();
                break;
            case kBackspace:
                if (info_.cur_x > 1) --info_.cur_x;
                break;
            case kTab:
                tab();
                break;
            default:
                put_glyph(ch);
                break;
        }
    }
    return bells;
}

// Draws one character at the cursor and moves on, wrapping at the right edge.
void Screen::put_glyph(uint8_t ch) {
    at(info_.top + info_.cur_y - 1, info_.left + info_.cur_x - 1) = Cell{ch, info_.attr};
    if (++info_.cur_x > info_.right - info_.left + 1) {
        info_.cur_x = 1;
        newline();
    }
}

// Blanks up to the next tab stop, as the DOS console does; a stop past the
// right edge ends the row (the cursor wraps to the next one).
void Screen::tab() {
    int width = info_.right - info_.left + 1;
    int stop = ((info_.cur_x - 1) / kTabWidth + 1) * kTabWidth + 1;
    int count = std::min(stop, width + 1) - info_.cur_x;
    for (int i = 0; i < count; ++i) put_glyph(' ');
}

void Screen::newline() {
    if (info_.cur_y < info_.bottom - info_.top + 1)
        ++info_.cur_y;
    else
        scroll_up();
}

// Moves the text window's rows up one and blanks its bottom row. A row of the
// window is one run of cells, copied whole: an editor that keeps overwriting
// the last column of the bottom row scrolls once per character.
void Screen::scroll_up() {
    const int width = info_.right - info_.left + 1;
    for (int row = info_.top; row < info_.bottom; ++row)
        std::copy_n(&at(row + 1, info_.left), width, &at(row, info_.left));
    std::fill_n(&at(info_.bottom, info_.left), width, Cell{' ', info_.attr});
}

char32_t cp437_to_unicode(uint8_t ch) { return kCp437[ch]; }

char cp437_to_ascii(uint8_t ch) { return kCp437Ascii[ch]; }

}  // namespace fg

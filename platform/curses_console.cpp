// The terminal console through ncurses: a diff of the cell buffer against the
// frame last shown, the PC attribute and CP437 mappings, and the translation
// of terminal keys into PC key codes.
#include "platform/curses_console.h"

#define NCURSES_NOMACROS 1
#define NCURSES_WIDECHAR 1
#include <curses.h>
#include <langinfo.h>
#include <unistd.h>

#include <clocale>
#include <cstring>

#include "platform/keys.h"

namespace fg {

namespace {

// 25 ms: long enough for an escape sequence sent in one burst, short enough
// that a lone Esc feels immediate.
constexpr int kEscDelayMs = 25;
constexpr int kPcColours = 8;
constexpr int kPairsNeeded = kPcColours * kPcColours;

// PC colour number (blue = 1, red = 4) to the curses colour.
constexpr short kCursesColour[kPcColours] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                             COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

// PC scan codes of the letters a to z, sent after 0 for Alt+letter.
constexpr int kLetterScan[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                 49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};
constexpr int kAltDigitScan = 120;  // Alt+1 .. Alt+9 are 120..128, Alt+0 is 129

// Scan codes of the cursor and function keys.
constexpr int kScanF1 = Key::kScanF1, kScanF11 = 133, kScanShiftF1 = 84, kScanShiftF11 = 135;
constexpr int kScanCtrlF1 = 94, kScanAltF1 = 104, kScanShiftTab = 15;
constexpr int kScanHome = 71, kScanUp = 72, kScanPgUp = 73, kScanLeft = 75, kScanCentre = 76;
constexpr int kScanRight = 77, kScanEnd = 79, kScanDown = 80, kScanPgDn = 81, kScanIns = 82;

// Colour pair of a PC foreground and background; grey on black is pair 0,
// the terminal's own, so the 64 combinations fit in pairs 0 to 63.
short pair_of(int fg, int bg) { return static_cast<short>(((bg << 3) | fg) ^ 7); }

// The line-drawing character standing in for a CP437 byte, or 0 for none.
chtype acs_of(uint8_t ch) {
    switch (ch) {
        case 0xB3:
        case 0xBA:
            return ACS_VLINE;
        case 0xC4:
        case 0xCD:
            return ACS_HLINE;
        case 0xDA:
        case 0xD5:
        case 0xD6:
        case 0xC9:
            return ACS_ULCORNER;
        case 0xBF:
        case 0xB8:
        case 0xB7:
        case 0xBB:
            return ACS_URCORNER;
        case 0xC0:
        case 0xD4:
        case 0xD3:
        case 0xC8:
            return ACS_LLCORNER;
        case 0xD9:
        case 0xBE:
        case 0xBD:
        case 0xBC:
            return ACS_LRCORNER;
        case 0xC3:
        case 0xC6:
        case 0xC7:
        case 0xCC:
            return ACS_LTEE;
        case 0xB4:
        case 0xB5:
        case 0xB6:
        case 0xB9:
            return ACS_RTEE;
        case 0xC2:
        case 0xD1:
        case 0xD2:
        case 0xCB:
            return ACS_TTEE;
        case 0xC1:
        case 0xCF:
        case 0xD0:
        case 0xCA:
            return ACS_BTEE;
        case 0xC5:
        case 0xD7:
        case 0xD8:
        case 0xCE:
            return ACS_PLUS;
        case 0xB0:
        case 0xB1:
        case 0xB2:
            return ACS_CKBOARD;
        case 0xDB:
        case 0xDC:
        case 0xDD:
        case 0xDE:
        case 0xDF:
            return ACS_BLOCK;
        case 0xF8:
            return ACS_DEGREE;
        case 0xF1:
            return ACS_PLMINUS;
        case 0xFE:
            return ACS_BULLET;
        case 0x18:
            return ACS_UARROW;
        case 0x19:
            return ACS_DARROW;
        case 0x1A:
        case 0x10:
            return ACS_RARROW;
        case 0x1B:
        case 0x11:
            return ACS_LARROW;
        default:
            return 0;
    }
}

// Monochrome rendering of a PC attribute, as on the mode 7 adapter: dark on
// light is reverse, foreground 1 underlined, bit 3 bright.
attr_t mono_attr(uint8_t attr) {
    int fg = attr & 7, bg = (attr >> 4) & 7;
    attr_t a = A_NORMAL;
    if (fg == 0 && bg != 0)
        a |= A_REVERSE;
    else if (fg == 1)
        a |= A_UNDERLINE;
    if (attr & 8) a |= A_BOLD;
    return a;
}

// Scan code of a curses function key number (1 = F1), or 0.
int function_scan(int n) {
    if (n >= 1 && n <= 10) return kScanF1 + n - 1;
    if (n == 11 || n == 12) return kScanF11 + n - 11;
    if (n >= 13 && n <= 22) return kScanShiftF1 + n - 13;  // terminals send Shift+Fn as F(n+12)
    if (n == 23 || n == 24) return kScanShiftF11 + n - 23;
    if (n >= 25 && n <= 34) return kScanCtrlF1 + n - 25;  // Ctrl+Fn as F(n+24)
    if (n >= 49 && n <= 58) return kScanAltF1 + n - 49;   // Alt+Fn as F(n+48)
    return 0;
}

int cursor_scan(int key) {
    switch (key) {
        case KEY_UP:
            return kScanUp;
        case KEY_DOWN:
            return kScanDown;
        case KEY_LEFT:
            return kScanLeft;
        case KEY_RIGHT:
            return kScanRight;
        case KEY_HOME:
        case KEY_A1:
            return kScanHome;
        case KEY_END:
        case KEY_C1:
            return kScanEnd;
        case KEY_PPAGE:
        case KEY_A3:
            return kScanPgUp;
        case KEY_NPAGE:
        case KEY_C3:
            return kScanPgDn;
        case KEY_IC:
            return kScanIns;
        case KEY_B2:
            return kScanCentre;
        case KEY_BTAB:
            return kScanShiftTab;
        default:
            return 0;
    }
}

// The CP437 byte (0x80 and up) showing a Unicode character, or 0.
uint8_t cp437_of(unsigned ch) {
    for (int b = 0x80; b <= 0xFF; ++b)
        if (cp437_to_unicode(static_cast<uint8_t>(b)) == ch) return static_cast<uint8_t>(b);
    return 0;
}

}  // namespace

std::unique_ptr<CursesConsole> CursesConsole::open(FILE* in, FILE* out) {
    // Only the character type: numbers and messages keep the C conventions.
    std::setlocale(LC_CTYPE, "");
    SCREEN* scr = newterm(nullptr, out, in);
    if (scr == nullptr) return nullptr;
    set_term(scr);
    return std::unique_ptr<CursesConsole>(new CursesConsole(scr, fileno(in)));
}

CursesConsole::CursesConsole(SCREEN* scr, int in_fd) : scr_(scr), in_fd_(in_fd) {
    utf8_ = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    setup_modes();
    setup_colours();
    screen_.set_video_mode(detect_video_mode());
    present();
}

CursesConsole::~CursesConsole() {
    if (!suspended_) endwin();
    delscreen(scr_);
}

void CursesConsole::setup_modes() {
    cbreak();  // keys at once; Ctrl-C stays a signal for the host's stop handling
    noecho();
    nonl();
    intrflush(stdscr, FALSE);
    keypad(stdscr, TRUE);
    nodelay(stdscr, TRUE);
    meta(stdscr, TRUE);
    set_escdelay(kEscDelayMs);
}

void CursesConsole::setup_colours() {
    if (!has_colors() || start_color() == ERR) return;
    if (COLORS < kPcColours || COLOR_PAIRS < kPairsNeeded) return;
    for (int bg = 0; bg < kPcColours; ++bg)
        for (int fg = 0; fg < kPcColours; ++fg) {
            short pair = pair_of(fg, bg);
            if (pair != 0) init_pair(pair, kCursesColour[fg], kCursesColour[bg]);
        }
    colours_ = true;
}

int CursesConsole::detect_video_mode() const { return colours_ ? 3 : 7; }

void CursesConsole::poll_fds(std::vector<pollfd>& out) {
    if (!suspended_ && !input_gone_) out.push_back(pollfd{in_fd_, POLLIN, 0});
}

void CursesConsole::beep() {
    if (!suspended_) ::beep();
}

void CursesConsole::draw_cell(int row, int col, Cell cell) {
    // A terminal smaller than the screen shows what fits.
    if (row > LINES || col > COLS) return;
    attr_t a = A_NORMAL;
    short pair = 0;
    uint8_t ch = cell.ch;
    if (colours_) {
        pair = pair_of(cell.attr & 7, (cell.attr >> 4) & 7);
        if (cell.attr & 8) a = A_BOLD;
    } else {
        a = mono_attr(cell.attr);
        if ((cell.attr & 0x77) == 0) ch = ' ';  // black on black: nothing visible
    }
    if (utf8_) {
        wchar_t text[2] = {static_cast<wchar_t>(cp437_to_unicode(ch)), 0};
        cchar_t cc;
        setcchar(&cc, text, a, pair, nullptr);
        mvadd_wch(row - 1, col - 1, &cc);  // the bottom-right cell reports ERR but is drawn
        return;
    }
    chtype glyph = acs_of(ch);
    if (glyph == 0) glyph = static_cast<unsigned char>(cp437_to_ascii(ch));
    mvaddch(row - 1, col - 1, glyph | a | COLOR_PAIR(pair));
}

bool CursesConsole::set_footer(std::string text) {
    if (LINES <= kScreenRows) return false;
    if (text != footer_) footer_shown_ = false;
    footer_ = std::move(text);
    return true;
}

void CursesConsole::place_cursor() {
    TextInfo ti = screen_.text_info();
    int row = ti.top + ti.cur_y - 1, col = ti.left + ti.cur_x - 1;
    int want = screen_.cursor_visible && row <= LINES && col <= COLS ? 1 : 0;
    if (want != cursor_state_) {
        curs_set(want);
        cursor_state_ = want;
    }
    if (row <= LINES && col <= COLS) move(row - 1, col - 1);
}

void CursesConsole::present() {
    if (suspended_) return;
    const auto& cells = screen_.cells();
    for (int i = 0; i < kScreenCols * kScreenRows; ++i) {
        if (shown_valid_ && cells[i] == shown_[i]) continue;
        draw_cell(i / kScreenCols + 1, i % kScreenCols + 1, cells[i]);
        shown_[i] = cells[i];
    }
    shown_valid_ = true;
    if (!footer_shown_ && LINES > kScreenRows) {
        move(LINES - 1, 0);
        clrtoeol();
        addnstr(footer_.c_str(), COLS);
        footer_shown_ = true;
    }
    place_cursor();
    refresh();  // curses sends only what differs from the terminal's contents
}

void CursesConsole::redraw_all() {
    shown_valid_ = false;
    footer_shown_ = false;
    erase();
    clearok(curscr, TRUE);
    present();
}

void CursesConsole::suspend() {
    if (suspended_) return;
    def_prog_mode();
    endwin();
    suspended_ = true;
}

void CursesConsole::resume() {
    if (!suspended_) return;
    reset_prog_mode();
    suspended_ = false;
    cursor_state_ = -1;
    redraw_all();
}

bool CursesConsole::poll_keys() {
    if (suspended_ || input_gone_) return false;
    if (!report_.may(in_fd_, POLLIN)) return false;  // no key waits
    // A terminal that went away without a hang-up signal stays "readable" for
    // ever: stop watching it, or every wait would return at once.
    pollfd p{in_fd_, POLLIN, 0};
    if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
        input_gone_ = true;
        return false;
    }
    size_t before = keys_.size();
    wint_t key = 0;
    for (int kind; (kind = get_wch(&key)) != ERR;) take_key(kind, static_cast<unsigned>(key));
    if (escape_) {  // nothing followed the ESC: the Esc key itself
        keys_.push_back(kKeyEsc);
        escape_ = false;
    }
    return keys_.size() > before;
}

void CursesConsole::take_key(int kind, unsigned key) {
    if (kind != KEY_CODE_YES) {
        take_char(key);
        return;
    }
    if (escape_) {
        keys_.push_back(kKeyEsc);
        escape_ = false;
    }
    int k = static_cast<int>(key);
    if (k == KEY_RESIZE) {
        redraw_all();
    } else if (k == KEY_ENTER) {
        keys_.push_back(kKeyEnter);
    } else if (k == KEY_BACKSPACE || k == KEY_DC) {
        keys_.push_back(kKeyBackspace);
    } else if (k >= KEY_F0 && k <= KEY_F(63)) {
        if (int scan = function_scan(k - KEY_F0)) push_extended(scan);
    } else if (int scan = cursor_scan(k)) {
        push_extended(scan);
    }
    // Every other key (mouse, unknown sequences) is dropped.
}

void CursesConsole::take_char(unsigned ch) {
    if (!utf8_ && ch >= 0x80 && ch <= 0xFF && !escape_) {
        // A meta key sets the top bit: the same as ESC before the key.
        escape_ = true;
        ch &= 0x7F;
    }
    if (escape_) {
        escape_ = false;
        unsigned lower = ch | 0x20;
        if (lower >= 'a' && lower <= 'z') {
            push_extended(kLetterScan[lower - 'a']);
            return;
        }
        if (ch >= '0' && ch <= '9') {
            push_extended(kAltDigitScan + (ch == '0' ? 9 : static_cast<int>(ch - '1')));
            return;
        }
        keys_.push_back(kKeyEsc);
    }
    if (ch == kKeyEsc) {
        escape_ = true;
    } else if (ch == '\n' || ch == '\r') {
        keys_.push_back(kKeyEnter);
    } else if (ch == kKeyDelete || ch == kKeyBackspace) {
        keys_.push_back(kKeyBackspace);
    } else if (ch < 0x80) {
        keys_.push_back(static_cast<int>(ch));
    } else if (uint8_t b = cp437_of(ch)) {
        keys_.push_back(b);
    }
}

std::unique_ptr<Console> make_console(bool headless, HeadlessSetup setup) {
    if (!headless && isatty(STDIN_FILENO) && isatty(STDOUT_FILENO))
        if (auto c = CursesConsole::open()) return c;
    return std::make_unique<HeadlessConsole>(std::move(setup));
}

}  // namespace fg

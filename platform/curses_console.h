// The local console on a terminal: the cell buffer shown through ncurses (only
// changed cells are sent; CP437 as Unicode in a UTF-8 locale, else the line-
// drawing set or ASCII; PC attributes as colour pairs or mono attributes) and
// the keyboard read through ncurses and delivered as PC key codes.
#pragma once

#include <array>
#include <cstdio>
#include <memory>
#include <string>

#include "platform/console.h"

struct screen;  // ncurses' SCREEN

namespace fg {

class CursesConsole final : public Console {
public:
    // Takes over the terminal on the given streams (standard input and output
    // by default); null when the terminal cannot be used (unknown TERM).
    static std::unique_ptr<CursesConsole> open(FILE* in = stdin, FILE* out = stdout);
    ~CursesConsole() override;
    CursesConsole(const CursesConsole&) = delete;
    CursesConsole& operator=(const CursesConsole&) = delete;

    void present() override;
    void suspend() override;
    void resume() override;
    bool headless() const override { return false; }
    int detect_video_mode() const override;
    void poll_fds(std::vector<pollfd>& out) override;
    // True once the terminal's input hung up.
    [[nodiscard]] bool input_gone() const { return input_gone_; }
    // A line of text below the 80 x 25 screen, on the terminal's last line;
    // false (nothing shown) when the terminal has no row to spare.
    bool set_footer(std::string text);

protected:
    void beep() override;
    bool poll_keys() override;

private:
    CursesConsole(struct screen* scr, int in_fd);
    void setup_modes();
    void setup_colours();
    void draw_cell(int row, int col, Cell cell);
    void place_cursor();
    void redraw_all();
    void take_key(int kind, unsigned key);
    void take_char(unsigned ch);
    void push_extended(int scan) {
        keys_.push_back(0);
        keys_.push_back(scan);
    }

    struct screen* scr_;
    int in_fd_;
    bool input_gone_ = false;  // the terminal's input hung up
    bool utf8_ = false;
    bool colours_ = false;
    bool suspended_ = false;
    bool escape_ = false;       // an ESC was read; an Alt+letter if a letter follows
    bool shown_valid_ = false;  // shown_ holds what the terminal shows
    int cursor_state_ = -1;     // curs_set value last set
    std::string footer_;
    bool footer_shown_ = false;  // footer_ is on the terminal as it is
    std::array<Cell, kScreenCols * kScreenRows> shown_{};
};

// The console the host runs with: the terminal unless headless was asked for or
// standard input or output is not a terminal (or the terminal is unusable).
std::unique_ptr<Console> make_console(bool headless, HeadlessSetup setup = {});

}  // namespace fg

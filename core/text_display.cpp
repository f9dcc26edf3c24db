// Showing text files line by line: the display and mail files of the boot
// directory. Lines are read in text mode (255 characters at most a read),
// stripped of CR and LF and sent with "\r\n"; a Ctrl-Z ends the file.
#include "core/text_display.h"

#include <array>
#include <cstring>
#include <string>

#include "comm/output.h"
#include "core/boot_dir.h"
#include "core/prompts.h"

namespace fg {

namespace {

constexpr int kPageLines = 20;         // a pause once the counter passes this
constexpr long kPagePauseMs = 120000;  // the Enter pause between pages
constexpr int kScreenColumns = 82;     // the screen-line width of type_screen_lines

// The pause between pages. A pause that ends by timeout, a lost carrier or a
// stop request ends the display: otherwise a caller who has gone would hold
// the line for a pause of every 21 lines of a long file (days for a large
// mail file).
bool page_pause(Host& h) { return press_enter(h, kPagePauseMs); }

// Shows one line and pauses once more than 20 were counted; false when the
// display ends at the pause.
bool show_counted(Host& h, const char* text, int* counter) {
    put_both(h, display_line(text).c_str());
    if (++*counter <= kPageLines) return true;
    *counter = 0;
    return page_pause(h);
}

void show_plain(Host& h, LineReader& in) {
    int counter = 0;
    while (in.next())
        if (!show_counted(h, in.text(), &counter)) return;
}

// One message at a time: a line beginning with "." ends a message, and the
// caller is asked before each further one.
void show_mail(Host& h, LineReader& in) {
    int counter = 0;
    put_newlines(h, 4, 0);
    bool have = in.next();
    while (have) {
        if (in.text()[0] != '.') {
            if (!show_counted(h, in.text(), &counter)) return;
            have = in.next();
            continue;
        }
        put_newlines(h, 1, 0);
        if (!in.next()) break;
        int answer = ask_continue(h);
        counter = 0;
        put_newlines(h, 4, 0);
        if (answer == kStop) break;
    }
}

}  // namespace

bool LineReader::next() {
    for (;;) {
        if (!f_.gets(buf_.data(), kTextReadSize)) return false;
        size_t len = std::strlen(buf_.data());
        bool whole = len > 0 && buf_[len - 1] == '\n';
        bool tail_of_split = split_ && std::strcmp(buf_.data(), "\n") == 0;
        split_ = !whole && len == kTextReadSize - 1;
        if (!tail_of_split) return true;
    }
}

std::string display_line(const char* text) {
    std::string out;
    for (const char* p = text; *p; ++p)
        if (*p != '\r' && *p != '\n') out += *p;
    out += "\r\n";
    return out;
}

int type_screen_lines(int len) { return len <= kScreenColumns ? 1 : len / kScreenColumns + 1; }

int show_text_file(Host& h, const char* name, int mode) {
    DosFile f = h.os.fs.open(boot_file(h.cfg, name), OpenMode::Read, true);
    if (!f.is_open()) return kNotShown;
    put_newlines(h, 1, 0);
    LineReader in(f);
    if (mode == kShowMail)
        show_mail(h, in);
    else
        show_plain(h, in);
    (void)f.close();
    return kShown;
}

}  // namespace fg

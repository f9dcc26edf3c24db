// Showing text files line by line: the display and mail files of the boot
// directory, and the T command. Lines are read in text mode into the
// response buffer (255 characters at most a read), stripped of CR and LF and
// sent with "\r\n"; a Ctrl-Z ends the file.
#include "files/text_display.h"

#include <cstring>
#include <string>

#include "comm/line_input.h"
#include "comm/modem.h"
#include "comm/output.h"
#include "console/console_prompts.h"
#include "core/boot_dir.h"
#include "services/prompts.h"

namespace fg {

namespace {

constexpr int kPageLines = 20;         // a pause once the counter passes this
constexpr long kPagePauseMs = 120000;  // press_enter between pages and after T
constexpr long kNameTimeoutMs = 60000;
constexpr int kTypeNameMax = 40;    // chained T argument
constexpr int kTypeInputMax = 12;   // typed T file name
constexpr int kScreenColumns = 82;  // the T command's screen-line width

// Reads the file line by line into the response buffer. A line longer than
// the buffer arrives in pieces; the bare line end that follows a piece of
// exactly the buffer's size belongs to that piece and is not a line of its own.
class LineReader {
public:
    LineReader(DosFile& f, Host& h) : f_(f), buf_(h.buf.response.data()) {}
    char* text() { return buf_; }
    bool next() {
        for (;;) {
            if (!f_.gets(buf_, kResponseSize)) return false;
            size_t len = std::strlen(buf_);
            bool whole = len > 0 && buf_[len - 1] == '\n';
            bool tail_of_split = split_ && std::strcmp(buf_, "\n") == 0;
            split_ = !whole && len == kResponseSize - 1;
            if (!tail_of_split) return true;
        }
    }

private:
    DosFile& f_;
    char* buf_;
    bool split_ = false;
};

// The line without CR and LF, with "\r\n" appended.
std::string display_line(const char* text) {
    std::string out;
    for (const char* p = text; *p; ++p)
        if (*p != '\r' && *p != '\n') out += *p;
    out += "\r\n";
    return out;
}

// The pause between pages: press_enter's dialogue, but telling whether the
// caller answered. A pause that ends by timeout, a lost carrier or a stop
// request ends the display: otherwise a caller who has gone would hold the
// line for a pause of every 21 lines of a long file (days for a large mail
// file).
bool page_pause(Host& h) {
    if (!h.session.local) drain_input(h);
    put_both(h, "\t\tPress <ENTER> to Continue...");
    char answer[2] = {};
    int r = input_line(h, 1, answer, 0, kPagePauseMs);
    put_newlines(h, 1, 0);
    return r == kInputOk;
}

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

// The T command's file name, chained or asked for; false when the input
// ended by timeout or carrier loss.
bool type_file_name(Host& h, char* name) {
    char* line = h.buf.response.data();
    if (std::strlen(line) >= 3) {
        next_argument(line, name, 2, kTypeNameMax);
        return true;
    }
    if (h.session.expert) {
        put_newlines(h, 1, 0);
    } else {
        put_both(h, "\r\n\r\n");
        put_both(h, "       Enter the name of the file to be displayed. The output will be\r\n");
        put_both(h, "       paused every 21 lines. Attempting to view binary files (.EXE,\r\n");
        put_both(h, "       .COM, .ZIP, etc.) will produce VERY unpredictable results!\r\n\r\n");
    }
    put_both(h, "                Enter Filename : ");
    if (h.session.local) {
        console_input_line(h, kTypeInputMax, name);
        return true;
    }
    return input_line(h, kTypeInputMax, name, kEchoOn, kNameTimeoutMs) == kInputOk;
}

void type_lines(Host& h, DosFile& f) {
    LineReader in(f, h);
    int count = 0;
    put_newlines(h, 4, 0);
    while (in.next()) {
        std::string shown = display_line(in.text());
        put_both(h, shown.c_str());
        count += type_screen_lines(static_cast<int>(shown.size()));
        if (count > kPageLines) {
            if (ask_continue(h) == kStop) break;
            count = 0;
        }
    }
}

// The host's private files of the boot directory (configuration, log, other
// callers' mail) are shown only to the SysOp level; others get "not found".
bool caller_is_sysop(const Host& h) {
    int u = h.session.user;
    if (u < 0 || u >= h.cfg.account_count || u >= kMaxAccounts) return false;
    return h.cfg.accounts[static_cast<size_t>(u)].level >= h.cfg.sysop_level;
}

}  // namespace

int type_screen_lines(int len) { return len <= kScreenColumns ? 1 : len / kScreenColumns + 1; }

int show_text_file(Host& h, const char* name, int mode) {
    DosFile f = h.os.fs.open(boot_file(h.cfg, name), OpenMode::Read, true);
    if (!f.is_open()) return kNotShown;
    put_newlines(h, 1, 0);
    LineReader in(f, h);
    if (mode == kShowMail)
        show_mail(h, in);
    else
        show_plain(h, in);
    (void)f.close();
    h.buf.response[0] = 0;
    return kShown;
}

void type_file(Host& h) {
    char name[kTypeNameMax + 1] = {};
    bool got = type_file_name(h, name);
    // An illegal name ends the command after check_file_name's own message and
    // pause; a timeout or carrier loss ends it without a pause.
    if (!got || check_file_name(h, name) != 0) {
        h.buf.response[0] = 0;
        return;
    }
    DosFile f;
    if (!boot_file_private(h, name) || caller_is_sysop(h))
        f = h.os.fs.open(name, OpenMode::Read, true);
    if (f.is_open()) {
        type_lines(h, f);
        (void)f.close();
    } else {
        put_newlines(h, 2, 0);
        put_bothf(h, "\t\t%cERROR!! %s%s", 7, name, " not found!!\r\n");
    }
    h.buf.response[0] = 0;
    put_newlines(h, 2, 0);
    if (!h.session.expert) press_enter(h, kPagePauseMs);
}

}  // namespace fg

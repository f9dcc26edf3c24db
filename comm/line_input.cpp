// The caller line editors. Each pass of an editor takes at most one received
// byte and one console key (the key wins), acts on it, and sleeps in the
// host's one wait only when the pass brought nothing. The caller's screen is
// kept in step with single com_put calls (an echo byte is lost when the
// transmit ring is full); the console is written through standard output with
// the cursor placed from the start position of the line.
#include "comm/line_input.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "comm/output.h"
#include "comm/timer.h"
#include "comm/uart.h"

namespace fg {
namespace {

constexpr int kNothing = -1;  // no byte and no key this pass
constexpr int kEnter = 13;
constexpr int kBackspace = 8;
constexpr int kExtendedKey = 0;  // an extended key: 0, then its scan code
constexpr int kF1Scan = 59;
constexpr int kFirstPrintable = 0x20;
constexpr int kLastPrintable = 0x7E;
constexpr int kLastLocal = 0x7D;  // the keyboard-only editor ignores "~"
constexpr int kWrapReach = 20;    // a line break is looked for this far back
constexpr int kEditorLines = kLineBufCount;

// What one pass received: a character code, F1, or nothing.
struct Input {
    int ch = kNothing;
    bool f1 = false;
};

// One line being edited: the buffer, its last index, the cursor index and
// the console position where the line began.
struct Edit {
    Host& h;
    char* buf;
    int max;
    int col0;
    int row0;
    int mode;
    bool remote;
    int i = 0;
};

bool is_remote(const Host& h) { return !h.session.local && h.port != nullptr; }

void send(const Edit& e, uint8_t byte) {
    if (e.remote) (void)com_put(byte, *e.h.port);
}

void show(Host& h, const char* text) { h.os.console.out(text); }

void cursor_at(const Edit& e, int i) { e.h.os.console.screen().cursor_to(e.col0 + i, e.row0); }

Edit begin_edit(Host& h, char* buf, int max, int mode, bool remote) {
    const Screen& s = h.os.console.screen();
    return Edit{h, buf, max, s.cursor_column(), s.cursor_row(), mode, remote};
}

// Takes this pass's byte from the receive ring (remote sessions only) and the
// console key, which replaces the byte. Any extended key but F1 is code 0.
// Under carrier watch no byte is taken once the carrier is gone: the line's
// bytes arrive in bursts here, and the modem's own "NO CARRIER" report, which
// comes with the loss, must not be read as the caller's typing. The pass then
// counts as empty, and its carrier check ends the input.
Input take_input(Host& h, bool remote) {
    Input in;
    if (remote && !(h.cfg.carrier_watch && com_carrier(*h.port) == 0)) in.ch = com_get(*h.port);
    Console& con = h.os.console;
    if (!con.key_available()) return in;
    in.ch = con.read_key();
    if (in.ch == kExtendedKey) {
        const int scan = con.key_available() ? con.read_key() : kNothing;
        in.f1 = scan == kF1Scan;
    }
    return in;
}

enum class Idle { kGoOn, kTimeout, kLost };

// A pass that brought nothing: watch the carrier, (re)start the timeout,
// test it, and otherwise sleep until input or the deadline.
Idle idle_pass(Host& h, bool remote, bool& restart, long timeout) {
    if (h.cfg.carrier_watch && remote) {
        h.session.carrier = com_carrier(*h.port);
        if (h.session.carrier == 0) return Idle::kLost;
    }
    if (restart) {
        ms_timer(h, kTimerStart, timeout);
        restart = false;
    }
    // A stop asked of the host (SIGTERM) ends the input as its timeout would.
    if (ms_timer(h, kTimerTest, 0) != 0 || h.os.stop_requested()) return Idle::kTimeout;
    h.os.console.present();
    timer_pause(h);
    return Idle::kGoOn;
}

bool accepted(int ch, int last) { return ch >= kFirstPrintable && ch <= last; }

// Backspace: behind the last character it erases the one before the cursor;
// on a full line it clears the last position in place.
void edit_backspace(Edit& e) {
    if (e.max < 0) return;
    if (e.buf[e.i] == '\0') {
        if (e.i > 0) send(e, kBackspace);
        send(e, ' ');
        send(e, kBackspace);
        e.i = std::max(e.i - 1, 0);
        e.buf[e.i] = '\0';
        cursor_at(e, e.i);
        show(e.h, " ");
        cursor_at(e, e.i);
    } else if (e.i == e.max) {
        e.buf[e.i] = '\0';
        show(e.h, " ");
        cursor_at(e, e.i);
        send(e, kBackspace);
        send(e, ' ');
        send(e, kBackspace);
    }
}

// Number of words (runs of letters and digits) of buf[0..i) that a separator has ended.
int ended_words(const char* buf, int i) {
    int words = 0;
    for (int k = 1; k <= i; ++k) {
        bool word_before = std::isalnum(static_cast<unsigned char>(buf[k - 1])) != 0;
        bool word_here = k < i && std::isalnum(static_cast<unsigned char>(buf[k])) != 0;
        if (word_before && !word_here && k < i) ++words;
    }
    return words;
}

// True when ch typed at e.i is to be echoed as "*".
bool masked(const Edit& e, int ch) {
    if (e.mode == kEchoMask) return true;
    if (e.mode != kEchoNames1 && e.mode != kEchoNames2) return false;
    const int shown = e.mode == kEchoNames1 ? 1 : 2;
    return std::isalnum(ch) != 0 && ended_words(e.buf, e.i) >= shown;
}

// Echoes a printable character (itself, "*" or nothing by the mode) and
// stores it at the cursor. Returns true when it filled the last position
// (i is then max + 1 and the line holds max + 1 characters).
bool edit_type(Edit& e, int ch) {
    if (e.max < 0) return false;
    if (e.i == e.max && e.buf[e.i] != '\0') send(e, kBackspace);  // last position overwritten
    const char echo[2] = {static_cast<char>(masked(e, ch) ? '*' : ch), '\0'};
    if (e.mode == kEchoOn || e.mode == kEchoMask || e.mode == kEchoNames1 ||
        e.mode == kEchoNames2) {
        show(e.h, echo);
        send(e, static_cast<uint8_t>(echo[0]));
    }
    e.buf[e.i] = static_cast<char>(ch);
    ++e.i;
    e.buf[e.i] = '\0';  // within the buffer: i is at most max + 1
    if (e.i > e.max) return true;
    cursor_at(e, e.i);
    return false;
}

// Further characters overwrite the last position.
void edit_hold_last(Edit& e) {
    e.i = e.max;
    cursor_at(e, e.i);
}

// Terminates the text, keeping a character in the last position.
void edit_terminate(Edit& e) {
    if (e.max < 0) {
        e.buf[0] = '\0';
        return;
    }
    if (e.i == e.max) ++e.i;
    e.buf[e.i] = '\0';
}

// The F1 of a remote session: the bell on both sides and the SysOp chat.
void run_chat(Host& h) {
    put_both(h, "\a");
    if (h.hooks.chat) h.hooks.chat(h);
}

bool is_break_char(char c) {
    const auto u = static_cast<unsigned char>(c);
    return c != '\'' && (c == ' ' || (std::isprint(u) && !std::isalnum(u)));
}

// Sleeps until the console has a key; -1 when the host is asked to stop first.
int wait_key(Host& h) {
    Console& con = h.os.console;
    for (;;) {
        if (con.key_available()) return con.read_key();
        if (h.os.stop_requested()) return kNothing;
        con.present();
        h.os.wait(kNever);
    }
}

enum class LineEnd { kEnter, kWrap, kF1, kLost };

// Erases the n characters that a wrap moved to the next line.
void erase_moved(Edit& e, int n) {
    for (int k = 0; k < n; ++k) {
        send(e, kBackspace);
        send(e, ' ');
        send(e, kBackspace);
        --e.i;
        cursor_at(e, e.i);
        show(e.h, " ");
    }
}

// Reads one line of the wrapping editor. wrap_dst receives the word that does
// not fit; without one (the last editor line) the last position is overwritten.
LineEnd read_wrapped(Edit& e, char* wrap_dst, long timeout) {
    bool restart = true;
    for (;;) {
        const Input in = take_input(e.h, e.remote);
        if (in.f1) return LineEnd::kF1;
        if (in.ch == kNothing) {
            if (idle_pass(e.h, e.remote, restart, timeout) != Idle::kGoOn) return LineEnd::kLost;
            continue;
        }
        restart = true;
        if (in.ch == kEnter) return LineEnd::kEnter;
        if (in.ch == kBackspace) {
            edit_backspace(e);
            continue;
        }
        if (!accepted(in.ch, kLastPrintable) || !edit_type(e, in.ch)) continue;
        if (wrap_dst == nullptr) {
            edit_hold_last(e);
            continue;
        }
        wrap_dst[0] = '\0';  // nothing of an older line may follow the carried word
        erase_moved(e, word_wrap(e.buf, wrap_dst));
        return LineEnd::kWrap;
    }
}

// Starts a line of the wrapping editor, showing a word carried over into it.
Edit begin_wrapped(Host& h, char* buf, int max, bool remote) {
    Edit e = begin_edit(h, buf, max, kEchoOn, remote);
    if (buf[0] != '\0') {
        put_both(h, buf);
        e.i = static_cast<int>(std::strlen(buf));
    }
    return e;
}

}  // namespace

int input_line(Host& h, int maxlen, char* buf, int mode, long timeout) {
    const bool remote = is_remote(h);
    Edit e = begin_edit(h, buf, maxlen - 1, mode, remote);
    buf[0] = '\0';
    bool restart = true;
    bool expired = false;
    for (;;) {
        Input in = take_input(h, remote);
        if (in.f1 && !h.session.local) {
            run_chat(h);
            buf[0] = '\0';
            return kInputOk;
        }
        if (in.f1) h.cfg.chat_enabled = !h.cfg.chat_enabled;
        if (in.ch == kNothing) {
            const Idle idle = idle_pass(h, remote, restart, timeout);
            if (idle == Idle::kLost) {
                edit_terminate(e);  // the text typed so far, no line break
                return kInputLost;
            }
            if (idle == Idle::kTimeout) {
                expired = true;
                break;
            }
            continue;
        }
        restart = true;
        if (in.ch == kEnter) break;
        if (in.ch == kBackspace) {
            edit_backspace(e);
        } else if (accepted(in.ch, kLastPrintable) && edit_type(e, in.ch)) {
            edit_hold_last(e);
        }
    }
    edit_terminate(e);
    put_newlines(h, 1, 0);
    return expired ? kInputLost : kInputOk;
}

void local_input_line(Host& h, int maxlen, char* buf, int mode) {
    Edit e = begin_edit(h, buf, maxlen - 1, mode == kEchoOn ? kEchoOn : kEchoMask, false);
    buf[0] = '\0';
    for (;;) {
        const int key = wait_key(h);
        if (key == kNothing || key == kEnter) break;
        if (key == kExtendedKey) {
            if (h.os.console.key_available()) (void)h.os.console.read_key();
        } else if (key == kBackspace) {
            edit_backspace(e);
        } else if (accepted(key, kLastLocal) && edit_type(e, key)) {
            edit_hold_last(e);
        }
    }
    edit_terminate(e);
    h.os.console.present();
}

int input_wrapped_line(Host& h, int width, int mode, long timeout) {
    auto& lines = h.buf.lines;
    const bool chat = mode == kWrapChat;
    const bool remote = is_remote(h);
    const int max = std::clamp(width, 1, kLineBufSize - 1) - 1;
    int line = 0;
    if (chat) {
        lines[0][0] = '\0';
        lines[1][0] = '\0';
    }
    for (;;) {
        if (!chat) put_bothf(h, "%2d[", line + 1);
        char* other = lines[chat ? 1 - line : std::min(line + 1, kEditorLines - 1)].data();
        Edit e = begin_wrapped(h, lines[line].data(), max, remote);
        char* wrap_dst = (!chat && line == kEditorLines - 1) ? nullptr : other;
        const LineEnd end = read_wrapped(e, wrap_dst, timeout);
        if (end == LineEnd::kF1 || end == LineEnd::kLost) {
            edit_terminate(e);  // the line stays as typed, without a line break
            return end == LineEnd::kF1 ? 0 : kInputLost;
        }
        if (end == LineEnd::kEnter) edit_terminate(e);
        put_newlines(h, 1, 0);
        if (chat) {
            if (end == LineEnd::kWrap) {
                line = 1 - line;  // the carried word starts the next line
            } else {
                lines[line][0] = '\0';
            }
            continue;
        }
        if (lines[line][0] == '\0') return line - 1;
        if (++line == kEditorLines) return kEditorLines - 1;
    }
}

int word_wrap(char* src, char* dst) {
    const int len = static_cast<int>(std::strlen(src));
    int p = len - 1;
    for (;;) {
        if (p < 0) return 0;  // no break before the start of the line: cut hard
        if (is_break_char(src[p])) break;
        const bool apostrophe = src[p] == '\'';
        --p;
        if (!apostrophe && p < len - kWrapReach) return 0;
    }
    const int moved = len - 1 - p;
    std::memcpy(dst, src + p + 1, static_cast<size_t>(moved));
    dst[moved] = '\0';
    src[p + 1] = '\0';
    return moved;
}

}  // namespace fg

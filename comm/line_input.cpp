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
#include <optional>

#include "comm/call.h"
#include "comm/output.h"
#include "comm/timer.h"
#include "comm/uart.h"
#include "platform/keys.h"

namespace fg {
namespace {

constexpr int kNothing = -1;  // no byte and no key this pass
constexpr int kFirstPrintable = 0x20;
constexpr int kLastPrintable = 0x7E;
constexpr int kLastLocal = 0x7D;  // the keyboard-only editor ignores "~"
constexpr int kWrapReach = 20;    // a line break is looked for this far back
constexpr int kEditorLines = kEditLineCount;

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
    SerialPort* port;  // the caller's line (caller_line); null when the input is local
    int i = 0;
};

void send(const Edit& e, uint8_t byte) {
    if (e.port) (void)com_put(byte, *e.port);
}

// Shows echo of the caller's typing on the console (never in a headless
// host's journal).
void show(const Edit& e, const char* text) { e.h.os.console.mirror(text); }

void cursor_at(const Edit& e, int i) { e.h.os.console.screen().cursor_to(e.col0 + i, e.row0); }

Edit begin_edit(Host& h, char* buf, int max, int mode, SerialPort* port) {
    const Screen& s = h.os.console.screen();
    return Edit{h, buf, max, s.cursor_column(), s.cursor_row(), mode, port, 0};
}

// Takes this pass's byte from the receive ring (remote sessions only) and the
// console key, which replaces the byte. Any extended key but F1 is code 0.
// No byte is taken once the call is over: under carrier watch the modem's own
// "NO CARRIER" report, which comes with the loss, must not be read as the
// caller's typing. The pass then counts as empty and ends the input.
Input take_input(Host& h, SerialPort* port) {
    Input in;
    if (port && call_over(h) == CallOver::None) in.ch = com_get(*port);
    if (const std::optional<Key> key = h.os.console.take_key()) {
        in.ch = key->ch;
        in.f1 = key->f1();
    }
    return in;
}

// How the call's over state ends a line.
LineEnd line_end_of(CallOver why) {
    switch (why) {
        case CallOver::Carrier:
            return LineEnd::Carrier;
        case CallOver::Timeout:
            return LineEnd::Timeout;
        default:
            return LineEnd::Stop;
    }
}

// A pass that brought nothing: ends the input when the call is over or the
// time-out has passed (the editor's own deadline, started by the first idle
// pass after a character), else sleeps until input or the deadline. Enter
// means "go on".
LineEnd idle_pass(Host& h, std::optional<Deadline>& idle, long timeout) {
    if (const CallOver why = call_over(h); why != CallOver::None) return line_end_of(why);
    if (!idle) idle = deadline_in(h, timeout);
    if (passed(h, *idle)) return LineEnd::Timeout;
    h.os.console.present();
    h.os.wait(*idle);
    return LineEnd::Enter;
}

bool accepted(int ch, int last) { return ch >= kFirstPrintable && ch <= last; }

// Backspace (8) and DEL (127), which most terminals send for the Backspace key.
bool is_backspace(int ch) { return ch == kKeyBackspace || ch == kKeyDelete; }

// Backspace: behind the last character it erases the one before the cursor;
// on a full line it clears the last position in place.
void edit_backspace(Edit& e) {
    if (e.max < 0) return;
    if (e.buf[e.i] == '\0') {
        if (e.i > 0) send(e, kKeyBackspace);
        send(e, ' ');
        send(e, kKeyBackspace);
        e.i = std::max(e.i - 1, 0);
        e.buf[e.i] = '\0';
        cursor_at(e, e.i);
        show(e, " ");
        cursor_at(e, e.i);
    } else if (e.i == e.max) {
        e.buf[e.i] = '\0';
        show(e, " ");
        cursor_at(e, e.i);
        send(e, kKeyBackspace);
        send(e, ' ');
        send(e, kKeyBackspace);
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
    if (e.i == e.max && e.buf[e.i] != '\0') send(e, kKeyBackspace);  // last position overwritten
    const char echo[2] = {static_cast<char>(masked(e, ch) ? '*' : ch), '\0'};
    if (e.mode == kEchoOn || e.mode == kEchoMask || e.mode == kEchoNames1 ||
        e.mode == kEchoNames2) {
        show(e, echo);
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

// How a line of the wrapping editor ended.
enum class WrapEnd { kEnter, kWrap, kF1, kLost };

// Erases the n characters that a wrap moved to the next line.
void erase_moved(Edit& e, int n) {
    for (int k = 0; k < n; ++k) {
        send(e, kKeyBackspace);
        send(e, ' ');
        send(e, kKeyBackspace);
        --e.i;
        cursor_at(e, e.i);
        show(e, " ");
    }
}

// Reads one line of the wrapping editor. wrap_dst receives the word that does
// not fit; without one (the last editor line) the last position is overwritten.
WrapEnd read_wrapped(Edit& e, char* wrap_dst, long timeout, LineEnd& why) {
    std::optional<Deadline> idle;
    for (;;) {
        const Input in = take_input(e.h, e.port);
        if (in.f1) return WrapEnd::kF1;
        if (in.ch == kNothing) {
            why = idle_pass(e.h, idle, timeout);
            if (why != LineEnd::Enter) return WrapEnd::kLost;
            continue;
        }
        idle.reset();
        if (in.ch == kKeyEnter) return WrapEnd::kEnter;
        if (is_backspace(in.ch)) {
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
        return WrapEnd::kWrap;
    }
}

// Starts a line of the wrapping editor, showing a word carried over into it.
Edit begin_wrapped(Host& h, char* buf, int max, SerialPort* port) {
    Edit e = begin_edit(h, buf, max, kEchoOn, port);
    if (buf[0] != '\0') {
        show(e, buf);
        put_caller(h, buf);
        e.i = static_cast<int>(std::strlen(buf));
    }
    return e;
}

}  // namespace

LineInput input_line(Host& h, int maxlen, int mode, long timeout) {
    SerialPort* const port = caller_line(h);
    std::string buf(static_cast<size_t>(std::max(maxlen, 0)) + 2, '\0');
    Edit e = begin_edit(h, buf.data(), maxlen - 1, mode, port);
    LineEnd end = LineEnd::Enter;
    std::optional<Deadline> idle;
    for (;;) {
        Input in = take_input(h, port);
        if (in.f1 && !h.session.local) {
            run_chat(h);
            // A call that ended during the chat is not an answer to the prompt.
            if (const CallOver why = call_over(h); why != CallOver::None)
                return LineInput{"", line_end_of(why)};
            return LineInput{"", LineEnd::F1};
        }
        if (in.f1) h.console.chat_available = !h.console.chat_available;
        if (in.ch == kNothing) {
            end = idle_pass(h, idle, timeout);
            if (end == LineEnd::Carrier) {
                edit_terminate(e);  // the text typed so far, no line break
                return LineInput{buf.c_str(), end};
            }
            if (end != LineEnd::Enter) break;
            continue;
        }
        idle.reset();
        if (in.ch == kKeyEnter) break;
        if (is_backspace(in.ch)) {
            edit_backspace(e);
        } else if (accepted(in.ch, kLastPrintable) && edit_type(e, in.ch)) {
            edit_hold_last(e);
        }
    }
    edit_terminate(e);
    put_newlines(h, 1, 0);
    return LineInput{buf.c_str(), end};
}

LineInput local_input_line(Host& h, int maxlen, int mode) {
    std::string buf(static_cast<size_t>(std::max(maxlen, 0)) + 2, '\0');
    Edit e = begin_edit(h, buf.data(), maxlen - 1, mode == kEchoOn ? kEchoOn : kEchoMask, nullptr);
    LineEnd end = LineEnd::Enter;
    for (;;) {
        const std::optional<Key> key = platform_wait_key(h.os);
        if (!key) end = LineEnd::Stop;
        if (!key || key->is(kKeyEnter)) break;
        if (key->extended()) continue;  // its scan code came with it
        if (is_backspace(key->ch)) {
            edit_backspace(e);
        } else if (accepted(key->ch, kLastLocal) && edit_type(e, key->ch)) {
            edit_hold_last(e);
        }
    }
    edit_terminate(e);
    h.os.console.present();
    return LineInput{buf.c_str(), end};
}

LineInput session_input(Host& h, int maxlen, int mode, long timeout) {
    if (h.session.local) return local_input_line(h, maxlen, mode);
    return input_line(h, maxlen, mode, timeout);
}

WrapInput input_wrapped_line(Host& h, EditLines& lines, int width, int mode, long timeout) {
    const bool chat = mode == kWrapChat;
    SerialPort* const port = caller_line(h);
    const int max = std::clamp(width, 1, kEditLineSize - 1) - 1;
    int line = 0;
    if (chat) {
        lines[0][0] = '\0';
        lines[1][0] = '\0';
    }
    for (;;) {
        if (!chat) put_bothf(h, "%2d[", line + 1);
        char* other = lines[chat ? 1 - line : std::min(line + 1, kEditorLines - 1)].data();
        Edit e = begin_wrapped(h, lines[line].data(), max, port);
        char* wrap_dst = (!chat && line == kEditorLines - 1) ? nullptr : other;
        LineEnd why = LineEnd::Enter;
        const WrapEnd end = read_wrapped(e, wrap_dst, timeout, why);
        if (end == WrapEnd::kF1 || end == WrapEnd::kLost) {
            edit_terminate(e);  // the line stays as typed, without a line break
            if (end == WrapEnd::kF1) return WrapInput{0, LineEnd::F1};
            return WrapInput{-1, why};
        }
        if (end == WrapEnd::kEnter) edit_terminate(e);
        put_newlines(h, 1, 0);
        if (chat) {
            if (end == WrapEnd::kWrap) {
                line = 1 - line;  // the carried word starts the next line
            } else {
                lines[line][0] = '\0';
            }
            continue;
        }
        if (lines[line][0] == '\0') return WrapInput{line - 1, LineEnd::Enter};
        if (++line == kEditorLines) return WrapInput{kEditorLines - 1, LineEnd::Enter};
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

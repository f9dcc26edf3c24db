// The keyboard line prompt of a local session and the buffer helpers.
#include "console/console_prompts.h"

#include <cstring>

#include "console/local_shell.h"
#include "platform/keys.h"

namespace fg {
namespace {

// Reads one edited line from the keyboard and tidies text buffers. Every key passes through one
// loop: Alt+C runs the shell, Backspace and accepted characters change the buffer and the echoed
// row together, and Enter or the absence of a key ends the line.
constexpr int kFirstPrintable = 32;
constexpr int kLastAccepted = 125;  // the tilde and above cannot be typed

void put_at(Host& h, int col, int row, const char* text) {
    Screen& s = h.os.console.screen();
    s.cursor_to(col, row);
    h.os.console.mirror(text);
    s.cursor_to(col, row);
}

}  // namespace

void console_input_line(Host& h, int n, char* buf) {
    if (n < 1) return;
    Screen& s = h.os.console.screen();
    const int col0 = s.cursor_column();
    const int row0 = s.cursor_row();
    int i = 0;
    for (;;) {
        const std::optional<Key> key = platform_wait_key(h.os);
        if (!key || key->is(kKeyEnter)) break;
        if (key->extended()) {
            if (key->scan == Key::kScanAltC) local_shell(h);
            continue;
        }
        if (key->is(kKeyBackspace)) {
            // A NUL at i means the last place is still free, so the character before it goes. A
            // filled buf[i] occurs just at i == n - 1 and is erased in place.
            if (buf[i] == '\0') {
                if (i > 0) --i;
                buf[i] = '\0';
                put_at(h, col0 + i, row0, " ");
            } else if (i == n - 1) {
                buf[i] = '\0';
                put_at(h, col0 + i, row0, " ");
            }
            continue;
        }
        if (key->ch < kFirstPrintable || key->ch > kLastAccepted) continue;
        const char text[2] = {static_cast<char>(key->ch), '\0'};
        h.os.console.mirror(text);
        buf[i] = text[0];
        // At the last place i stays put, so further characters overwrite it: with n = 3, typing
        // abcd leaves abd.
        if (i < n - 1) ++i;
        s.cursor_to(col0 + i, row0);
    }
    buf[i + 1] = '\0';  // i < n, and buf holds n + 1 bytes
    h.os.console.present();
}

void clear_buffer(int count, char* buf) {
    if (count > 0) std::memset(buf, 0, static_cast<size_t>(count));
}

void strip_line_ends(int length, char* text) {
    for (int i = 0; i <= length; ++i)
        if (text[i] == '\r' || text[i] == '\n') text[i] = '\0';
}

}  // namespace fg

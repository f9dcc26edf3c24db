// The console's shared behaviour: the key queue, printing through the text
// console, and the headless console that prints to standard output.
#include "platform/console.h"

#include <cstdio>

namespace fg {

int Console::read_key() {
    if (keys_.empty()) return -1;
    int key = keys_.front();
    keys_.pop_front();
    return key;
}

std::optional<Key> Console::take_key() {
    if (keys_.empty()) return std::nullopt;
    Key k;
    k.ch = read_key();
    if (k.extended() && !keys_.empty()) k.scan = read_key();
    return k;
}

void Console::out(std::string_view text) {
    int bells = screen_.write(text);
    for (int i = 0; i < bells; ++i) beep();
    present();
}

bool Console::service(int64_t now_ms) {
    (void)now_ms;
    present();
    const bool key = poll_keys();
    report_.clear();
    return key;
}

// Standard output is flushed when the text is presented (before every wait),
// not per call: an editor's echo comes a character at a time.
void HeadlessConsole::out(std::string_view text) {
    screen_.write(text);
    std::fwrite(text.data(), 1, text.size(), stdout);
    if (!text.empty()) line_start_ = text.back() == '\n';
}

void HeadlessConsole::present() { std::fflush(stdout); }

// A journal line breaks into a half-written line of the host's output on a
// line of its own, and leaves at once.
void HeadlessConsole::journal(std::string_view line) {
    if (!line_start_) std::fputc('\n', stdout);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
    line_start_ = true;
}

void HeadlessConsole::echo(std::string_view text, bool to_stdout) {
    if (to_stdout)
        out(text);
    else
        screen_.write(text);
}

}  // namespace fg

// The console's shared behaviour: the key queue, printing through the text
// console, and the headless console that prints to standard output.
#include "platform/console.h"

#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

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

namespace {

// A journal line as it goes out: under systemd (JOURNAL_STREAM set) the
// journal stamps each line itself; anywhere else, the line starts with the
// local date and time, so that a plain file still tells who called when.
std::string stamped(std::string_view line, bool to_journald) {
    if (to_journald) return std::string(line);
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    char stamp[32] = "";
    if (localtime_r(&now, &tm)) std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S ", &tm);
    return stamp + std::string(line);
}

}  // namespace

// Standard output is flushed when the text is presented (before every wait),
// not per call: an editor's echo comes a character at a time.
void HeadlessConsole::out(std::string_view text) {
    mirror(text);
    std::fwrite(text.data(), 1, text.size(), stdout);
    if (!text.empty()) line_start_ = text.back() == '\n';
}

void HeadlessConsole::mirror(std::string_view text) {
    const int bells = screen_.write(text);
    if (bells > 0) attach_.bell(bells);
}

void HeadlessConsole::present() {
    std::fflush(stdout);
    attach_.present(screen_, now_ms_);
}

// A journal line breaks into a half-written line of the host's output on a
// line of its own, and leaves at once.
void HeadlessConsole::journal(std::string_view line) {
    if (!line_start_) std::fputc('\n', stdout);
    const std::string text = stamped(line, setup_.to_journald);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
    line_start_ = true;
}

void HeadlessConsole::open_attach() {
    if (setup_.attach_path.empty() || !attach_.path().empty()) return;
    std::string error;
    if (attach_.listen(setup_.attach_path, error))
        journal("console: attach with ferngate --attach " + attach_.path());
    else
        journal("console: no console socket: " + error);
}

bool HeadlessConsole::service(int64_t now_ms) {
    now_ms_ = now_ms;
    present();
    std::vector<std::string> events;
    const bool key = attach_.service(now_ms, report_, screen_, keys_, events);
    report_.clear();
    for (const std::string& e : events) journal(e);
    return key;
}

}  // namespace fg

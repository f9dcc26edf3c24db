// The test console's key schedule and output capture.
#include "tests/support/test_console.h"

#include <utility>

namespace fg {

void TestConsole::push_keys(std::string_view text) {
    for (char c : text) keys_.push_back(c == '\n' ? 13 : static_cast<uint8_t>(c));
}

// All keys share one time; the multimap keeps equal times in insertion order, so the text arrives
// as written.
void TestConsole::schedule_keys(int64_t at_ms, std::string_view text) {
    for (char c : text) schedule_key(at_ms, c == '\n' ? 13 : static_cast<uint8_t>(c));
}

void TestConsole::out(std::string_view text) {
    output_.append(text);
    Console::out(text);
}

void TestConsole::mirror(std::string_view text) {
    if (!headless_) {
        out(text);
        return;
    }
    // Headless text reaches the cells but not output_; each bell that write reports still counts
    // through beep().
    for (int bells = screen_.write(text); bells > 0; --bells) beep();
}

int64_t TestConsole::next_deadline() const {
    return scheduled_.empty() ? kNever : scheduled_.begin()->first;
}

bool TestConsole::service(int64_t now_ms) {
    bool arrived = false;
    // The bound includes now_ms to match next_deadline(): a key set for 500 is delivered at 500,
    // not left due.
    while (!scheduled_.empty() && scheduled_.begin()->first <= now_ms) {
        keys_.push_back(scheduled_.begin()->second);
        scheduled_.erase(scheduled_.begin());
        arrived = true;
    }
    return arrived;
}

// Leaves the capture empty, so the next call returns only later text.
std::string TestConsole::take_output() { return std::exchange(output_, std::string()); }

}  // namespace fg

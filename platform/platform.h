// Everything the host reaches of the operating system, as one record: the clock
// and its wait, the console, the DOS file services, the COM lines and the
// signal that asks the host to stop. Tests build one on a simulated clock, a
// test console and test lines.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/dosfs.h"
#include "platform/line.h"

namespace fg {

struct Platform {
    Clock& clock;
    Console& console;
    DosFs& fs;
    // Opens COM port n (1 to 4); null when it cannot be opened.
    std::function<std::unique_ptr<Line>(int n)> open_line;
    // Set when SIGTERM, SIGHUP or SIGINT (Ctrl-C on the console) asked the host to stop.
    std::function<bool()> stop_requested = [] { return false; };
    // Where the host's own journal lines go (stamped as the service's
    // journal wants them); empty: straight to the console's journal.
    std::function<void(std::string_view)> journal_sink = nullptr;

    // A line of the service's journal (see Console::journal).
    void journal(std::string_view line) {
        if (journal_sink)
            journal_sink(line);
        else
            console.journal(line);
    }

    // Waits until the deadline (monotonic ms) or new input, as Clock::wait.
    void wait(int64_t deadline_ms) { clock.wait(deadline_ms); }
    void wait(Deadline d) { clock.wait(d.at); }
    // Monotonic milliseconds: every time-out and delay is measured on it.
    int64_t now_ms() { return clock.now_ms(); }
};

// Sleeps until the console has a key and returns it; none when the host is
// asked to stop first.
inline std::optional<Key> platform_wait_key(Platform& os) {
    for (;;) {
        if (os.console.key_available()) return os.console.take_key();
        if (os.stop_requested()) return std::nullopt;
        os.console.present();
        os.wait(kNever);
    }
}

}  // namespace fg

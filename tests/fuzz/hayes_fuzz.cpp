// Fuzz target of the virtual modem's Hayes core: the input is what the host
// writes in command mode. Each finished line runs against the settings and
// gets its result text. A line never grows past its limit, the echo is never
// longer than what was written, and running a line is a function of the line
// and the settings alone.
#include <cstddef>
#include <cstdint>
#include <string>

#include "tests/fuzz/fuzz_host.h"
#include "vmodem/hayes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fg::HayesSettings s = fg::hayes_defaults();
    fg::HayesInput in;
    std::string echo;
    for (size_t i = 0; i < size; ++i) {
        const fg::HayesFeed fed = fg::hayes_feed(in, s, data[i], echo);
        FUZZ_CHECK(echo.size() <= i + 1);
        FUZZ_CHECK(in.line.size() < fg::kHayesMaxLine);
        if (fed == fg::HayesFeed::kNone) continue;
        fg::HayesCode code = fg::HayesCode::kError;
        if (fed == fg::HayesFeed::kLine) {
            fg::HayesSettings again = s;
            const fg::HayesReply r = fg::hayes_run(s, in.line);
            FUZZ_CHECK(fg::hayes_run(again, in.line) == r && again == s);
            FUZZ_CHECK(r.dial.size() <= in.line.size());
            if (r.ok)
                code = r.action == fg::HayesAction::kDial ? fg::HayesCode::kNoCarrier
                                                          : fg::HayesCode::kOk;
        }
        (void)fg::hayes_result(s, code, 2400);
        fg::hayes_line_start(in);
    }
    return 0;
}

// Fuzz target of the modem-line reader: the input is what the modem sends, as
// pairs of a gap (in 10 ms steps) and a byte. Responses are read until the
// line is quiet and each is given to the CONNECT speed parser (debug trace
// on when the first byte is odd). No response holds more than 127 characters.
#include <cstddef>
#include <cstdint>

#include "comm/modem.h"
#include "tests/fuzz/fuzz_host.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static fg::FuzzDrive drive;
    fg::FuzzHost t(drive.root, true);
    t.h.cfg.debug = size > 0 && (data[0] & 1) != 0;
    int64_t at = t.now();
    for (size_t i = 0; i + 1 < size; i += 2) {
        at += 10 * static_cast<int64_t>(data[i] % 64);
        t.line->feed_at(at, std::string(1, static_cast<char>(data[i + 1])));
    }
    for (int reads = 0; t.line->unread() > 0 || reads == 0; ++reads) {
        FUZZ_CHECK(reads <= static_cast<int>(size));
        const std::string response = fg::read_modem_line(t.h, 1000, fg::Scope::Modem).text;
        FUZZ_CHECK(response.size() <= 127);
        fg::set_connect_baud(t.h, response);
    }
    return 0;
}

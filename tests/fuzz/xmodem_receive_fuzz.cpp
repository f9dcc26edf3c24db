// Fuzz target of the XMODEM receiver: the input is what the line brings, byte
// by byte; a 0xFE byte followed by any byte stands for a silence (a get that
// times out), and the end of the input is silence for ever. Time is the
// engine's own timeouts, so the run never sleeps. The receiver must end with
// a known code, write whole blocks only, never more than came in, and answer
// with no more bytes than its retries allow.
#include <cstddef>
#include <cstdint>
#include <string>

#include "comm/xmodem.h"
#include "tests/fuzz/fuzz_host.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    size_t at = 0;
    size_t answered = 0;
    std::string written;
    fg::XferLink link;
    link.put = [&](uint8_t) {
        ++answered;
        return 0;
    };
    link.get = [&](int32_t, int* error) {
        if (error != nullptr) *error = 0;
        if (at >= size) return fg::kXferNoByte;
        const uint8_t b = data[at++];
        if (b == 0xFE && at < size) {
            ++at;
            return fg::kXferNoByte;
        }
        return static_cast<int>(b);
    };
    const fg::XferWrite write = [&](const uint8_t* p, int n) {
        written.append(reinterpret_cast<const char*>(p), static_cast<size_t>(n));
        return n;
    };
    const fg::XferResult r = fg::xmodem_receive(write, link);
    FUZZ_CHECK(static_cast<int>(r) >= 0 && static_cast<int>(r) < fg::kXferResultCount);
    FUZZ_CHECK(written.size() % 128 == 0);
    FUZZ_CHECK(written.size() <= size);
    FUZZ_CHECK(static_cast<int64_t>(link.bytes) == static_cast<int64_t>(written.size()));
    FUZZ_CHECK(answered <= 64 + 2 * size);
    return 0;
}

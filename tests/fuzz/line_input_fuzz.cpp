// Fuzz target of the line editors on the simulated clock. The first bytes
// choose the editor, the mode, the length, the session kind, carrier watch
// and how many of the last bytes are console keys; the other bytes come from
// the caller's line, a few milliseconds apart, interleaved with the keys.
// A line never holds more than its length, and only printable characters.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "comm/call.h"
#include "comm/line_input.h"
#include "tests/fuzz/fuzz_host.h"

namespace {

constexpr long kTimeoutMs = 1000;

bool printable(const char* s) {
    for (; *s; ++s)
        if (*s < 0x20 || *s > 0x7E) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static fg::FuzzDrive drive;
    if (size < 3) return 0;
    fg::FuzzHost t(drive.root, true);
    const int editor = data[0] & 3, mode = (data[0] >> 2) & 7, len = data[1] % 90;
    t.h.session.local = (data[0] & 0x20) != 0;
    if ((data[0] & 0x40) != 0) {
        t.h.cfg.carrier_watch = true;
        fg::call_begin(t.h);
        t.line->set_dcd_at(t.now() + 4 * static_cast<int64_t>(size), false);
    }
    const size_t keys = std::min<size_t>(data[2], size - 3), bytes = size - 3 - keys;
    for (size_t i = 0; i < bytes; ++i)
        t.line->feed_at(t.now() + 3 * static_cast<int64_t>(i),
                        std::string(1, static_cast<char>(data[3 + i])));
    for (size_t k = 0; k < keys; ++k)
        t.console.schedule_key(t.now() + 5 * static_cast<int64_t>(k) + 1, data[3 + bytes + k]);
    if (editor == 0) {
        const fg::LineInput in = fg::input_line(t.h, len, mode, kTimeoutMs);
        FUZZ_CHECK(in.text.size() <= static_cast<size_t>(len) && printable(in.text.c_str()));
    } else if (editor == 3) {
        t.os.stop_requested = [&t] {
            return !t.console.key_available() && t.console.next_deadline() == fg::kNever;
        };
        const fg::LineInput in = fg::local_input_line(t.h, len, mode);
        FUZZ_CHECK(in.text.size() <= static_cast<size_t>(len) && printable(in.text.c_str()));
    } else {
        fg::EditLines lines{};
        const fg::WrapInput w = fg::input_wrapped_line(
            t.h, lines, len, editor == 1 ? fg::kWrapEditor : fg::kWrapChat, kTimeoutMs);
        FUZZ_CHECK(w.last >= -1 && w.last < fg::kEditLineCount);
        const size_t width = static_cast<size_t>(std::clamp(len, 1, fg::kEditLineSize - 1));
        for (const fg::EditLine& l : lines) {
            FUZZ_CHECK(std::memchr(l.data(), '\0', l.size()) != nullptr);
            FUZZ_CHECK(std::strlen(l.data()) <= width && printable(l.data()));
        }
    }
    fg::call_finish(t.h);
    return 0;
}

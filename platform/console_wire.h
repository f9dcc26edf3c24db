// What goes over the console socket between a headless host and an attached
// console (ferngate --attach). Pure data, no I/O.
//
// Every message is a frame: one type byte, the payload's length (two bytes,
// high byte first) and the payload. From the host: the greeting, the screen's
// changed cells, the cursor, bells, and a refusal (a text, after which the
// host closes). From the console: keys, as the PC codes the host's keyboard
// gives (an extended key is 0 and its scan code).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/screen.h"

namespace fg {

enum class WireType : uint8_t {
    kHello = 'H',   // payload: the protocol version (one byte)
    kCells = 'U',   // payload: runs of cells, each start (2 bytes), count (2), count x (ch, attr)
    kCursor = 'C',  // payload: row, column (screen coordinates, from 1), visible (0 or 1)
    kBell = 'B',    // payload: how many bells (one byte)
    kRefuse = 'R',  // payload: why the host will not take this console (text)
    kKeys = 'K',    // payload: key codes, a byte each
};

constexpr uint8_t kWireVersion = 1;
// No frame is longer: a whole screen in one run is 4 + 4000 bytes.
constexpr size_t kWirePayloadMax = 8192;

struct WireCursor {
    int row = 1, col = 1;
    bool visible = true;
    bool operator==(const WireCursor&) const = default;
};

// The cursor of a screen in screen coordinates (its text window's offset added).
[[nodiscard]] WireCursor wire_cursor_of(const Screen& s);

// Appends one frame to out (payload cut at kWirePayloadMax).
void wire_frame(std::string& out, WireType type, std::string_view payload);
// Appends the frames that turn a console showing `shown` into `now`: the
// changed cells (all of them when shown is null) and, when it moved or
// changed, the cursor. Nothing when both are alike.
void wire_screen(std::string& out, const Screen* shown, const WireCursor* shown_cursor,
                 const Screen& now);

// Applies a cells payload to a screen; false (the screen untouched) when the
// payload is malformed or reaches past the screen.
[[nodiscard]] bool wire_apply_cells(std::string_view payload, Screen& screen);
// Reads a cursor payload; none when malformed or off the screen.
[[nodiscard]] std::optional<WireCursor> wire_read_cursor(std::string_view payload);

struct WireMessage {
    WireType type;
    std::string payload;
};

// Cuts a byte stream into frames. A frame of an unknown type or longer than
// kWirePayloadMax spoils the stream: the decoder says so for good.
class WireDecoder {
public:
    void feed(std::string_view bytes) { buf_.append(bytes); }
    // The next whole frame, or none when it has not all arrived (or the
    // stream is spoilt).
    [[nodiscard]] std::optional<WireMessage> next();
    [[nodiscard]] bool spoilt() const { return spoilt_; }

private:
    std::string buf_;
    size_t at_ = 0;
    bool spoilt_ = false;
};

}  // namespace fg

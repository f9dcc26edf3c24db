// The console socket's frames: the screen as runs of changed cells, the
// cursor, and the stream decoder.
#include "platform/console_wire.h"

namespace fg {

namespace {

constexpr size_t kHeader = 3;     // type, length high, length low
constexpr size_t kRunHeader = 4;  // start, count
constexpr int kCells = kScreenCols * kScreenRows;
// Unchanged cells between two changes that are sent anyway rather than
// starting a new run: a run's header costs as much as two cells.
constexpr int kGapJoined = 2;

// Only the low 16 bits are kept, high byte first: 2000 goes out as 0x07 0xD0.
void put16(std::string& out, int v) {
    out.push_back(static_cast<char>((v >> 8) & 0xFF));
    out.push_back(static_cast<char>(v & 0xFF));
}

// The casts to uint8_t keep bytes from 0x80 up from turning negative where char is signed. The
// caller must have checked that at + 1 lies inside s.
int get16(std::string_view s, size_t at) {
    return (static_cast<uint8_t>(s[at]) << 8) | static_cast<uint8_t>(s[at + 1]);
}

bool known(uint8_t type) {
    switch (static_cast<WireType>(type)) {
        case WireType::kHello:
        case WireType::kCells:
        case WireType::kCursor:
        case WireType::kBell:
        case WireType::kRefuse:
        case WireType::kKeys:
            return true;
    }
    return false;
}

// The end is exclusive, so a run takes 4 + 2 * (end - start) bytes.
void put_run(std::string& out, const Screen& now, int start, int end) {
    put16(out, start);
    put16(out, end - start);
    for (int i = start; i < end; ++i) {
        out.push_back(static_cast<char>(now.cells()[i].ch));
        out.push_back(static_cast<char>(now.cells()[i].attr));
    }
}

}  // namespace

// The window's offset and the cursor's place in it both count from 1, hence the - 1: top 5 with
// cur_y 1 is row 5.
WireCursor wire_cursor_of(const Screen& s) {
    const TextInfo ti = s.text_info();
    return WireCursor{ti.top + ti.cur_y - 1, ti.left + ti.cur_x - 1, s.cursor_visible};
}

void wire_frame(std::string& out, WireType type, std::string_view payload) {
    if (payload.size() > kWirePayloadMax) payload = payload.substr(0, kWirePayloadMax);
    out.push_back(static_cast<char>(type));
    put16(out, static_cast<int>(payload.size()));
    out.append(payload);
}

void wire_screen(std::string& out, const Screen* shown, const WireCursor* shown_cursor,
                 const Screen& now) {
    // Separate runs have at least three unsent cells between them, which saves 6 bytes against 4
    // for the extra header. The runs together thus never outgrow one full-screen run, and
    // wire_frame's cut never splits one.
    std::string runs;
    int start = -1, last = -1;  // the open run, and its last changed cell
    for (int i = 0; i < kCells; ++i) {
        if (shown && shown->cells()[i] == now.cells()[i]) continue;
        // With changes at cells 10 and 13 the gap is 2, and cells 10 to 13 go out as one run of 12
        // bytes, the same as two runs. A change at 14 instead makes the gap 3 and closes the run
        // after cell 10.
        if (start >= 0 && i - last - 1 > kGapJoined) {
            put_run(runs, now, start, last + 1);
            start = -1;
        }
        if (start < 0) start = i;
        last = i;
    }
    if (start >= 0) put_run(runs, now, start, last + 1);
    if (!runs.empty()) wire_frame(out, WireType::kCells, runs);
    const WireCursor c = wire_cursor_of(now);
    if (shown_cursor && *shown_cursor == c) return;
    const char payload[3] = {static_cast<char>(c.row), static_cast<char>(c.col),
                             static_cast<char>(c.visible ? 1 : 0)};
    wire_frame(out, WireType::kCursor, std::string_view(payload, 3));
}

bool wire_apply_cells(std::string_view payload, Screen& screen) {
    // Checked whole before a cell changes.
    for (size_t at = 0; at < payload.size();) {
        if (payload.size() - at < kRunHeader) return false;
        const int start = get16(payload, at), count = get16(payload, at + 2);
        at += kRunHeader;
        // A run may end exactly at the last cell: start 1999 with count 1 passes, with count 2 it
        // fails.
        if (count == 0 || start + count > kCells) return false;
        if (payload.size() - at < static_cast<size_t>(count) * 2) return false;
        at += static_cast<size_t>(count) * 2;
    }
    // This pass reads without bounds checks, relying on the loop above having walked the same
    // runs.
    for (size_t at = 0; at < payload.size();) {
        const int start = get16(payload, at), count = get16(payload, at + 2);
        at += kRunHeader;
        for (int i = 0; i < count; ++i, at += 2)
            screen.cells()[start + i] =
                Cell{static_cast<uint8_t>(payload[at]), static_cast<uint8_t>(payload[at + 1])};
    }
    return true;
}

std::optional<WireCursor> wire_read_cursor(std::string_view payload) {
    if (payload.size() != 3) return std::nullopt;
    const int row = static_cast<uint8_t>(payload[0]), col = static_cast<uint8_t>(payload[1]);
    const int visible = static_cast<uint8_t>(payload[2]);
    if (row < 1 || row > kScreenRows || col < 1 || col > kScreenCols || visible > 1)
        return std::nullopt;
    return WireCursor{row, col, visible == 1};
}

std::optional<WireMessage> WireDecoder::next() {
    if (spoilt_) return std::nullopt;
    if (buf_.size() - at_ < kHeader) return std::nullopt;
    const auto type = static_cast<uint8_t>(buf_[at_]);
    const size_t len = static_cast<size_t>(get16(buf_, at_ + 1));
    // Judged from the header alone, so a bad frame is refused before its payload is waited for.
    if (!known(type) || len > kWirePayloadMax) {
        spoilt_ = true;
        buf_.clear();
        at_ = 0;
        return std::nullopt;
    }
    // Nothing is consumed here; the same header is read again once more bytes have been fed.
    if (buf_.size() - at_ < kHeader + len) return std::nullopt;
    // substr copies the payload, so the erase below does not touch the message returned.
    WireMessage m{static_cast<WireType>(type), buf_.substr(at_ + kHeader, len)};
    at_ += kHeader + len;
    // What was taken is dropped now and then, not at every frame.
    if (at_ == buf_.size() || at_ > kWirePayloadMax) {
        buf_.erase(0, at_);
        at_ = 0;
    }
    return m;
}

}  // namespace fg

// The engine's callbacks on the host's port, and the status window.
#include "core/xfer_host.h"

#include <algorithm>
#include <cstdio>

#include "comm/call.h"
#include "comm/modem.h"
#include "comm/uart.h"
#include "console/window.h"
#include "platform/disk_space.h"

namespace fg {

namespace {

constexpr int kWinRow = 5, kWinCol = 10, kWinHeight = 10, kWinWidth = 60;
constexpr int kLabelCol = 12;
constexpr int kBlocksRow = 7, kBytesRow = 8, kStatusRow = 10, kUserRow = 12;
// Inside the window (its frame is row and column 1): where the values go.
constexpr int kValueCol = 18;
constexpr int kBlocksLine = 3, kBytesLine = 4, kStatusLine = 6;
constexpr int kStatusWidth = 31;

// Hands a whole block to the port: in one write when the transmit ring is
// empty (as it is once the last block has been answered), else through the
// ring; 1 when the call ended first.
int put_block(Host& h, const uint8_t* bytes, size_t n) {
    SerialPort* const line = host_line(h);
    if (line == nullptr) return 0;
    SerialPort& p = *line;
    for (size_t i = com_put_block(p, bytes, n); i < n; i += com_put_block(p, bytes + i, n - i)) {
        if (scope_over(h, Scope::Call) != CallOver::None) return 1;
        h.os.wait(h.os.now_ms() + 1000);
    }
    return 0;
}

// The status window's own text: into the window, but never to standard
// output (headless, where the window is not seen, a count written for every
// block would only fill the service's journal).
void show_text(Host& h, std::string_view text) { h.os.console.mirror(text); }

void show_count(Host& h, int line, int32_t value) {
    if (value < 0) return;
    goto_row_col(video(h), line, kValueCol);
    show_text(h, std::to_string(value));
}

}  // namespace

XferLink xfer_host_link(Host& h) {
    XferLink link;
    link.put = [&h](uint8_t b) { return put_byte_wait(h, b) == CallOver::None ? 0 : 1; };
    link.put_block = [&h](const uint8_t* bytes, size_t n) { return put_block(h, bytes, n); };
    link.drain = [&h] {
        if (SerialPort* p = host_line(h)) com_tx_drain(h, *p);
    };
    // The driver records no line errors: no byte is ever reported damaged.
    link.get = [&h](int32_t ms, int* error) {
        if (error != nullptr) *error = 0;
        const int ch = get_byte_timeout(h, ms, Scope::Call).byte;  // an ended call: no byte
        return ch == kNoByte ? kXferNoByte : ch;
    };
    // A block's data straight from the receive ring: each byte within ms of
    // the one before, as that many gets would take them.
    link.get_block = [&h](uint8_t* buf, size_t n, int32_t ms, int* error) {
        if (error != nullptr) *error = 0;
        size_t got = 0;
        while (got < n) {
            // What has arrived in one move; a wait only for the byte that has not.
            SerialPort* const p = host_line(h);
            if (p != nullptr) {
                got += static_cast<size_t>(com_get_block(*p, buf + got, static_cast<int>(n - got)));
                if (got == n) break;
            }
            const int ch = get_byte_timeout(h, ms, Scope::Call).byte;
            if (ch == kNoByte || ch == kComEmpty) break;
            buf[got++] = static_cast<uint8_t>(ch);
        }
        return got;
    };
    link.now = [&h] { return h.os.now_ms(); };
    link.status = [&h](int32_t blocks, int32_t bytes, std::string_view text) {
        xfer_show_status(h, blocks, bytes, text);
    };
    link.abort_check = [] { return 0; };
    return link;
}

XferRoom xfer_host_room(Host& h, const DosFile& file) { return xfer_host_room_at(h, file.fd()); }

XferRoom xfer_host_room_at(Host& h, int fd) {
    return [&h, fd](size_t n) {
        return reserve_allows(disk_space(fd), h.limits.reserve, static_cast<int64_t>(n));
    };
}

std::optional<int64_t> xfer_host_room_bytes(Host& h, int fd) {
    const std::optional<DiskSpace> space = disk_space(fd);
    if (!space) return std::nullopt;
    return room_above(*space, reserve_bytes(h.limits.reserve, space->total));
}

XferBinaryLine::XferBinaryLine(Host& h) : h_(h) {
    if (SerialPort* p = host_line(h_); p && p->line) p->line->set_binary(true);
}

XferBinaryLine::~XferBinaryLine() {
    if (SerialPort* p = host_line(h_); p && p->line) p->line->set_binary(false);
}

void xfer_show_status(Host& h, int32_t blocks, int32_t bytes, std::string_view text) {
    show_count(h, kBlocksLine, blocks);
    show_count(h, kBytesLine, bytes);
    goto_row_col(video(h), kStatusLine, kValueCol);
    show_text(h, std::string(kStatusWidth, ' '));
    goto_row_col(video(h), kStatusLine, kValueCol);
    show_text(h, text);
    h.os.console.present();
}

void xfer_window_open(Host& h, std::string_view title, std::string_view blocks_label,
                      std::string_view bytes_label) {
    const Video v = video(h);
    win_open(v, kWinRow, kWinCol, kWinHeight, kWinWidth, v.win.text_attr, v.win.frame_attr,
             kStyleDouble);
    put_at(v, kBlocksRow, kLabelCol, v.win.text_attr, blocks_label);
    put_at(v, kBytesRow, kLabelCol, v.win.text_attr, bytes_label);
    put_at(v, kStatusRow, kLabelCol, v.win.text_attr, "     Status  : ");
    if (!title.empty()) win_title(v, 2, title, v.win.title_attr, 0);
    h.os.console.present();
}

void xfer_window_user(Host& h, std::string_view first, std::string_view last) {
    std::string text = "        User : ";
    text.append(first).append(" ").append(last);
    put_at(video(h), kUserRow, kLabelCol, h.win.text_attr, text);
    h.os.console.present();
}

void xfer_window_close(Host& h) {
    win_close(video(h));
    h.os.console.present();
}

}  // namespace fg

// The host's side of an XMODEM transfer on the open port: the engine's
// callbacks (put_byte_wait, xfer_get_byte, xfer_show_status, xfer_no_abort)
// and the transfer status window that the download and upload commands and
// the call events draw.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "comm/xmodem.h"
#include "host/host.h"

namespace fg {

// The built-in protocols by their numbers: the protocol menu's choices and
// the protocol of a call event's transfer.
constexpr int kProtocolXmodem = 1;  // 128-byte blocks, checksum or CRC
constexpr int kProtocol1k = 2;      // 1024-byte blocks

// A link on the host's port: whole blocks are queued and handed to the line
// at once, bytes are read from the receive ring, the status goes into the
// open status window, and the host never cancels from its side. A call that
// is over ends the transfer as a line that cannot be used.
[[nodiscard]] XferLink xfer_host_link(Host& h);

// The room check of a receive into file: a write is refused when the file
// system under it would keep less free space than the host's reserve
// (RunLimits), so that the log and the mail always have room.
[[nodiscard]] XferRoom xfer_host_room(Host& h, const DosFile& file);
// The same check for the file system under the open descriptor fd (a
// directory that a program receives a file into).
[[nodiscard]] XferRoom xfer_host_room_at(Host& h, int fd);
// The bytes that may still be written there before the reserve is reached
// (0 when it is reached already); nothing when the system cannot tell.
[[nodiscard]] std::optional<int64_t> xfer_host_room_bytes(Host& h, int fd);

// While it lives, the call carries the transfer's bytes unchanged: a line
// that translates characters for its caller (CP437 to UTF-8 on SSH and
// browser calls) stops doing so.
class XferBinaryLine {
public:
    explicit XferBinaryLine(Host& h);
    ~XferBinaryLine();
    XferBinaryLine(const XferBinaryLine&) = delete;
    XferBinaryLine& operator=(const XferBinaryLine&) = delete;

private:
    Host& h_;
};
// Draws the counts and the status text beside the labels of the status
// window (a count of -1 leaves the shown value).
void xfer_show_status(Host& h, int32_t blocks, int32_t bytes, std::string_view text);
// Opens the status window (row 5, column 10, 10 x 60, double frame) with the
// title centred on its top edge and the three labels; the window is the
// console's text window until xfer_window_close.
void xfer_window_open(Host& h, std::string_view title, std::string_view blocks_label,
                      std::string_view bytes_label);
// Writes "        User : FIRST LAST" under the status line of the open window.
void xfer_window_user(Host& h, std::string_view first, std::string_view last);
void xfer_window_close(Host& h);

}  // namespace fg

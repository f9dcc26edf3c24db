// The XMODEM engine's shared pieces (result texts, reporting, cancelling,
// CRC-16 and checksum) and the sender. See comm/xmodem.h for the link.
#include "comm/xmodem.h"

#include <algorithm>
#include <vector>

namespace fg {

namespace {

constexpr int32_t kPurgeWaitMs = 1000;    // discarding input ends after this long without a byte
constexpr int kPurgeLimit = 8192;         // ... or after this many bytes: a flood is not waited out
constexpr int32_t kStartWaitMs = 60000;   // silence before the receiver's start signal
constexpr int kStartTries = 10;           // bytes other than a start signal before giving up
constexpr int32_t kAnswerWaitMs = 10000;  // for the answer to a block
constexpr int kStrayLimit = 4096;         // unrelated bytes in one answer wait count as a silence
constexpr int kBlockRetries = 10;         // a block goes out at most 11 times
constexpr int32_t kFinalWaitMs = 60000;   // for the answer to EOT
constexpr int kEotSends = 11;             // EOTs sent before the end is given up
constexpr int kCancelBytes = 8;           // CAN and BS each, in the cancel sequence
constexpr int kCansToCancel = 2;
// The sender's discard of old input before an early start ends by then, whatever comes.
constexpr int64_t kStartDiscardMs = 3000;

constexpr std::array<std::string_view, kXferResultCount> kResultTexts = {
    "Transmission Successful",
    "NULL Transmit function pointer",
    "NULL Receive function pointer",
    "Receiver cancelled the transfer",
    "Sender cancelled the transfer",
    "User cancelled the transfer",
    "Error reading the file",
    "Error writing the file",
    "Timed out waiting for data pack ACK",
    "Timed out waiting for initial NAK",
    "Timed out waiting for SOH",
    "Timed out waiting for data",
    "Timed out waiting for final ACK",
    "Invalid char waiting for SOH",
    "Block mismatch in packet header",
    "CRC is incorrect",
    "Checksum is incorrect",
    "Block out of sequence",
    "Received character error",
    "Modem is not online",
    "Block NAK Received",
    "Timed out waiting for data - line 432",
    "Timed out waiting for data - line 444",
    "Timed out waiting for data - line 469",
    "Timed out waiting for data - line 487",
    "Too many bad or repeated blocks",
};

// The CRC-16 tables of slicing by eight: kCrcTables[0][b] is the CRC of byte
// b shifted through an all-zero register (the byte-at-a-time form of
// crc16_update), kCrcTables[k][b] the same followed by k zero bytes, so that
// eight bytes fold into the register with eight independent look-ups.
constexpr int kCrcSlices = 8;
using CrcTables = std::array<std::array<uint16_t, 256>, kCrcSlices>;
constexpr CrcTables make_crc_tables() {
    CrcTables t{};
    for (int b = 0; b < 256; ++b) {
        uint16_t crc = static_cast<uint16_t>(b << 8);
        for (int i = 0; i < 8; ++i)
            crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
        t[0][static_cast<size_t>(b)] = crc;
    }
    for (size_t k = 1; k < kCrcSlices; ++k) {
        for (size_t b = 0; b < 256; ++b) {
            const uint16_t prev = t[k - 1][b];
            t[k][b] = static_cast<uint16_t>((prev << 8) ^ t[0][prev >> 8]);
        }
    }
    return t;
}
constexpr CrcTables kCrcTables = make_crc_tables();

// Fills buf with up to n bytes, reading until the end of the file; -1 on an error.
int read_full(const XferRead& read, uint8_t* buf, int n) {
    int got = 0;
    while (got < n) {
        int r = read(buf + got, n - got);
        if (r < 0) return -1;
        if (r == 0) break;
        got += r;
    }
    return got;
}

// Lays the block out as it goes on the line; returns its length.
size_t frame_block(const XferBlock& b, uint8_t* out) {
    out[0] = b.header;
    out[1] = b.number;
    out[2] = b.complement;
    std::copy_n(b.data.begin(), b.length, out + 3);
    size_t n = 3 + b.length;
    if (b.crc_mode) {
        out[n++] = static_cast<uint8_t>(b.crc >> 8);
        out[n++] = static_cast<uint8_t>(b.crc & 0xFF);
    } else {
        out[n++] = b.checksum;
    }
    return n;
}

// Hands bytes to the line, as one block when the link can take one.
int put_bytes(XferLink& link, const uint8_t* bytes, size_t n) {
    if (link.put_block) return link.put_block(bytes, n);
    for (size_t i = 0; i < n; ++i) {
        if (int r = link.put(bytes[i]); r != 0) return r;
    }
    return 0;
}

// Sends the block in hand until it is acknowledged; Success or the code that ends the transfer.
XferResult send_block(XferLink& link) {
    std::array<uint8_t, kXferMaxFrame> frame;
    const size_t frame_len = frame_block(link.block, frame.data());
    for (int tries = 0;;) {
        if (tries > kBlockRetries) {
            xfer_cancel(link.put);
            return xfer_report(XferResult::AckTimeout, link);
        }
        if (link.abort_check() != 0) {
            xfer_cancel(link.put);
            return xfer_report(XferResult::UserCancelled, link);
        }
        if (put_bytes(link, frame.data(), frame_len) != 0)
            return xfer_report(XferResult::Offline, link);
        int cans = 0;
        for (int strays = 0;; ++strays) {
            int error = 0;
            int ch = link.get(kAnswerWaitMs, &error);
            if (ch == kXferNoByte || strays >= kStrayLimit) {
                ++tries;
                (void)xfer_report(XferResult::AckTimeout, link);
                break;
            }
            if (error != 0) {
                (void)xfer_report(XferResult::CharError, link);
            } else if (ch == kXferAck) {
                ++link.blocks;
                link.bytes += link.block.length;
                link.status(link.blocks, link.bytes, "");
                return XferResult::Success;
            } else if (ch == kXferNak) {
                (void)xfer_report(XferResult::BlockNak, link);
                ++tries;
                break;
            } else if (ch == kXferCan && ++cans >= kCansToCancel) {
                xfer_cancel(link.put);
                return xfer_report(XferResult::ReceiverCancelled, link);
            }
        }
    }
}

// The sender's discard of old input before the start, for a link with
// early_start: until 1000 ms pass without a byte, and for no longer than
// 3000 ms when the link tells the time. A NAK or "C" that comes meanwhile is
// the receiver's start signal: a receiver started at once sends it now and
// asks again only seconds later. The last one is returned (the mode the
// receiver asks for now), or kXferNoByte when none came.
int discard_before_start(XferLink& link) {
    const int64_t end = link.now ? link.now() + kStartDiscardMs : 0;
    int start = kXferNoByte;
    for (int n = 0; n < kPurgeLimit; ++n) {
        int32_t wait = kPurgeWaitMs;
        if (link.now) {
            const int64_t left = end - link.now();
            if (left <= 0) break;
            wait = static_cast<int32_t>(std::min<int64_t>(wait, left));
        }
        int error = 0;
        const int ch = link.get(wait, &error);
        if (ch == kXferNoByte) break;
        if (error == 0 && (ch == kXferNak || ch == kXferCrcStart)) start = ch;
    }
    return start;
}

// Waits for the receiver's NAK or "C" and sets the mode from it.
XferResult await_start(XferLink& link) {
    int cans = 0;
    for (int tries = 0; tries < kStartTries;) {
        int error = 0;
        int ch = link.get(kStartWaitMs, &error);
        if (ch != kXferNoByte && error != 0) {
            xfer_cancel(link.put);
            return xfer_report(XferResult::CharError, link);
        }
        if (ch == kXferNoByte) {
            xfer_cancel(link.put);
            return xfer_report(XferResult::StartTimeout, link);
        }
        if (ch == kXferNak || ch == kXferCrcStart) {
            link.block.crc_mode = ch == kXferCrcStart;
            return XferResult::Success;
        }
        if (ch == kXferCan) {
            if (++cans >= kCansToCancel) {
                xfer_cancel(link.put);
                return xfer_report(XferResult::ReceiverCancelled, link);
            }
            continue;
        }
        cans = 0;
        ++tries;
    }
    return xfer_report(XferResult::StartTimeout, link);
}

// Sends EOT until the receiver acknowledges it.
XferResult send_end(XferLink& link) {
    for (int sent = 0; sent < kEotSends; ++sent) {
        if (link.put(kXferEot) != 0) return xfer_report(XferResult::Offline, link);
        int error = 0;
        int ch = link.get(kFinalWaitMs, &error);
        if (ch == kXferNoByte) break;
        if (ch == kXferAck && error == 0) return xfer_report(XferResult::Success, link);
    }
    return xfer_report(XferResult::FinalAckTimeout, link);
}

}  // namespace

std::string_view xfer_result_text(XferResult code) {
    auto i = static_cast<size_t>(code);
    return i < kResultTexts.size() ? kResultTexts[i] : std::string_view{};
}

XferResult xfer_report(XferResult code, XferLink& link) {
    if (link.status) link.status(-1, -1, xfer_result_text(code));
    return code;
}

void xfer_cancel(const XferPut& put) {
    if (!put) return;
    for (int i = 0; i < kCancelBytes; ++i) (void)put(kXferCan);
    for (int i = 0; i < kCancelBytes; ++i) (void)put(kXferBs);
}

uint16_t crc16_update(uint16_t crc, uint8_t byte) {
    uint16_t work = static_cast<uint16_t>(byte << 8);
    for (int i = 0; i < 8; ++i) {
        if ((work ^ crc) & 0x8000) {
            crc = static_cast<uint16_t>((crc << 1) ^ 0x1021);
        } else {
            crc = static_cast<uint16_t>(crc << 1);
        }
        work = static_cast<uint16_t>(work << 1);
    }
    return crc;
}

uint16_t crc16_block(uint16_t crc, const uint8_t* data, size_t n) {
    const auto& t = kCrcTables;
    size_t i = 0;
    // The register's two bytes meet the first two data bytes; every byte of
    // the eight then reaches the new register through its own table.
    for (; i + kCrcSlices <= n; i += kCrcSlices) {
        const uint8_t* d = data + i;
        crc =
            static_cast<uint16_t>(t[7][d[0] ^ (crc >> 8)] ^ t[6][d[1] ^ (crc & 0xFF)] ^ t[5][d[2]] ^
                                  t[4][d[3]] ^ t[3][d[4]] ^ t[2][d[5]] ^ t[1][d[6]] ^ t[0][d[7]]);
    }
    for (; i < n; ++i)
        crc = static_cast<uint16_t>((crc << 8) ^ t[0][((crc >> 8) ^ data[i]) & 0xFF]);
    return crc;
}

uint8_t xfer_checksum(const uint8_t* data, size_t n) {
    unsigned sum = 0;
    for (size_t i = 0; i < n; ++i) sum += data[i];
    return static_cast<uint8_t>(sum);
}

XferResult xfer_begin(XferLink& link) {
    if (!link.status) link.status = [](int32_t, int32_t, std::string_view) {};
    if (!link.abort_check) link.abort_check = [] { return 0; };
    if (!link.put) return xfer_report(XferResult::NoPut, link);
    if (!link.get) return xfer_report(XferResult::NoGet, link);
    link.blocks = 0;
    link.bytes = 0;
    link.status(0, 0, "");
    return XferResult::Success;
}

void xfer_purge(XferLink& link) {
    for (int n = 0; n < kPurgeLimit && link.get(kPurgeWaitMs, nullptr) != kXferNoByte; ++n) {
    }
}

XferResult xmodem_send(int block_size, const XferRead& read, XferLink& link) {
    if (XferResult r = xfer_begin(link); r != XferResult::Success) return r;
    int start = kXferNoByte;
    if (link.early_start) {
        start = discard_before_start(link);
    } else {
        xfer_purge(link);
    }
    if (start != kXferNoByte) {
        link.block.crc_mode = start == kXferCrcStart;
    } else if (XferResult r = await_start(link); r != XferResult::Success) {
        return r;
    }
    XferBlock& b = link.block;
    b.header = block_size == kXferLongBlock ? kXferStx : kXferSoh;
    b.length = block_size == kXferLongBlock ? kXferLongBlock : kXferShortBlock;
    b.number = 1;
    for (bool last = false; !last; b.number = static_cast<uint8_t>(b.number + 1)) {
        int got = read_full(read, b.data.data(), b.length);
        if (got < 0) {
            xfer_cancel(link.put);
            return xfer_report(XferResult::ReadError, link);
        }
        if (got < b.length) {
            std::fill(b.data.begin() + got, b.data.begin() + b.length, kXferPad);
            last = true;
        }
        b.complement = static_cast<uint8_t>(255 - b.number);
        // A block carries one of the two: the CRC in CRC mode, else the checksum.
        if (b.crc_mode) {
            b.crc = crc16_block(0, b.data.data(), b.length);
        } else {
            b.checksum = xfer_checksum(b.data.data(), b.length);
        }
        if (XferResult r = send_block(link); r != XferResult::Success) return r;
    }
    if (link.drain) link.drain();
    return send_end(link);
}

XferResult xmodem_send(int block_size, DosFile& file, XferLink& link) {
    std::vector<uint8_t> chunk(kFileChunk);
    size_t have = 0, pos = 0;
    bool failed = false;
    return xmodem_send(
        block_size,
        [&](uint8_t* buf, int n) {
            if (pos == have && !failed) {
                const int r = file.read(chunk.data(), static_cast<int>(chunk.size()));
                failed = r < 0;
                have = r > 0 ? static_cast<size_t>(r) : 0;
                pos = 0;
            }
            if (pos == have) return failed ? -1 : 0;
            const size_t take = std::min(have - pos, static_cast<size_t>(n));
            std::copy_n(chunk.data() + pos, take, buf);
            pos += take;
            return static_cast<int>(take);
        },
        link);
}

}  // namespace fg

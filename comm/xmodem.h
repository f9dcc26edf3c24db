// The XMODEM engine: XMODEM with an 8-bit checksum, XMODEM-CRC and 1K-XMODEM,
// sender and receiver. A pure core: it knows no port, clock, screen or file
// system. It reaches the line, the time and the status display only through
// the callbacks of an XferLink, and the file only through a read or write
// callback, so the same engine runs for a caller, for a call event, and in
// tests on a simulated clock with an in-memory line.
//
// Line access. `put` and `get` are the per-byte interface every transfer
// needs; every byte the engine sends and every wait it makes goes through
// them in the order the protocol defines. Three optional callbacks make a fast
// line fast without changing a byte on it:
//   - `put_block`, when given, receives each whole block (header, number,
//     complement, data and checksum or CRC: 133 or 1029 bytes) in one call in
//     place of that many `put` calls, so that the block can reach the line in
//     one write. It returns what `put` would: 0, or non-zero when the line
//     cannot be used.
//   - `drain`, when given, is called once after the last block is answered
//     and before the first EOT: it returns when what was queued has left.
//   - `get_block`, when given, takes the data bytes of a received block in
//     one call in place of that many `get` calls: it behaves exactly like
//     that run of `get` calls with the same timeout each, stopping at the
//     first byte that does not come in time or arrives damaged.
// A `get` should serve bytes from a buffer that it fills with large reads
// (the port's receive ring, a read buffer of its own) and wait only when
// that buffer is empty. The engine never asks for a byte it does not need,
// so bytes that follow the end of a transfer stay unread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

#include "platform/dosfs.h"

namespace fg {

// Bytes on the line.
constexpr uint8_t kXferSoh = 0x01;  // header of a 128-byte block
constexpr uint8_t kXferStx = 0x02;  // header of a 1024-byte block
constexpr uint8_t kXferEot = 0x04;
constexpr uint8_t kXferAck = 0x06;
constexpr uint8_t kXferBs = 0x08;
constexpr uint8_t kXferNak = 0x15;
constexpr uint8_t kXferCan = 0x18;
constexpr uint8_t kXferCrcStart = 0x43;  // "C": the receiver asks for CRC blocks
constexpr uint8_t kXferPad = 0x1A;       // fills the last block

// The DosFile overloads read and write the file this many bytes at a time,
// not a system call for every block.
constexpr size_t kFileChunk = 64 * 1024;
constexpr int kXferShortBlock = 128;
constexpr int kXferLongBlock = 1024;
constexpr int kXferMaxFrame = 3 + kXferLongBlock + 2;  // header, number, complement, data, CRC
constexpr int kXferNoByte = -1;                        // get: nothing came within the timeout

// The outcome of a transfer (0 for success) or a status shown while it goes on.
enum class XferResult : int16_t {
    Success = 0,
    NoPut = 1,
    NoGet = 2,
    ReceiverCancelled = 3,
    SenderCancelled = 4,
    UserCancelled = 5,
    ReadError = 6,
    WriteError = 7,
    AckTimeout = 8,
    StartTimeout = 9,
    HeaderTimeout = 10,
    DataTimeout = 11,
    FinalAckTimeout = 12,
    InvalidHeader = 13,
    HeaderMismatch = 14,
    BadCrc = 15,
    BadChecksum = 16,
    OutOfSequence = 17,
    CharError = 18,
    Offline = 19,
    BlockNak = 20,
    NumberTimeout = 21,
    ComplementTimeout = 22,
    DataByteTimeout = 23,
    CrcByteTimeout = 24,
    // The receiver gave up: ten repeated or damaged blocks in a row (a wrong
    // byte in place of a header counts as one) brought no new data.
    NoProgress = 25,
};
constexpr int kXferResultCount = 26;

// The status text of a result code ("Transmission Successful" for 0).
[[nodiscard]] std::string_view xfer_result_text(XferResult code);

// The block in hand.
struct XferBlock {
    uint8_t header = kXferSoh;
    uint8_t number = 1;
    uint8_t complement = 254;
    std::array<uint8_t, kXferLongBlock> data{};  // the first `length` bytes are used
    uint16_t length = kXferShortBlock;
    uint8_t checksum = 0;
    uint16_t crc = 0;
    bool crc_mode = false;
    bool operator==(const XferBlock&) const = default;
};

// Queues one byte for the line: 0 when done, non-zero when the line cannot be used.
using XferPut = std::function<int(uint8_t byte)>;
// The next received byte (0..255), or kXferNoByte when none came within
// timeout_ms. When error is given it is set non-zero for a byte that arrived
// damaged and to 0 otherwise; without it nothing is stored.
using XferGet = std::function<int(int32_t timeout_ms, int* error)>;
// Progress: a count of -1 leaves the shown value; text is the status line, empty for none.
using XferStatus = std::function<void(int32_t blocks, int32_t bytes, std::string_view text)>;
// Non-zero when the local side wants to cancel.
using XferAbortCheck = std::function<int()>;
// A whole block for the line; the same result as put.
using XferPutBlock = std::function<int(const uint8_t* bytes, size_t n)>;
// Returns once the bytes queued for the line have left.
using XferDrain = std::function<void()>;
// The time in milliseconds, on any fixed scale.
using XferNow = std::function<int64_t()>;
// Up to n received bytes into buf, each within timeout_ms of the one before;
// the count that came. Stops early at a timeout or after a damaged byte,
// which is not stored and sets *error non-zero (0 otherwise).
using XferGetBlock = std::function<size_t(uint8_t* buf, size_t n, int32_t timeout_ms, int* error)>;

// Asked before n bytes go to the receiver's file: false refuses them (the
// disk would keep less free space than its reserve).
using XferRoom = std::function<bool(size_t n)>;

// The file the sender reads: up to n bytes into buf; the count (0 at the end), or -1 on error.
using XferRead = std::function<int(uint8_t* buf, int n)>;
// The file the receiver writes: n bytes from buf; the count written (less on failure).
using XferWrite = std::function<int(const uint8_t* buf, int n)>;

// One transfer: the caller's callbacks, the counters and the block. The
// caller sets the callbacks; the engine resets the counters at the start and
// puts the do-nothing status and never-cancel check in place of missing ones.
struct XferLink {
    XferPut put;
    XferGet get;
    XferStatus status;
    XferAbortCheck abort_check;
    XferPutBlock put_block;  // optional
    XferDrain drain;         // optional
    XferGetBlock get_block;  // optional
    XferNow now;             // optional: the time, for the limit of the sender's first discard
    // Optional, for the receiver on a DosFile: asked before each write to the
    // file (once per kFileChunk bytes); a refusal ends the transfer as a
    // failed write, cancelled with CAN, and that chunk is not written.
    XferRoom room;
    // The receiver may ask for the start during the sender's first discard: a
    // NAK or "C" that comes then is kept as its start signal, and the discard
    // lasts 3000 ms at most (with now). For a caller whose program is started
    // on the download text, once what was typed before it has been dropped.
    bool early_start = false;
    int32_t blocks = 0;  // acknowledged (sender) or written (receiver)
    int32_t bytes = 0;   // in those blocks, padding included
    XferBlock block;
};

// Puts the do-nothing status and never-cancel check in place of missing ones,
// zeroes the counters and shows them; NoPut or NoGet (reported) when a line
// callback is missing, else Success.
[[nodiscard]] XferResult xfer_begin(XferLink& link);
// Discards input until 1000 ms pass without a byte; a flood of input is not
// waited out (it ends after 8192 bytes).
void xfer_purge(XferLink& link);
// Shows the text of code through status (counts unchanged) and returns code.
XferResult xfer_report(XferResult code, XferLink& link);
// Eight CAN and eight BS; the results of put are ignored.
void xfer_cancel(const XferPut& put);
// The XMODEM CRC (CRC-16/XMODEM: polynomial 0x1021, initial 0, no reflection).
[[nodiscard]] uint16_t crc16_update(uint16_t crc, uint8_t byte);
[[nodiscard]] uint16_t crc16_block(uint16_t crc, const uint8_t* data, size_t n);
// The XMODEM checksum: the sum of the bytes modulo 256.
[[nodiscard]] uint8_t xfer_checksum(const uint8_t* data, size_t n);

// Sends a file. block_size 1024 selects 1K blocks, any other value 128-byte
// blocks, for every block whatever mode the receiver asks for.
[[nodiscard]] XferResult xmodem_send(int block_size, const XferRead& read, XferLink& link);
// The same on a file opened for binary reading, positioned at its start.
[[nodiscard]] XferResult xmodem_send(int block_size, DosFile& file, XferLink& link);

// How the receiver asks for the next block and what it waits for.
struct ExpectSpec {
    uint8_t send;
    uint16_t attempts;
    uint32_t wait_ms;
    std::array<uint8_t, 4> accepted;
    uint16_t accepted_count;
};
extern const ExpectSpec kExpectStartCrc;       // "C", 10 x 3000 ms
extern const ExpectSpec kExpectStartChecksum;  // NAK, 10 x 10000 ms
extern const ExpectSpec kExpectAfterDamage;    // NAK, 10 x 10000 ms, EOT accepted
extern const ExpectSpec kExpectAfterBadBlock;  // the same without EOT
extern const ExpectSpec kExpectAfterGood;      // ACK, 10 x 10000 ms

// Sends the ExpectSpec's byte and waits for one of its accepted answers, up to the
// ExpectSpec's attempts (each attempt sends the byte again, after a silence or,
// when another byte came, once the line is quiet). Success when an accepted
// byte came (stored in *answer when given, as is every byte that came); else
// UserCancelled, Offline, CharError or HeaderTimeout, reported.
[[nodiscard]] XferResult xfer_expect(const ExpectSpec& spec, int* answer, XferLink& link);

// Receives a file into write. 128-byte and 1024-byte blocks are taken in any
// mix; every good block is written whole, padding included. A sender that
// brings no new data in kXferNoProgressLimit blocks in a row (repeats of the
// last block, damaged blocks, wrong bytes in place of a header) is cancelled
// with NoProgress: it would otherwise hold the line for as long as it liked.
constexpr int kXferNoProgressLimit = 10;
[[nodiscard]] XferResult xmodem_receive(const XferWrite& write, XferLink& link);
// The same into a file opened for binary writing; the link's room, when
// given, may refuse a write.
[[nodiscard]] XferResult xmodem_receive(DosFile& file, XferLink& link);

}  // namespace fg

// The XMODEM receiver: asks for CRC blocks and falls back to the checksum,
// takes 128-byte and 1024-byte blocks in any mix, acknowledges a repeated
// block without writing it twice and asks again for any damaged block.
//
// Line noise must never end a transfer as a success with a wrong file, so
// three answers are more careful than a plain XMODEM receiver's:
//   - A byte that is neither a header nor EOT after a good block is a garbled
//     header: it gets a NAK once the line is quiet, not another ACK, which the
//     sender would take for the acknowledgement of the block it is sending.
//   - An EOT can be a damaged block: a lost header in front of block 4 leaves
//     its number (0x04) first on the line, and noise can turn a header into
//     0x04. So an EOT is taken only when the line stays quiet behind it and
//     the sender repeats it after a NAK; every sender answers a NAK to its
//     EOT with another EOT.
//   - An EOT right after a damaged block is refused: it comes from a sender
//     that took some other byte for the acknowledgement of that block.
// An EOT in answer to the start is no file: it is a byte like any other that
// does not start one (a stray Ctrl-D), and the start is asked for again; a
// sender that has no block to send never starts a transfer.
// And a byte that answers a handshake wrongly is followed by a wait for quiet
// before the handshake byte goes again, so that the rest of a damaged block
// cannot use up every attempt in a moment.
//
// A sender that makes no progress is not asked again without end: once a
// block has begun, every repeat of the last block, every damaged block and
// every wrong byte in place of a header counts, a new block clears the
// count, and at kXferNoProgressLimit in a row the receiver cancels. A peer
// that repeats block 1 or sends only damaged blocks would otherwise keep the
// one line busy as long as it liked. Silences are not counted: each handshake
// ends after its attempts.
#include <algorithm>
#include <functional>
#include <vector>

#include "comm/xmodem.h"

namespace fg {

namespace {

constexpr int32_t kByteWaitMs = 2000;  // for each byte inside a block, and after a CAN
constexpr int32_t kEotQuietMs = 100;   // an EOT followed by a byte this soon was a damaged header

}  // namespace

const ExpectSpec kExpectStartCrc{kXferCrcStart, 10, 3000, {kXferSoh, kXferStx, kXferCan}, 3};
const ExpectSpec kExpectStartChecksum{kXferNak, 10, 10000, {kXferSoh, kXferStx, kXferCan}, 3};
const ExpectSpec kExpectAfterDamage{
    kXferNak, 10, 10000, {kXferSoh, kXferStx, kXferCan, kXferEot}, 4};
const ExpectSpec kExpectAfterBadBlock{kXferNak, 10, 10000, {kXferSoh, kXferStx, kXferCan}, 3};
const ExpectSpec kExpectAfterGood{kXferAck, 10, 10000, {kXferSoh, kXferStx, kXferCan, kXferEot}, 4};

namespace {

enum class Answer { Accepted, Silence, Other };

// How many blocks in a row brought no new data: nullptr during the start,
// where only the start's own attempts count.
struct Stall {
    int count = 0;
};

// Counts one more block that brought no new data; at the limit the sender is
// cancelled and NoProgress (reported) is returned, else Success.
XferResult stalled(Stall* stall, XferLink& link) {
    if (!stall || ++stall->count < kXferNoProgressLimit) return XferResult::Success;
    xfer_cancel(link.put);
    return xfer_report(XferResult::NoProgress, link);
}

// One attempt of a handshake: sends the ExpectSpec's byte and waits once. Success
// with how it was answered in how, or the code that ends the transfer.
XferResult expect_once(const ExpectSpec& spec, int* answer, Answer& how, XferLink& link) {
    if (link.abort_check && link.abort_check() != 0) {
        xfer_cancel(link.put);
        return xfer_report(XferResult::UserCancelled, link);
    }
    if (link.put(spec.send) != 0) return xfer_report(XferResult::Offline, link);
    int error = 0;
    int ch = link.get(static_cast<int32_t>(spec.wait_ms), &error);
    how = Answer::Silence;
    if (ch == kXferNoByte) return XferResult::Success;
    if (error != 0) return xfer_report(XferResult::CharError, link);
    if (answer) *answer = ch;
    const auto end = spec.accepted.begin() + spec.accepted_count;
    how = std::find(spec.accepted.begin(), end, ch) != end ? Answer::Accepted : Answer::Other;
    return XferResult::Success;
}

// xfer_expect, with each wrong answer counted in stall when given.
XferResult expect(const ExpectSpec& spec, int* answer, XferLink& link, Stall* stall) {
    for (int attempt = 0; attempt < spec.attempts; ++attempt) {
        Answer how = Answer::Silence;
        if (XferResult r = expect_once(spec, answer, how, link); r != XferResult::Success) return r;
        if (how == Answer::Accepted) return XferResult::Success;
        if (how == Answer::Other) {
            if (XferResult r = stalled(stall, link); r != XferResult::Success) return r;
            // The rest of a damaged block still coming in would use up every
            // attempt at once; the next one waits for the line to be quiet.
            xfer_purge(link);
        }
    }
    return xfer_report(XferResult::HeaderTimeout, link);
}

}  // namespace

XferResult xfer_expect(const ExpectSpec& spec, int* answer, XferLink& link) {
    return expect(spec, answer, link, nullptr);
}

namespace {

// Shows a fault inside a block; false, for a damaged block.
bool fault(XferResult code, XferLink& link) {
    (void)xfer_report(code, link);
    return false;
}

// The next byte inside a block, or kXferNoByte with the fault shown: missing
// shows its code, a damaged byte shows CharError.
int block_byte(XferLink& link, XferResult missing) {
    int error = 0;
    int ch = link.get(kByteWaitMs, &error);
    if (ch == kXferNoByte) {
        (void)xfer_report(missing, link);
        return kXferNoByte;
    }
    if (error != 0) {
        (void)xfer_report(XferResult::CharError, link);
        return kXferNoByte;
    }
    return ch;
}

// Reads the rest of a block whose header has come; true when it arrived whole
// and its check matches. Reading stops at the first fault, shown.
bool read_block(XferLink& link) {
    XferBlock& b = link.block;
    int number = block_byte(link, XferResult::NumberTimeout);
    if (number == kXferNoByte) return false;
    int complement = block_byte(link, XferResult::ComplementTimeout);
    if (complement == kXferNoByte) return false;
    b.number = static_cast<uint8_t>(number);
    b.complement = static_cast<uint8_t>(complement);
    if (complement != 255 - number) return fault(XferResult::HeaderMismatch, link);
    if (link.get_block) {
        int error = 0;
        size_t got = link.get_block(b.data.data(), b.length, kByteWaitMs, &error);
        if (got < b.length) {
            return fault(error != 0 ? XferResult::CharError : XferResult::DataByteTimeout, link);
        }
    } else {
        for (int i = 0; i < b.length; ++i) {
            int ch = block_byte(link, XferResult::DataByteTimeout);
            if (ch == kXferNoByte) return false;
            b.data[static_cast<size_t>(i)] = static_cast<uint8_t>(ch);
        }
    }
    if (b.crc_mode) {
        b.crc = crc16_block(0, b.data.data(), b.length);
        int high = block_byte(link, XferResult::CrcByteTimeout);
        if (high == kXferNoByte) return false;
        if (high != b.crc >> 8) return fault(XferResult::BadCrc, link);
        int low = block_byte(link, XferResult::DataTimeout);
        if (low == kXferNoByte) return false;
        if (low != (b.crc & 0xFF)) return fault(XferResult::BadCrc, link);
        return true;
    }
    b.checksum = xfer_checksum(b.data.data(), b.length);
    int sum = block_byte(link, XferResult::DataTimeout);
    if (sum == kXferNoByte) return false;
    if (sum != b.checksum) return fault(XferResult::BadChecksum, link);
    return true;
}

// The receiver's place in the file.
struct Receipt {
    uint8_t expected = 1;  // the block wanted next
    uint8_t last = 1;      // the block written last
    Stall stall;           // blocks in a row with no new data
};

// Writes a good block that is the one expected, or passes over a repeat of
// the last one; Success, or the code that ends the transfer.
XferResult take_block(const XferWrite& write, Receipt& r, XferLink& link) {
    const XferBlock& b = link.block;
    if (b.number == r.expected) {
        r.last = r.expected;
        r.expected = static_cast<uint8_t>(r.expected + 1);
        r.stall.count = 0;
        int written = write(b.data.data(), b.length);
        ++link.blocks;
        link.bytes += std::max(written, 0);
        link.status(link.blocks, link.bytes, "");
        if (written < b.length) {
            xfer_cancel(link.put);
            return xfer_report(XferResult::WriteError, link);
        }
        return XferResult::Success;
    }
    if (b.number == r.last) return stalled(&r.stall, link);
    xfer_cancel(link.put);
    return xfer_report(XferResult::OutOfSequence, link);
}

// Asks for a damaged block again once the line has gone quiet, unless it
// was one too many.
XferResult ask_again(int& answer, Receipt& r, XferLink& link) {
    if (XferResult res = stalled(&r.stall, link); res != XferResult::Success) return res;
    xfer_purge(link);
    return expect(kExpectAfterBadBlock, &answer, link, &r.stall);
}

// Acknowledges a good block and waits for the next header or the end; the
// ACK goes again after a silence. A byte that is neither is a garbled header:
// acknowledging it would tell the sender that a block it is sending has
// arrived, so the block is asked for with NAK once the line is quiet.
XferResult acknowledge(int& answer, Receipt& r, XferLink& link) {
    for (int attempt = 0; attempt < kExpectAfterGood.attempts; ++attempt) {
        Answer how = Answer::Silence;
        if (XferResult res = expect_once(kExpectAfterGood, &answer, how, link);
            res != XferResult::Success)
            return res;
        if (how == Answer::Accepted) return XferResult::Success;
        if (how == Answer::Other) {
            if (XferResult res = stalled(&r.stall, link); res != XferResult::Success) return res;
            xfer_purge(link);
            return expect(kExpectAfterDamage, &answer, link, &r.stall);
        }
    }
    return xfer_report(XferResult::HeaderTimeout, link);
}

// Takes the block (or the cancel) that header begins; Success with the next
// answer in answer, or the code that ends the transfer.
XferResult take_header(const XferWrite& write, Receipt& r, int& answer, XferLink& link) {
    if (answer == kXferCan) {
        if (link.get(kByteWaitMs, nullptr) == kXferCan) {
            xfer_cancel(link.put);
            return xfer_report(XferResult::SenderCancelled, link);
        }
        return xfer_report(XferResult::InvalidHeader, link);
    }
    if (answer != kXferSoh && answer != kXferStx)
        return xfer_report(XferResult::InvalidHeader, link);
    link.block.header = static_cast<uint8_t>(answer);
    link.block.length = answer == kXferStx ? kXferLongBlock : kXferShortBlock;
    if (!read_block(link)) return ask_again(answer, r, link);
    if (XferResult res = take_block(write, r, link); res != XferResult::Success) return res;
    return acknowledge(answer, r, link);
}

// Handles an EOT that followed a good block: Success with the next answer
// (the repeated EOT, or a header when the first was noise), or the ending code.
XferResult check_end(int& answer, Receipt& r, XferLink& link) {
    if (link.get(kEotQuietMs, nullptr) != kXferNoByte) {
        (void)xfer_report(XferResult::HeaderMismatch, link);
        return ask_again(answer, r, link);
    }
    return expect(kExpectAfterDamage, &answer, link, &r.stall);
}

// The receiver; settle puts what write has taken on the file before the last
// ACK, so that a sender is never told of a file that did not get there whole.
XferResult receive(const XferWrite& write, const std::function<bool()>& settle, XferLink& link) {
    auto finish = [&] {
        if (!settle()) {
            xfer_cancel(link.put);
            return xfer_report(XferResult::WriteError, link);
        }
        if (link.put(kXferAck) != 0) return xfer_report(XferResult::Offline, link);
        return xfer_report(XferResult::Success, link);
    };
    if (XferResult r = xfer_begin(link); r != XferResult::Success) return r;
    xfer_purge(link);
    int answer = kXferNoByte;
    link.block.crc_mode = true;
    XferResult res = xfer_expect(kExpectStartCrc, &answer, link);
    if (res == XferResult::HeaderTimeout) {
        link.block.crc_mode = false;
        res = xfer_expect(kExpectStartChecksum, &answer, link);
    }
    Receipt receipt;
    bool end_asked = false;  // the last handshake was the NAK to a first EOT
    while (res == XferResult::Success) {
        if (answer == kXferEot && end_asked) return finish();
        end_asked = answer == kXferEot;
        res = end_asked ? check_end(answer, receipt, link)
                        : take_header(write, receipt, answer, link);
        end_asked = end_asked && answer == kXferEot && res == XferResult::Success;
    }
    return res;
}

}  // namespace

XferResult xmodem_receive(const XferWrite& write, XferLink& link) {
    return receive(
        write, [] { return true; }, link);
}

// Blocks are gathered and written to the file kFileChunk bytes at a time, not
// one write for each block; a failed write (or one the link's room refuses)
// ends the transfer at the block that filled the chunk, and what is left goes
// to the file before the end is acknowledged.
XferResult xmodem_receive(DosFile& file, XferLink& link) {
    std::vector<uint8_t> chunk;
    chunk.reserve(kFileChunk);
    bool ok = true;
    auto put_out = [&] {
        ok = ok && (chunk.empty() || ((!link.room || link.room(chunk.size())) &&
                                      file.write(chunk.data(), static_cast<int>(chunk.size()))));
        chunk.clear();
        return ok;
    };
    const XferResult r = receive(
        [&](const uint8_t* buf, int n) {
            chunk.insert(chunk.end(), buf, buf + n);
            if (chunk.size() >= kFileChunk && !put_out()) return 0;
            return n;
        },
        put_out, link);
    (void)put_out();  // a transfer that failed leaves what it received on the file, as before
    return r;
}

}  // namespace fg

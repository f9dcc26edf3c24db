// The XMODEM sender against scripted receivers on the simulated line: block
// layout and padding, the start handshake, the answers to a block and their
// limits, the end of file, cancelling, file and line failures, the status.
#include "comm/xmodem.h"
#include "tests/comm/xmodem_fixture.h"

namespace fg {
namespace {

// Runs xmodem_send on a simulated line and checks both ends of it. A test usually gives send() a
// block size and a script that plays the receiver; afterwards result, frames, status and
// engine_sent() tell how the transfer ended and what went over the line. Times are those of the
// simulated line, so a wait of a minute can be checked to the millisecond. The members are shared
// by the cases of a test, so a loop over cases has to put them back before each one.
class XmodemSendTest : public XmodemTest {
protected:
    // Plays a receiver that starts with `start` and acknowledges every frame
    // and the EOT; keeps the frames.
    void accept_all(char start) {
        // Without early_start the sender discards what arrived before this point, so a start
        // signal put on the line sooner would be lost.
        peer_wait_purge();
        peer_put(static_cast<uint8_t>(start));
        // An empty burst means that the sender has gone quiet, so the script also ends when no EOT
        // comes.
        for (std::string f = peer_burst(); !f.empty(); f = peer_burst()) {
            // The ACK goes out before the test for the EOT: the EOT is answered too, but is not
            // kept among the frames.
            peer_put(kXferAck);
            if (f == "\x04") return;
            frames.push_back(f);
        }
    }
    // A fresh line, status and frames for the next case, sending source.
    void next_case(std::string source_text) {
        // use_blocks, read_fail_at, abort_after_blocks and early_start are left as they are, so a
        // loop that varies one of them has to set it in every case.
        line.reset();
        status = {};
        frames.clear();
        source = std::move(source_text);
        // The read position belongs to the old source and has to go back to the start together
        // with the new text.
        read_pos = 0;
    }
    // The blocks in the order received, header and check bytes included; a block that is sent
    // twice would stand here twice.
    std::vector<std::string> frames;
};

TEST(XmodemPieces, CrcAndChecksumOfAbc) {
    const uint8_t abc[] = {'a', 'b', 'c'};
    uint16_t crc = 0;
    for (uint8_t b : abc) crc = crc16_update(crc, b);
    EXPECT_EQ(crc, 0x9DD6);
    EXPECT_EQ(crc16_block(0, abc, 3), 0x9DD6);
    // The checksum keeps the low eight bits of the sum: 0x61 + 0x62 + 0x63 = 0x126, which leaves
    // 0x26.
    EXPECT_EQ(xfer_checksum(abc, 3), 0x26);
    // The table form agrees with the bitwise one on every byte after any CRC.
    for (int c = 0; c < 65536; c += 251) {
        // The step of 251 samples 262 start values. It is below 256, so every high byte occurs,
        // and odd, so every low byte occurs, without going through all 16 million pairs.
        for (int b = 0; b < 256; ++b) {
            const uint8_t byte = static_cast<uint8_t>(b);
            ASSERT_EQ(crc16_block(static_cast<uint16_t>(c), &byte, 1),
                      crc16_update(static_cast<uint16_t>(c), byte));
        }
    }
}

// The block form folds eight bytes at a time: it must agree with the bitwise
// form for every length (the tail of fewer than eight included), any start
// value and any data, block sizes of the wire among them.
TEST(XmodemPieces, BlockCrcAgreesWithBitwiseAtEveryLength) {
    std::vector<uint8_t> data(1100);
    // A fixed seed gives the same data on every run, so a failing length can be reproduced.
    uint32_t seed = 12345;
    for (uint8_t& b : data) {
        seed = seed * 1103515245u + 12345u;
        // The low bits of such a generator repeat after a few steps (the lowest just alternates),
        // so the byte is taken from bits 16 to 23.
        b = static_cast<uint8_t>(seed >> 16);
    }
    // Lengths 0 to 39 are tried one by one, then 40, 77, 114 and so on. As 37 leaves 5 when
    // divided by 8, the longer lengths also run through all tails of 0 to 7 bytes.
    for (size_t n = 0; n <= data.size(); n += (n < 40 ? 1 : 37)) {
        // With a start of 0 alone, a block form that ignored the CRC passed in would still agree;
        // the other two starts rule that out.
        for (uint16_t start : {uint16_t{0}, uint16_t{0xFFFF}, uint16_t{0x1D0F}}) {
            uint16_t want = start;
            for (size_t i = 0; i < n; ++i) want = crc16_update(want, data[i]);
            ASSERT_EQ(crc16_block(start, data.data(), n), want) << n << " bytes from " << start;
        }
    }
    // Both sizes are read from eight neighbouring offsets, so a result that depended on the
    // alignment of the pointer would show. The last byte read is 7 + 1023 = 1030, inside the 1100.
    for (size_t n : {size_t{128}, size_t{1024}})
        for (size_t off = 0; off < 8; ++off) {
            uint16_t want = 0;
            for (size_t i = 0; i < n; ++i) want = crc16_update(want, data[off + i]);
            ASSERT_EQ(crc16_block(0, data.data() + off, n), want) << n << " at " << off;
        }
}

TEST(XmodemPieces, ResultTextsAndReport) {
    // The rows stand in the order of the enumerators, because the loop uses the code as the index.
    // A new result needs its row at the matching place, as the loop runs up to kXferResultCount.
    const std::pair<XferResult, const char*> cases[] = {
        {XferResult::Success, "Transmission Successful"},
        {XferResult::NoPut, "NULL Transmit function pointer"},
        {XferResult::NoGet, "NULL Receive function pointer"},
        {XferResult::ReceiverCancelled, "Receiver cancelled the transfer"},
        {XferResult::SenderCancelled, "Sender cancelled the transfer"},
        {XferResult::UserCancelled, "User cancelled the transfer"},
        {XferResult::ReadError, "Error reading the file"},
        {XferResult::WriteError, "Error writing the file"},
        {XferResult::AckTimeout, "Timed out waiting for data pack ACK"},
        {XferResult::StartTimeout, "Timed out waiting for initial NAK"},
        {XferResult::HeaderTimeout, "Timed out waiting for SOH"},
        {XferResult::DataTimeout, "Timed out waiting for data"},
        {XferResult::FinalAckTimeout, "Timed out waiting for final ACK"},
        {XferResult::InvalidHeader, "Invalid char waiting for SOH"},
        {XferResult::HeaderMismatch, "Block mismatch in packet header"},
        {XferResult::BadCrc, "CRC is incorrect"},
        {XferResult::BadChecksum, "Checksum is incorrect"},
        {XferResult::OutOfSequence, "Block out of sequence"},
        {XferResult::CharError, "Received character error"},
        {XferResult::Offline, "Modem is not online"},
        {XferResult::BlockNak, "Block NAK Received"},
        {XferResult::NumberTimeout, "Timed out waiting for data - line 432"},
        {XferResult::ComplementTimeout, "Timed out waiting for data - line 444"},
        {XferResult::DataByteTimeout, "Timed out waiting for data - line 469"},
        {XferResult::CrcByteTimeout, "Timed out waiting for data - line 487"},
        {XferResult::NoProgress, "Too many bad or repeated blocks"},
    };
    for (int code = 0; code < kXferResultCount; ++code) {
        SCOPED_TRACE(code);
        EXPECT_EQ(static_cast<int>(cases[code].first), code);
        EXPECT_EQ(xfer_result_text(cases[code].first), cases[code].second);
        StatusLog log;
        XferLink link;
        link.status = log.callback();
        // xfer_report hands back the code it was given, so a caller can report a result and return
        // it in one expression.
        EXPECT_EQ(xfer_report(cases[code].first, link), cases[code].first);
        // A report of a result has no counts to show: both numbers are -1, which sets it apart
        // from the progress calls.
        EXPECT_EQ(log.calls, (std::vector<StatusLog::Call>{{-1, -1, cases[code].second}}));
    }
    std::string out;
    xfer_cancel([&](uint8_t b) {
        out += static_cast<char>(b);
        return 1;  // a failing line does not shorten the sequence
    });
    EXPECT_EQ(out, cancel_sequence());
}

TEST_F(XmodemSendTest, BlocksArePaddedAndNumberedForEitherMode) {
    struct Case {
        const char* name;
        size_t size;
        int block_size;
        char start;
        bool put_block;
        // The expected counts equal size / block_size + 1 in whole numbers: 300 / 128 + 1 = 3, and
        // 256 / 128 + 1 = 3 as well, because a file that fills its last block is followed by one
        // of padding.
        size_t blocks;
    } cases[] = {
        {"300 bytes in 128: 128 + 128 + 44", 300, 128, 'C', false, 3},
        {"256 bytes: a last block of padding only", 256, 128, 'C', true, 3},
        {"empty file: one block of padding", 0, 128, 'C', false, 1},
        {"300 bytes in one 1K block", 300, 1024, 'C', true, 1},
        {"checksum receiver, 128", 300, 128, '\x15', false, 3},
        {"checksum receiver keeps 1K blocks", 1025, 1024, '\x15', true, 2},
        {"one byte", 1, 128, 'C', false, 1},
        {"129 bytes", 129, 128, 'C', true, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        next_case(xfer_pattern(c.size));
        use_blocks = c.put_block;
        send(c.block_size, [&] { accept_all(c.start); });
        EXPECT_EQ(result, XferResult::Success);
        // The start signal picks the check bytes: C asks for a CRC, NAK (0x15) for a checksum. It
        // has no influence on the block size.
        EXPECT_EQ(frames, xfer_frames(source, c.block_size, c.start == 'C'));
        // The count is checked against the table as well, so that it does not rest on xfer_frames
        // alone.
        EXPECT_EQ(frames.size(), c.blocks);
        if (c.put_block) {
            // Each block reached the line in one call; EOT and nothing else went byte by byte.
            const size_t frame = 3 + static_cast<size_t>(c.block_size) + (c.start == 'C' ? 2 : 1);
            // The round brackets matter: they make c.blocks copies of the frame length, where
            // braces would make a list of two numbers. For 256 bytes with CRC that is three times
            // 3 + 128 + 2 = 133.
            EXPECT_EQ(line.block_calls(kEngine), std::vector<size_t>(c.blocks, frame));
        }
    }
}

TEST_F(XmodemSendTest, BlockNumbersWrapFrom255To0) {
    // Five bytes short of 257 full blocks, so the last block takes the padding. Exactly 257 * 128
    // bytes would add a block of padding and make 258.
    source = xfer_pattern(257 * 128 - 5);
    send(128, [&] { accept_all('C'); });
    ASSERT_EQ(result, XferResult::Success);
    // This has to stop the test on failure, since the lines below index up to frames[256].
    ASSERT_EQ(frames.size(), 257u);
    // Numbering starts at 1, so frames[i] carries (i + 1) modulo 256. Byte 1 is the number and
    // byte 2 its complement, 255 - number. The casts are needed where char is signed: 255 would
    // compare as -1.
    EXPECT_EQ(static_cast<uint8_t>(frames[254][1]), 255);
    EXPECT_EQ(static_cast<uint8_t>(frames[255][1]), 0);
    EXPECT_EQ(static_cast<uint8_t>(frames[255][2]), 255);
    EXPECT_EQ(static_cast<uint8_t>(frames[256][1]), 1);
}

TEST_F(XmodemSendTest, StatusShowsCountsFromZeroAndEndsWithTheResult) {
    source = xfer_pattern(300);
    send(128, [&] { accept_all('C'); });
    // The byte count goes up by whole blocks, padding included, so a file of 300 bytes ends at
    // 384. The result comes last, in a call without counts.
    EXPECT_EQ(status.calls, (std::vector<StatusLog::Call>{{0, 0, ""},
                                                          {1, 128, ""},
                                                          {2, 256, ""},
                                                          {3, 384, ""},
                                                          {-1, -1, "Transmission Successful"}}));
}

TEST_F(XmodemSendTest, StartHandshake) {
    struct Case {
        const char* name;
        std::string before_purge;  // sent at once (discarded with the old input)
        // One of these texts is split after its last \x18, because a hex escape takes in all hex
        // digits that follow and C is one of them.
        std::string start;         // sent after the purge
        XferResult result;
        // The result alone does not tell this: ten wrong bytes and silence both end in
        // StartTimeout, but the cancel sequence goes out after the silence only.
        bool cancel;  // the cancel sequence went out
        // The limit lies at the tenth wrong byte: nine and then C still start the transfer. In the
        // case with nine CANs and nine other bytes, counting the CANs too would reach ten before
        // the C.
        bool runs;    // the transfer went on
    } cases[] = {
        {"ten other bytes", "", "abcdefghij", XferResult::StartTimeout, false, false},
        {"nine other bytes, then C", "", "abcdefghiC", XferResult::Success, false, true},
        {"silence", "", "", XferResult::StartTimeout, true, false},
        {"CAN CAN", "", "\x18\x18", XferResult::ReceiverCancelled, true, false},
        {"CAN, other, CAN: no cancel", "",
         "\x18x\x18"
         "C",
         XferResult::Success, false, true},
        {"CANs do not count as tries", "", "\x18x\x18x\x18x\x18x\x18x\x18x\x18x\x18x\x18xC",
         XferResult::Success, false, true},
        {"a start sent with the old input is discarded", "C", "", XferResult::StartTimeout, true,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        next_case("data");
        send(128, [&] {
            peer_put(c.before_purge);
            peer_wait_purge();
            peer_put(c.start);
            // A sender that gives up sends no block, so one burst is enough to take in the cancel
            // sequence, if there is one.
            if (!c.runs) return (void)peer_burst();
            for (std::string f = peer_burst(); !f.empty(); f = peer_burst()) {
                peer_put(kXferAck);
                if (f == "\x04") break;
                frames.push_back(f);
            }
        });
        EXPECT_EQ(result, c.result);
        // The sequence is searched for rather than compared, since blocks may have gone out as
        // well.
        EXPECT_EQ(engine_sent().find(cancel_sequence()) != std::string::npos, c.cancel);
        EXPECT_EQ(frames.size(), c.runs ? 1u : 0u);
        if (!c.runs) {
            EXPECT_EQ(status.texts().back(), xfer_result_text(c.result));
        }
    }
}

// With early_start, a receiver started at once sends its start signal
// during the discard of old input: it is kept (the last one decides the
// mode), the first block goes out once the line is quiet for a second, and
// the discard ends after three seconds whatever comes. Other bytes are
// discarded as before. (Without early_start: StartHandshake.)
TEST_F(XmodemSendTest, StartSignalDuringTheDiscardIsKept) {
    // This stays set for the whole test; the test framework builds a new fixture for each test, so
    // the others do not see it.
    early_start = true;
    struct Case {
        const char* name;
        std::string signals;  // sent one every 500 ms from 100 ms on
        bool crc;             // the mode of the blocks
        // The last signal plus a quiet second: 100 + 1000 = 1100 for one signal, 100 + 500 + 1000
        // = 1600 for two. Twelve signals would go on until 5600 without a quiet second, so there
        // the limit of 3000 decides.
        int64_t first_block_at;
    } cases[] = {
        {"C at once", "C", true, 1100},
        {"NAK at once", "\x15", false, 1100},
        {"C, then NAK", "C\x15", false, 1600},
        {"noise, then C", "xC", true, 1600},
        {"C every half second", "CCCCCCCCCCCC", true, 3000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        next_case("data");
        send(128, [&] {
            (void)peer_get(100);
            std::string early;  // the start of a block that came between two signals
            for (size_t i = 0; i < c.signals.size() && early.empty(); ++i) {
                if (i > 0) {
                    // The pause between two signals is spent listening. With twelve signals the
                    // block starts at 3000, between those at 2600 and 3100, and its first byte is
                    // taken off the line here; it has to be kept or the frame would be one byte
                    // short.
                    if (int ch = peer_get(500); ch != kXferNoByte) {
                        early = static_cast<char>(ch);
                        break;
                    }
                }
                peer_put(static_cast<uint8_t>(c.signals[i]));
            }
            // Puts the byte taken during the pause back in front of the rest of its block; in the
            // other cases early is empty.
            for (std::string f = early + peer_burst(); !f.empty(); f = peer_burst()) {
                peer_put(kXferAck);
                if (f == "\x04") break;
                frames.push_back(f);
            }
        });
        EXPECT_EQ(result, XferResult::Success);
        EXPECT_EQ(line.sent(kEngine).front().at_ms, c.first_block_at);
        ASSERT_EQ(frames.size(), 1u);
        // The mode shows at the end of the frame, two bytes of CRC or one of checksum. The first
        // byte is left out on both sides.
        EXPECT_EQ(frames[0].substr(1), xfer_frame(1, "data", 128, c.crc).substr(1));
    }
    // Noise that goes on ends the discard after three seconds; the start is
    // then waited for, and the block goes out as soon as it comes.
    line.reset();
    // The source is still "data" and early_start still set from the loop above.
    frames.clear();
    read_pos = 0;
    send(128, [&] {
        // The noise comes every 500 ms from 0 to 3500, so C follows at 4000. What arrives after
        // the third second meets the wait for the start, where it stays below the ten wrong bytes
        // that would end the transfer.
        for (int i = 0; i < 8; ++i) {
            peer_put('x');
            (void)peer_get(500);
        }
        peer_put('C');
        for (std::string f = peer_burst(); !f.empty(); f = peer_burst()) {
            peer_put(kXferAck);
            if (f == "\x04") break;
            frames.push_back(f);
        }
    });
    EXPECT_EQ(result, XferResult::Success);
    EXPECT_EQ(line.sent(kEngine).front().at_ms, 4000);
    EXPECT_EQ(frames.size(), 1u);
}

TEST_F(XmodemSendTest, SilenceBeforeTheStartEndsAfterSixtySeconds) {
    send(128, [&] { (void)peer_burst(); });
    EXPECT_EQ(result, XferResult::StartTimeout);
    // Compared as a whole: nothing but the cancel sequence went out, in particular no block.
    EXPECT_EQ(engine_sent(), cancel_sequence());
    EXPECT_EQ(line.sent(kEngine).front().at_ms, 61000);  // 1 s of purge, 60 s of waiting
}

TEST_F(XmodemSendTest, DamagedByteAtTheStartEndsTheTransfer) {
    send(128, [&] {
        // The third argument of line.put marks the byte as damaged, so that even a C is not taken
        // for a start.
        peer_wait_purge();
        (void)line.put(kPeer, 'C', true);
        (void)peer_burst();
    });
    // Before the first block a damaged byte ends the transfer, whereas
    // DamagedAnswerIsShownAndWaitedPast shows one after a block being passed over.
    EXPECT_EQ(result, XferResult::CharError);
    EXPECT_EQ(engine_sent(), cancel_sequence());
}

TEST_F(XmodemSendTest, AnswersToABlock) {
    struct Case {
        const char* name;
        // The attempt counts from 0, so n < 2 answers the first two sendings with NAK and the
        // third with ACK. An empty answer stands for silence.
        std::function<std::string(int attempt)> answer;  // to the nth sending of the block
        // Repeated NAKs also end in AckTimeout; BlockNak appears only as a text on the way.
        XferResult result;
        // The limit of eleven is the first sending plus ten repeats, whether the block was refused
        // or not answered.
        int sendings;
        bool cancel;
        const char* shown;  // a text shown on the way, or null
    } cases[] = {
        {"NAK every time: eleven sendings", [](int) { return std::string("\x15"); },
         XferResult::AckTimeout, 11, true, "Block NAK Received"},
        {"silence every time: eleven sendings", [](int) { return std::string(); },
         XferResult::AckTimeout, 11, true, "Timed out waiting for data pack ACK"},
        {"CAN CAN", [](int) { return std::string("\x18\x18"); }, XferResult::ReceiverCancelled, 1,
         true, nullptr},
        {"CAN, other bytes, CAN", [](int) { return std::string("\x18zz\x18"); },
         XferResult::ReceiverCancelled, 1, true, nullptr},
        {"one CAN then ACK goes on", [](int) { return std::string("\x18\x06"); },
         XferResult::Success, 1, false, nullptr},
        {"other bytes are not tries", [](int) { return std::string("C C C\x06"); },
         XferResult::Success, 1, false, nullptr},
        {"two NAKs then ACK", [](int n) { return std::string(n < 2 ? "\x15" : "\x06"); },
         XferResult::Success, 3, false, "Block NAK Received"},
        {"silence then ACK", [](int n) { return std::string(n < 1 ? "" : "\x06"); },
         XferResult::Success, 2, false, "Timed out waiting for data pack ACK"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        line.reset();
        status = {};
        source = "x";
        read_pos = 0;
        int sendings = 0;
        send(128, [&] {
            peer_wait_purge();
            peer_put('C');
            // Later bursts are waited for up to 20 seconds, because an unanswered block comes
            // again only after ten.
            for (std::string f = peer_burst(); !f.empty(); f = peer_burst(20000)) {
                if (f == "\x04") return peer_put(kXferAck);
                // A cancel sequence opens with eight CANs. It has to be caught before the
                // comparison below, which expects the block again.
                if (f.substr(0, 8) == std::string(8, '\x18')) return;
                EXPECT_EQ(f, xfer_frame(1, "x", 128, true));
                // The counter gives the attempt number to the answer and, after the run, the
                // number of sendings.
                peer_put(c.answer(sendings++));
            }
        });
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(sendings, c.sendings);
        EXPECT_EQ(engine_sent().find(cancel_sequence()) != std::string::npos, c.cancel);
        auto texts = status.texts();
        if (c.shown) {
            EXPECT_NE(std::find(texts.begin(), texts.end(), c.shown), texts.end());
        }
        EXPECT_EQ(texts.back(), xfer_result_text(c.result));
    }
}

TEST_F(XmodemSendTest, UnansweredBlockIsSentAgainEveryTenSeconds) {
    source = "x";
    std::vector<int64_t> times;
    send(128, [&] {
        peer_wait_purge();
        peer_put('C');
        // The size tells a block of 133 bytes from the much shorter cancel sequence, which ends
        // the loop. The 100 taken off each time cancels out in the differences checked below.
        for (std::string f = peer_burst(); f.size() > 16; f = peer_burst(20000))
            times.push_back(line.now() - 100);
    });
    ASSERT_EQ(times.size(), 11u);
    for (size_t i = 1; i < times.size(); ++i) EXPECT_EQ(times[i] - times[i - 1], 10000);
    EXPECT_EQ(result, XferResult::AckTimeout);
}

TEST_F(XmodemSendTest, DamagedAnswerIsShownAndWaitedPast) {
    source = "x";
    send(128, [&] {
        peer_wait_purge();
        peer_put('C');
        (void)peer_burst();
        (void)line.put(kPeer, kXferAck, true);
        // The same ACK undamaged. The sender takes this one, without having sent the block again.
        peer_put(kXferAck);
        (void)peer_burst();  // EOT
        peer_put(kXferAck);
    });
    EXPECT_EQ(result, XferResult::Success);
    // The progress calls carry an empty text and do not appear in texts(), so a NAK or timeout on
    // the way would show up here as an extra entry.
    EXPECT_EQ(status.texts(),
              (std::vector<std::string>{"Received character error", "Transmission Successful"}));
}

TEST_F(XmodemSendTest, EndOfFile) {
    struct Case {
        const char* name;
        // The last case holds twenty NAKs, more than the sender asks for, so that the limit of
        // eleven is the sender's and not the end of the script.
        std::vector<std::string> answers;  // to each EOT
        XferResult result;
        size_t eots;
    } cases[] = {
        {"ACK at once", {"\x06"}, XferResult::Success, 1},
        {"NAK, then ACK: EOT twice", {"\x15", "\x06"}, XferResult::Success, 2},
        {"other bytes each get an EOT", {"x", "y", "\x06"}, XferResult::Success, 3},
        {"silence", {""}, XferResult::FinalAckTimeout, 1},
        {"NAK for ever: given up after eleven EOTs", std::vector<std::string>(20, "\x15"),
         XferResult::FinalAckTimeout, 11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        line.reset();
        status = {};
        source = "x";
        read_pos = 0;
        size_t eots = 0;
        send(128, [&] {
            peer_wait_purge();
            peer_put('C');
            (void)peer_burst();
            peer_put(kXferAck);
            for (std::string f = peer_burst(); f == "\x04"; f = peer_burst(70000)) {
                // Keeps the index inside the answers: once they are used up the script leaves.
                if (eots >= c.answers.size()) break;
                peer_put(c.answers[eots++]);
            }
        });
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(eots, c.eots);
    }
}

TEST_F(XmodemSendTest, FileLineAndLocalFailures) {
    struct Case {
        const char* name;
        int read_fail_at;
        // A CRC block is 133 bytes long: 133 + 50 fails inside the second block, and 3 * 133 lets
        // all three blocks through and fails at the EOT. -1 sets no limit.
        int put_budget;  // bytes the line takes before put fails
        int abort_after;
        XferResult result;
        size_t frames;  // good frames the receiver saw
        // False where the line itself has failed, since the cancel sequence can no longer be sent
        // on it.
        bool cancel;
    } cases[] = {
        {"read error in the second block", 200, -1, -1, XferResult::ReadError, 1, true},
        {"read error at once", 0, -1, -1, XferResult::ReadError, 0, true},
        {"line gone in the second block", -1, 133 + 50, -1, XferResult::Offline, 1, false},
        {"line gone at the EOT", -1, 3 * 133, -1, XferResult::Offline, 3, false},
        {"local cancel after the first block", -1, -1, 1, XferResult::UserCancelled, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        next_case(xfer_pattern(300));
        read_fail_at = c.read_fail_at;
        abort_after_blocks = c.abort_after;
        // Has to come after next_case, which resets the line.
        if (c.put_budget >= 0) line.fail_puts_after(kEngine, c.put_budget);
        send(128, [&] {
            peer_wait_purge();
            peer_put('C');
            // Anything but a whole CRC block ends the loop: the 50 bytes of a block cut short, a
            // cancel sequence or silence.
            for (std::string f = peer_burst(); f.size() == 133; f = peer_burst()) {
                frames.push_back(f);
                peer_put(kXferAck);
            }
        });
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(frames.size(), c.frames);
        EXPECT_EQ(engine_sent().find(cancel_sequence()) != std::string::npos, c.cancel);
        EXPECT_EQ(status.texts().back(), xfer_result_text(c.result));
    }
}

TEST_F(XmodemSendTest, MissingLineCallbacks) {
    StatusLog log;
    XferLink link;
    link.status = log.callback();
    link.get = [](int32_t, int*) { return kXferNoByte; };
    // Called directly, because send() works with a complete link. The missing callback is reported
    // through status like any other result.
    EXPECT_EQ(xmodem_send(128, reader(), link), XferResult::NoPut);
    link.put = [](uint8_t) { return 0; };
    link.get = nullptr;
    EXPECT_EQ(xmodem_send(128, reader(), link), XferResult::NoGet);
    EXPECT_EQ(log.texts(), (std::vector<std::string>{"NULL Transmit function pointer",
                                                     "NULL Receive function pointer"}));
}

TEST_F(XmodemSendTest, DrainIsCalledOnceBeforeTheFirstEot) {
    // 200 bytes make two blocks, 128 and 72 bytes with padding.
    source = xfer_pattern(200);
    std::string sent_at_drain;
    int drains = 0;
    sim_run(
        line,
        [&] {
            // The link gets a drain callback of its own here, which is why the test calls sim_run
            // itself instead of send().
            XferLink k = engine_link();
            k.drain = [&] {
                ++drains;
                sent_at_drain = engine_sent();
            };
            result = xmodem_send(128, reader(), k);
        },
        [&] { accept_all('C'); });
    EXPECT_EQ(result, XferResult::Success);
    EXPECT_EQ(drains, 1);
    // What had been sent when drain was called is exactly the two blocks: nothing was held back
    // and the EOT was not out yet.
    EXPECT_EQ(sent_at_drain, xfer_frames(source, 128, true)[0] + xfer_frames(source, 128, true)[1]);
}

}  // namespace
}  // namespace fg

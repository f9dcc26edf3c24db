// The XMODEM receiver against scripted senders on the simulated line: the
// CRC start and the checksum fallback, block sizes in any mix, repeats and
// blocks out of sequence, every kind of damage, the confirmed end of file,
// cancelling, write and line failures, and line noise that must not end a
// transfer as a success.
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "comm/xmodem.h"
#include "tests/comm/xmodem_fixture.h"

namespace fg {
namespace {

class XmodemReceiveTest : public XmodemTest {
protected:
    // Reads what the receiver sends until `want` comes (within ms each); true when it came.
    bool peer_expect(uint8_t want, int32_t ms = 15000) {
        for (int ch = peer_get(ms); ch != kXferNoByte; ch = peer_get(ms)) {
            if (ch == want) return true;
        }
        return false;
    }
    // Sends a frame and waits for its ACK.
    void peer_block(const std::string& frame) {
        peer_put(frame);
        EXPECT_TRUE(peer_expect(kXferAck));
    }
    // Ends the file as a sender does: EOT, and EOT again for a NAK, until ACK.
    void peer_end() {
        for (int i = 0; i < 3; ++i) {
            peer_put(kXferEot);
            int ch = peer_get(15000);
            if (ch == kXferAck) return;
            EXPECT_EQ(ch, kXferNak);
        }
        ADD_FAILURE() << "EOT not acknowledged";
    }
    // Sends the whole file as a CRC sender would.
    void peer_send_file(std::string_view file, int length) {
        EXPECT_TRUE(peer_expect(kXferCrcStart));
        for (const std::string& f : xfer_frames(file, length, true)) peer_block(f);
        peer_end();
    }
    static std::string padded(std::string s, size_t length) {
        s.resize((s.size() / length + 1) * length, static_cast<char>(kXferPad));
        return s;
    }
};

TEST_F(XmodemReceiveTest, CrcTransferWritesEveryBlockWhole) {
    const std::string file = xfer_pattern(300);
    receive([&] { peer_send_file(file, 128); });
    EXPECT_EQ(result, XferResult::Success);
    EXPECT_EQ(written, padded(file, 128));
    EXPECT_EQ(status.calls, (std::vector<StatusLog::Call>{{0, 0, ""},
                                                          {1, 128, ""},
                                                          {2, 256, ""},
                                                          {3, 384, ""},
                                                          {-1, -1, "Transmission Successful"}}));
    // The first "C" goes out after one second without input.
    EXPECT_EQ(line.sent(kEngine).front().at_ms, 1000);
}

TEST_F(XmodemReceiveTest, FallsBackToChecksumAfterTenCrcRequests) {
    const std::string file = xfer_pattern(130);
    receive([&] {
        EXPECT_TRUE(peer_expect(kXferNak, 20000));
        for (const std::string& f : xfer_frames(file, 128, false)) peer_block(f);
        peer_end();
    });
    EXPECT_EQ(result, XferResult::Success);
    EXPECT_EQ(written, padded(file, 128));
    const auto& sent = line.sent(kEngine);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(sent[i].byte, kXferCrcStart);
        EXPECT_EQ(sent[i].at_ms, 1000 + 3000 * i);
    }
    EXPECT_EQ(sent[10].byte, kXferNak);
    EXPECT_EQ(sent[10].at_ms, 31000);
}

TEST_F(XmodemReceiveTest, SilentSenderEndsAfterTenCrcAndTenNakRequests) {
    receive([&] { (void)peer_burst(200000, 200000); });
    EXPECT_EQ(result, XferResult::HeaderTimeout);
    EXPECT_EQ(engine_sent(), std::string(10, 'C') + std::string(10, '\x15'));
    EXPECT_EQ(ended_at, 1000 + 10 * 3000 + 10 * 10000);
    EXPECT_EQ(status.texts(),
              (std::vector<std::string>{"Timed out waiting for SOH", "Timed out waiting for SOH"}));
}

TEST_F(XmodemReceiveTest, BlockSizesInAnyMix) {
    const std::string a = xfer_pattern(128, 1), b = xfer_pattern(1024, 2), c = xfer_pattern(100, 3);
    receive([&] {
        EXPECT_TRUE(peer_expect(kXferCrcStart));
        peer_block(xfer_frame(1, a, 128, true));
        peer_block(xfer_frame(2, b, 1024, true));
        peer_block(xfer_frame(3, c, 128, true));
        peer_block(xfer_frame(4, b, 1024, true));
        peer_end();
    });
    EXPECT_EQ(result, XferResult::Success);
    EXPECT_EQ(written, a + b + padded(c, 128) + b);
    EXPECT_EQ(status.calls[4], (StatusLog::Call{4, 128 + 1024 + 128 + 1024, ""}));
}

TEST_F(XmodemReceiveTest, RepeatedBlockIsAcknowledgedAndWrittenOnce) {
    const std::string file = xfer_pattern(256);
    receive([&] {
        EXPECT_TRUE(peer_expect(kXferCrcStart));
        auto frames = xfer_frames(file, 128, true);
        peer_block(frames[0]);
        peer_block(frames[0]);  // as after a lost ACK
        peer_block(frames[1]);
        peer_block(frames[1]);
        peer_block(frames[2]);
        peer_end();
    });
    EXPECT_EQ(result, XferResult::Success);
    EXPECT_EQ(written, padded(file, 128));
}

TEST_F(XmodemReceiveTest, BlockOutOfSequenceCancels) {
    receive([&] {
        EXPECT_TRUE(peer_expect(kXferCrcStart));
        peer_block(xfer_frame(1, "one", 128, true));
        peer_put(xfer_frame(3, "three", 128, true));
        (void)peer_burst();
    });
    EXPECT_EQ(result, XferResult::OutOfSequence);
    EXPECT_EQ(engine_sent().substr(engine_sent().size() - 16), cancel_sequence());
    EXPECT_EQ(written, padded("one", 128));
}

TEST_F(XmodemReceiveTest, DamagedBlockIsAskedForAgainOnceTheLineIsQuiet) {
    const std::string good = xfer_frame(1, "payload", 128, true);
    struct Case {
        const char* name;
        std::string damaged;   // sent in place of the block
        int damaged_at = -1;   // a byte of it that arrives damaged
        int pause_after = -1;  // a pause of 2500 ms after this many bytes
        const char* shown;
    } cases[] = {
        {"wrong complement", good.substr(0, 2) + "\x01" + good.substr(3), -1, -1,
         "Block mismatch in packet header"},
        {"wrong CRC high byte", good.substr(0, 131) + std::string(1, '\0') + good.substr(132), -1,
         -1, "CRC is incorrect"},
        {"wrong CRC low byte", good.substr(0, 132) + std::string(1, '\0'), -1, -1,
         "CRC is incorrect"},
        {"wrong data byte", good.substr(0, 40) + "X" + good.substr(41), -1, -1, "CRC is incorrect"},
        {"no block number", good.substr(0, 1), -1, -1, "Timed out waiting for data - line 432"},
        {"no complement", good.substr(0, 2), -1, -1, "Timed out waiting for data - line 444"},
        {"data cut short", good.substr(0, 50), -1, -1, "Timed out waiting for data - line 469"},
        {"no CRC", good.substr(0, 131), -1, -1, "Timed out waiting for data - line 487"},
        {"no second CRC byte", good.substr(0, 132), -1, -1, "Timed out waiting for data"},
        {"a gap of 2.5 s inside", good, -1, 60, "Timed out waiting for data - line 469"},
        {"a damaged byte inside", good, 70, -1, "Received character error"},
    };
    for (const Case& c : cases) {
        for (bool blocks : {false, true}) {  // byte by byte and through get_block
            SCOPED_TRACE(testing::Message() << c.name << (blocks ? ", get_block" : ""));
            line.reset();
            use_blocks = blocks;
            status = {};
            written.clear();
            int64_t last_put = 0, nak_at = 0;
            receive([&] {
                EXPECT_TRUE(peer_expect(kXferCrcStart));
                for (size_t i = 0; i < c.damaged.size(); ++i) {
                    if (static_cast<int>(i) == c.pause_after) (void)peer_get(2500);
                    (void)line.put(kPeer, static_cast<uint8_t>(c.damaged[i]),
                                   static_cast<int>(i) == c.damaged_at);
                }
                last_put = line.now();
                EXPECT_TRUE(peer_expect(kXferNak));
                nak_at = line.now();
                peer_block(good);
                peer_end();
            });
            EXPECT_EQ(result, XferResult::Success);
            EXPECT_EQ(written, padded("payload", 128));
            auto texts = status.texts();
            ASSERT_FALSE(texts.empty());
            EXPECT_EQ(texts.front(), c.shown);
            // The NAK waits for a second of quiet after what the receiver read or
            // timed out on (a timed-out byte is waited for 2 s first).
            EXPECT_GE(nak_at - last_put, 1000);
            EXPECT_LE(nak_at - last_put, 3000);
        }
    }
}

TEST_F(XmodemReceiveTest, WrongChecksumIsAskedForAgain) {
    std::string bad = xfer_frame(1, "sum", 128, false);
    bad.back() = static_cast<char>(bad.back() + 1);
    receive([&] {
        EXPECT_TRUE(peer_expect(kXferNak, 40000));
        peer_put(bad);
        EXPECT_TRUE(peer_expect(kXferNak));
        peer_block(xfer_frame(1, "sum", 128, false));
        peer_end();
    });
    EXPECT_EQ(result, XferResult::Success);
    EXPECT_EQ(status.texts(),
              (std::vector<std::string>{"Timed out waiting for SOH", "Checksum is incorrect",
                                        "Transmission Successful"}));
    EXPECT_EQ(written, padded("sum", 128));
}

TEST_F(XmodemReceiveTest, SilenceAfterAGoodBlockGetsTheAckAgainTenTimes) {
    std::vector<int64_t> acks;
    receive([&] {
        EXPECT_TRUE(peer_expect(kXferCrcStart));
        peer_put(xfer_frame(1, "a", 128, true));
        for (int ch = peer_get(15000); ch == kXferAck; ch = peer_get(15000))
            acks.push_back(line.now());
    });
    EXPECT_EQ(result, XferResult::HeaderTimeout);
    ASSERT_EQ(acks.size(), 10u);
    for (size_t i = 1; i < acks.size(); ++i) EXPECT_EQ(acks[i] - acks[i - 1], 10000);
}

// Regression: a garbled header after a good block was answered with another
// ACK, which the sender took for the acknowledgement of the garbled block.
TEST_F(XmodemReceiveTest, GarbledHeaderAfterAGoodBlockIsAskedForWithNak) {
    const std::string file = xfer_pattern(200);
    auto frames = xfer_frames(file, 128, true);
    receive([&] {
        EXPECT_TRUE(peer_expect(kXferCrcStart));
        peer_block(frames[0]);
        std::string garbled = frames[1];
        garbled[0] = '?';
        peer_put(garbled);
        EXPECT_EQ(peer_get(5000), kXferNak);
        peer_block(frames[1]);
        peer_end();
    });
    EXPECT_EQ(result, XferResult::Success);
    EXPECT_EQ(written, padded(file, 128));
    EXPECT_EQ(engine_sent(), "C\x06\x15\x06\x15\x06");
}

// A lone EOT in answer to the start (a stray Ctrl-D, or a sender with an
// empty file) is no file: the start is asked for again, and a start that never
// comes ends with HeaderTimeout after ten "C" and ten NAK, nothing acknowledged.
TEST_F(XmodemReceiveTest, EotInAnswerToTheStartIsNoFile) {
    const std::string file = xfer_pattern(100);
    receive([&] {
        EXPECT_TRUE(peer_expect(kXferCrcStart));
        peer_put(kXferEot);
        peer_send_file(file, 128);
    });
    EXPECT_EQ(result, XferResult::Success);
    EXPECT_EQ(written, padded(file, 128));
    EXPECT_EQ(engine_sent(), "CC\x06\x15\x06");

    line.reset();
    written.clear();
    status.calls.clear();
    receive([&] {
        for (int ch = peer_get(15000); ch != kXferNoByte; ch = peer_get(15000))
            if (ch == kXferCrcStart || ch == kXferNak) peer_put(kXferEot);
    });
    EXPECT_EQ(result, XferResult::HeaderTimeout);
    EXPECT_EQ(written, "");
    EXPECT_EQ(engine_sent(), std::string(10, 'C') + std::string(10, '\x15'));
    EXPECT_EQ(status.calls.back().text, "Timed out waiting for SOH");
}

TEST_F(XmodemReceiveTest, StrayByteInPlaceOfTheEotStillEndsTheFile) {
    receive([&] {
        EXPECT_TRUE(peer_expect(kXferCrcStart));
        peer_block(xfer_frame(1, "a", 128, true));
        peer_put('?');  // an EOT hit by noise
        EXPECT_EQ(peer_get(5000), kXferNak);
        peer_end();
    });
    EXPECT_EQ(result, XferResult::Success);
    EXPECT_EQ(written, padded("a", 128));
}

TEST_F(XmodemReceiveTest, EndOfFileIsConfirmedWithANakBeforeTheAck) {
    int64_t eot_at = 0, nak_at = 0;
    receive([&] {
        EXPECT_TRUE(peer_expect(kXferCrcStart));
        peer_block(xfer_frame(1, "end", 128, true));
        eot_at = line.now();
        peer_put(kXferEot);
        EXPECT_EQ(peer_get(1000), kXferNak);
        nak_at = line.now();
        peer_put(kXferEot);
        EXPECT_EQ(peer_get(1000), kXferAck);
    });
    EXPECT_EQ(result, XferResult::Success);
    EXPECT_EQ(nak_at - eot_at, 100);
    EXPECT_EQ(status.texts(), (std::vector<std::string>{"Transmission Successful"}));
}

TEST_F(XmodemReceiveTest, WriteFailureEndsAfterTheBlockIsCounted) {
    write_room = 100;
    receive([&] {
        EXPECT_TRUE(peer_expect(kXferCrcStart));
        peer_put(xfer_frame(1, "disk", 128, true));
        (void)peer_burst();
    });
    EXPECT_EQ(result, XferResult::WriteError);
    EXPECT_EQ(status.calls, (std::vector<StatusLog::Call>{
                                {0, 0, ""}, {1, 100, ""}, {-1, -1, "Error writing the file"}}));
    EXPECT_EQ(engine_sent(), std::string("C").append(cancel_sequence()));
}

TEST_F(XmodemReceiveTest, CancelOrOtherBytesInPlaceOfABlock) {
    struct Case {
        const char* name;
        std::string sent;
        XferResult result;
        bool cancel;
    } cases[] = {
        {"CAN CAN", "\x18\x18", XferResult::SenderCancelled, true},
        {"CAN and another byte", "\x18x", XferResult::InvalidHeader, false},
        {"CAN alone", "\x18", XferResult::InvalidHeader, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        line.reset();
        status = {};
        written.clear();
        receive([&] {
            EXPECT_TRUE(peer_expect(kXferCrcStart));
            peer_block(xfer_frame(1, "a", 128, true));
            peer_put(c.sent);
            (void)peer_burst(5000);
        });
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(engine_sent(), std::string("C\x06") + (c.cancel ? cancel_sequence() : ""));
        EXPECT_EQ(status.texts().back(), xfer_result_text(c.result));
    }
}

TEST_F(XmodemReceiveTest, DamagedByteInPlaceOfABlockEndsTheTransfer) {
    receive([&] {
        EXPECT_TRUE(peer_expect(kXferCrcStart));
        (void)line.put(kPeer, kXferSoh, true);
        (void)peer_burst(5000);
    });
    EXPECT_EQ(result, XferResult::CharError);
    EXPECT_EQ(engine_sent(), "C");
}

TEST_F(XmodemReceiveTest, LineGoneOrLocalCancel) {
    line.fail_puts_after(kEngine, 2);
    receive([&] {
        EXPECT_TRUE(peer_expect(kXferCrcStart));
        peer_block(xfer_frame(1, "a", 128, true));
        peer_put(xfer_frame(2, "b", 128, true));
        (void)peer_burst(12000);
    });
    EXPECT_EQ(result, XferResult::Offline);
    EXPECT_EQ(written, padded("a", 128) + padded("b", 128));

    line.reset();
    written.clear();
    abort_after_blocks = 1;
    receive([&] {
        EXPECT_TRUE(peer_expect(kXferCrcStart));
        peer_put(xfer_frame(1, "a", 128, true));
        (void)peer_burst(5000);
    });
    EXPECT_EQ(result, XferResult::UserCancelled);
    EXPECT_EQ(engine_sent(), std::string("C").append(cancel_sequence()));
}

TEST_F(XmodemReceiveTest, MissingLineCallbacks) {
    XferLink link;
    EXPECT_EQ(xmodem_receive(writer(), link), XferResult::NoPut);
    link.put = [](uint8_t) { return 0; };
    EXPECT_EQ(xmodem_receive(writer(), link), XferResult::NoGet);
}

// Regression: a lost header in front of block 4 left its number, 0x04, first
// on the line, and the receiver took it for the end of the file.
TEST_F(XmodemReceiveTest, LostHeaderInFrontOfBlockFourIsNotTakenForTheEnd) {
    const std::string file = xfer_pattern(600);
    receive([&] {
        EXPECT_TRUE(peer_expect(kXferCrcStart));
        auto frames = xfer_frames(file, 128, true);
        for (int i = 0; i < 3; ++i) peer_block(frames[i]);
        peer_put(frames[3].substr(1));  // the SOH is lost
        EXPECT_TRUE(peer_expect(kXferNak));
        peer_block(frames[3]);
        peer_block(frames[4]);
        peer_end();
    });
    EXPECT_EQ(result, XferResult::Success);
    EXPECT_EQ(written, padded(file, 128));
}

// Regression: noise turning a header into 0x04 ended the transfer as a
// success with the rest of the file missing.
TEST_F(XmodemReceiveTest, HeaderTurnedIntoEotIsNotTakenForTheEnd) {
    const std::string file = xfer_pattern(300);
    receive([&] {
        EXPECT_TRUE(peer_expect(kXferCrcStart));
        auto frames = xfer_frames(file, 128, true);
        peer_block(frames[0]);
        std::string hit = frames[1];
        hit[0] = kXferEot;
        peer_put(hit);
        EXPECT_TRUE(peer_expect(kXferNak));
        peer_block(frames[1]);
        peer_block(frames[2]);
        peer_end();
    });
    EXPECT_EQ(result, XferResult::Success);
    EXPECT_EQ(written, padded(file, 128));
}

// Regression: a sender that took a stray byte for the ACK of a damaged block
// went on to EOT, and the file was reported received without that block.
TEST_F(XmodemReceiveTest, EotAfterADamagedBlockIsRefused) {
    receive([&] {
        EXPECT_TRUE(peer_expect(kXferCrcStart));
        peer_block(xfer_frame(1, "a", 128, true));
        peer_put(xfer_frame(2, "b", 128, true).substr(0, 60));
        for (int i = 0; i < 12 && peer_expect(kXferNak); ++i) peer_put(kXferEot);
    });
    // Each refused EOT is a wrong byte in place of a header: the sender that
    // keeps sending it is cancelled as one that makes no progress.
    EXPECT_EQ(result, XferResult::NoProgress);
    EXPECT_EQ(engine_sent().substr(engine_sent().size() - 16), cancel_sequence());
    EXPECT_EQ(written, padded("a", 128));
}

// A sender that brings no new data cannot hold the line: the tenth repeat,
// damaged block or wrong header byte in a row is cancelled, whatever the mix,
// and what came before stays written.
TEST_F(XmodemReceiveTest, SenderWithoutProgressIsCancelledAtTheTenthBlock) {
    const std::string one = xfer_frame(1, "one", 128, true);
    std::string damaged = xfer_frame(2, "two", 128, true);
    damaged[60] = static_cast<char>(damaged[60] ^ 0x40);
    struct Case {
        const char* name;
        bool first_good;                  // block 1 arrives whole first
        std::vector<std::string> stalls;  // sent in turn, each after the receiver's answer
        std::string kept;
    } cases[] = {
        {"block 1 repeated", true, {one}, padded("one", 128)},
        {"damaged blocks from the start", false, {one.substr(0, 131) + "\x00\x00"}, ""},
        {"damaged blocks after block 1", true, {damaged}, padded("one", 128)},
        {"a wrong byte in place of every header", true, {"z"}, padded("one", 128)},
        {"repeats and damage in turn", true, {one, damaged, "z"}, padded("one", 128)},
    };
    for (const Case& c : cases) {
        for (bool blocks : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.name << (blocks ? ", get_block" : ""));
            line.reset();
            use_blocks = blocks;
            status = {};
            written.clear();
            int sent = 0;
            std::string last_heard;
            receive([&] {
                EXPECT_TRUE(peer_expect(kXferCrcStart));
                if (c.first_good) peer_block(one);
                for (; sent < 100; ++sent) {
                    peer_put(c.stalls[static_cast<size_t>(sent) % c.stalls.size()]);
                    last_heard = peer_burst(25000);
                    if (last_heard.find(static_cast<char>(kXferCan)) != std::string::npos) break;
                }
            });
            EXPECT_EQ(result, XferResult::NoProgress);
            EXPECT_EQ(sent + 1, kXferNoProgressLimit);
            EXPECT_EQ(last_heard, cancel_sequence());
            EXPECT_EQ(written, c.kept);
            EXPECT_EQ(status.texts().back(), "Too many bad or repeated blocks");
        }
    }
}

// The count is of blocks in a row: each new block starts it again, so a slow
// or noisy sender that gets through now and then is never cancelled.
TEST_F(XmodemReceiveTest, NewBlockStartsTheCountOfBlocksWithoutProgressAgain) {
    const std::string file = xfer_pattern(3 * 128);
    const auto frames = xfer_frames(file, 128, true);
    receive([&] {
        EXPECT_TRUE(peer_expect(kXferCrcStart));
        for (size_t i = 0; i < frames.size(); ++i) {
            std::string damaged = frames[i];
            damaged[10] = static_cast<char>(damaged[10] ^ 1);
            for (int k = 0; k < kXferNoProgressLimit - 1; ++k) {
                peer_put(k % 2 == 0 ? damaged : (i == 0 ? "z" : frames[i - 1]));
                (void)peer_burst(25000);
            }
            peer_block(frames[i]);
        }
        peer_end();
    });
    EXPECT_EQ(result, XferResult::Success);
    EXPECT_EQ(written, padded(file, 128));
}

TEST_F(XmodemReceiveTest, NoiseFloodDoesNotHoldTheReceiver) {
    receive([&] {
        EXPECT_TRUE(peer_expect(kXferCrcStart));
        peer_put(std::string(1, kXferSoh) + std::string(100000, 'z'));
        (void)peer_burst(20000);
    });
    EXPECT_NE(result, XferResult::Success);
}

}  // namespace
}  // namespace fg

namespace fg {
namespace {

// The receiver on a DosFile gathers blocks into chunks: the file is whole
// when the end is acknowledged, and a file that takes no write ends the
// transfer with a cancel instead of the last ACK.
class XmodemFileReceiveTest : public XmodemReceiveTest {
protected:
    void SetUp() override {
        char dir[] = "/tmp/fg-xmodem-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        dir_ = dir;
        ASSERT_TRUE(fs_.map_drive(2, dir_));  // C:
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    void receive_into(DosFile& f, const std::function<void()>& peer, XferRoom room = {}) {
        sim_run(
            line,
            [&] {
                XferLink k = engine_link();
                k.room = room;
                result = xmodem_receive(f, k);
            },
            peer);
    }
    std::string on_disk(const char* name) const {
        std::ifstream in(dir_ + "/" + name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::string dir_;
    DosFs fs_;
};

TEST_F(XmodemFileReceiveTest, WholeFileOnDiskBeforeTheLastAck) {
    const std::string file = xfer_pattern(kFileChunk * 3 / 2 + 100);
    DosFile f = fs_.open("C:\\IN.BIN", OpenMode::Write, false);
    ASSERT_TRUE(f.is_open());
    std::string at_end;
    receive_into(f, [&] {
        EXPECT_TRUE(peer_expect(kXferCrcStart));
        for (const std::string& fr : xfer_frames(file, kXferLongBlock, true)) peer_block(fr);
        peer_put(kXferEot);
        EXPECT_EQ(peer_get(15000), kXferNak);
        peer_put(kXferEot);
        EXPECT_EQ(peer_get(15000), kXferAck);
        at_end = on_disk("IN.BIN");  // when the sender hears the end acknowledged
    });
    EXPECT_EQ(result, XferResult::Success);
    EXPECT_EQ(at_end, padded(file, kXferLongBlock));
    EXPECT_TRUE(f.close());
}

TEST_F(XmodemFileReceiveTest, FileThatTakesNoWriteIsCancelledNotAcknowledged) {
    {
        DosFile make = fs_.open("C:\\RO.BIN", OpenMode::Write, false);
        ASSERT_TRUE(make.close());
    }
    DosFile f = fs_.open("C:\\RO.BIN", OpenMode::Read, false);  // every write fails
    ASSERT_TRUE(f.is_open());
    const std::string file = xfer_pattern(300);
    int after_end = kXferNoByte;
    receive_into(f, [&] {
        EXPECT_TRUE(peer_expect(kXferCrcStart));
        for (const std::string& fr : xfer_frames(file, kXferShortBlock, true)) peer_block(fr);
        peer_put(kXferEot);
        EXPECT_EQ(peer_get(15000), kXferNak);
        peer_put(kXferEot);
        after_end = peer_get(15000);
    });
    EXPECT_EQ(result, XferResult::WriteError);
    EXPECT_EQ(after_end, kXferCan);
}

// A file that outgrows the room the disk's reserve leaves is cancelled at the
// chunk that would not fit; that chunk never reaches the disk.
TEST_F(XmodemFileReceiveTest, WriteTheRoomRefusesIsCancelledNotWritten) {
    const std::string file = xfer_pattern(kFileChunk * 5 / 2);
    DosFile f = fs_.open("C:\\IN.BIN", OpenMode::Write, false);
    ASSERT_TRUE(f.is_open());
    std::vector<size_t> asked;
    const XferRoom room = [&](size_t n) {
        asked.push_back(n);
        return asked.size() < 2;  // room for the first chunk only
    };
    std::string after;
    receive_into(
        f,
        [&] {
            EXPECT_TRUE(peer_expect(kXferCrcStart));
            for (const std::string& fr : xfer_frames(file, kXferLongBlock, true)) {
                peer_put(fr);
                after = peer_burst(15000);
                if (after.empty() || after[0] != static_cast<char>(kXferAck)) break;
            }
        },
        room);
    EXPECT_EQ(result, XferResult::WriteError);
    EXPECT_EQ(after.substr(0, 8), std::string(8, static_cast<char>(kXferCan)));
    EXPECT_EQ(asked, (std::vector<size_t>{kFileChunk, kFileChunk}));
    EXPECT_TRUE(f.close());
    EXPECT_EQ(on_disk("IN.BIN"), file.substr(0, kFileChunk));
}

}  // namespace
}  // namespace fg

// The XMODEM sender against the XMODEM receiver on the simulated line: every
// file size that meets a block edge, both block sizes and both check modes;
// then hundreds of transfers over a line that corrupts, drops, duplicates and
// delays bytes, where a transfer reported as a success must have delivered
// the file unchanged.
#include <cstdio>
#include <random>

#include "comm/xmodem.h"
#include "tests/comm/xmodem_fixture.h"

namespace fg {
namespace {

class XmodemPairTest : public XmodemTest {
protected:
    // Runs our sender on the peer end and our receiver on the engine end.
    void transfer(int block_size) {
        sim_run(
            line,
            [&] {
                XferLink k = engine_link();
                result = xmodem_receive(writer(), k);
            },
            [&] {
                XferLink k = line.link(kPeer, use_blocks);
                k.status = sender_status.callback();
                sender_result = xmodem_send(block_size, reader(), k);
            });
    }
    // The received file is the sent one followed by padding only, less than a block of it.
    static bool same_apart_from_padding(const std::string& sent, const std::string& got,
                                        int block_size) {
        if (got.size() < sent.size() || got.compare(0, sent.size(), sent) != 0) return false;
        if (got.size() - sent.size() > static_cast<size_t>(block_size)) return false;
        if (got.size() - sent.size() == static_cast<size_t>(block_size) &&
            sent.size() % static_cast<size_t>(block_size) != 0)
            return false;
        return got.find_first_not_of(static_cast<char>(kXferPad), sent.size()) == std::string::npos;
    }
    StatusLog sender_status;
    XferResult sender_result = XferResult::Success;
};

TEST_F(XmodemPairTest, EverySizeBothBlockSizesBothModes) {
    const size_t sizes[] = {0, 1, 127, 128, 129, 1023, 1024, 1025, 300000};
    for (bool crc : {true, false}) {
        for (int block_size : {128, 1024}) {
            for (size_t size : sizes) {
                SCOPED_TRACE(testing::Message()
                             << "crc " << crc << " block " << block_size << " size " << size);
                line.reset();
                // Without the "C" reaching it the sender answers the NAK: checksum mode.
                if (!crc) line.set_filter(kEngine, [](uint8_t b) { return b != kXferCrcStart; });
                status = {};
                written.clear();
                source = xfer_pattern(size, static_cast<uint32_t>(size));
                read_pos = 0;
                use_blocks = block_size == 1024;
                transfer(block_size);
                EXPECT_EQ(result, XferResult::Success);
                EXPECT_EQ(sender_result, XferResult::Success);
                const size_t blocks = size / static_cast<size_t>(block_size) + 1;
                EXPECT_EQ(written.size(), blocks * static_cast<size_t>(block_size));
                EXPECT_TRUE(same_apart_from_padding(source, written, block_size));
                EXPECT_EQ(status.calls.back().text, "Transmission Successful");
                EXPECT_EQ(sender_status.calls.back().text, "Transmission Successful");
            }
        }
    }
}

TEST_F(XmodemPairTest, NoisyLineNeverDeliversAWrongFileAsASuccess) {
    // Rates per byte in each direction, with a different seed per transfer;
    // the last two hit most 1K blocks at least once.
    const SimFaults faults[] = {
        {0.0005, 0.0, 0.0, 0.0, 0},
        {0.0, 0.0005, 0.0, 0.0, 0},
        {0.0, 0.0, 0.0005, 0.0, 0},
        {0.0, 0.0, 0.0, 0.0005, 3000},
        {0.0005, 0.0005, 0.0005, 0.0005, 12000},
        {0.002, 0.001, 0.001, 0.0005, 2500},
    };
    constexpr int kTransfers = 400;
    int receiver_ok = 0, sender_ok = 0, both_ok = 0, damaged_blocks = 0;
    std::mt19937 pick(2024);
    for (int i = 0; i < kTransfers; ++i) {
        const SimFaults& f = faults[i % std::size(faults)];
        const bool heavy = i % std::size(faults) == std::size(faults) - 1;
        const int block_size = i % 2 && !heavy ? 1024 : 128;
        const size_t size = std::uniform_int_distribution<size_t>(0, 6000)(pick);
        SCOPED_TRACE(testing::Message() << "transfer " << i << " size " << size);
        line.reset(static_cast<uint32_t>(1000 + i));
        line.set_faults(kEngine, f);
        line.set_faults(kPeer, f);
        status = {};
        sender_status = {};
        written.clear();
        source = xfer_pattern(size, static_cast<uint32_t>(i));
        read_pos = 0;
        use_blocks = i % 3 == 0;
        transfer(block_size);
        const bool intact = same_apart_from_padding(source, written, block_size);
        if (result == XferResult::Success) {
            ++receiver_ok;
            EXPECT_TRUE(intact) << "receiver reported success with a wrong file";
        }
        if (sender_result == XferResult::Success) {
            ++sender_ok;
            EXPECT_TRUE(intact) << "sender reported success with a wrong file";
        }
        both_ok += result == XferResult::Success && sender_result == XferResult::Success;
        for (const auto& c : status.calls) {
            damaged_blocks += c.text == "CRC is incorrect" ||
                              c.text == "Block mismatch in packet header" ||
                              c.text.starts_with("Timed out waiting for data");
        }
    }
    std::printf(
        "[ noisy line ] %d transfers: receiver success %d, sender success %d, both %d; "
        "%d damaged blocks asked for again\n",
        kTransfers, receiver_ok, sender_ok, both_ok, damaged_blocks);
    // Most transfers get through the noise.
    EXPECT_GT(both_ok, kTransfers * 2 / 3);
}

}  // namespace
}  // namespace fg

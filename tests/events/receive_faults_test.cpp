// A call event's received file under a failing disk: every file operation
// of receiving a file that replaces a local one, and one under a new name,
// failed in turn with each error it can return. The local file is the old
// one unless the log says the download was successful, no temporary file is
// left, and the next download lands.
#include <gtest/gtest.h>

#include <string>

#include "comm/xmodem.h"
#include "core/log.h"
#include "events/event_run.h"
#include "events/remote_transfer.h"
#include "tests/support/fault_matrix.h"
#include "tests/support/session_host.h"

namespace fg {
namespace {

constexpr int kBlocks = 3;

std::string block_data(int number) {
    std::string d(kXferShortBlock, '\0');
    for (size_t i = 0; i < d.size(); ++i) d[i] = static_cast<char>(number * 7 + i);
    return d;
}
std::string frame(int number) {
    const std::string data = block_data(number);
    const uint16_t crc = crc16_block(0, reinterpret_cast<const uint8_t*>(data.data()), data.size());
    std::string f = {static_cast<char>(kXferSoh), static_cast<char>(number),
                     static_cast<char>(255 - number)};
    return f + data + static_cast<char>(crc >> 8) + static_cast<char>(crc & 0xFF);
}
std::string ack() { return std::string(1, static_cast<char>(kXferAck)); }

// An event whose one step receives DATA.TXT (or NEXT.TXT), the remote on the
// scripted line.
class ReceiveRig : public SessionHost {
public:
    ReceiveRig() {
        h.cfg.log_enabled = true;
        CallEvent& ev = h.cfg.events[0];
        ev.time = ClockTime{3, 0};
        ev.dial = "ATDT5551212";
        h.cfg.event_count = 1;
        h.cfg.call_defined = true;
        caller->set_clock(&clock);
        log_event(h, 0);
    }
    // The remote sends the blocks and comes back to its menu.
    void remote_sends(const char* name) {
        CallEvent& ev = h.cfg.events[0];
        CallTransfer& t = ev.transfers[0];
        ev.transfer_count = 1;
        t.direction = TransferDirection::Receive;
        t.file_name = name;
        t.protocol = RemoteProtocol::Xmodem;
        t.replace = true;
        caller->forget_rest();
        std::string after = "C";
        for (int i = 1; i <= kBlocks; ++i) {
            caller->add(after, frame(i));
            after = ack();
        }
        caller->add(after, std::string(1, static_cast<char>(kXferEot)));
        caller->add(std::string(1, static_cast<char>(kXferNak)),
                    std::string(1, static_cast<char>(kXferEot)));
        caller->add(ack(), "\r\n    Select One : ");
    }
    StepEnd receive() { return receive_remote_file(h, event_run_start(h, 0), 0); }
    std::string log() {
        log_commit(h);
        return read_file("FERNGATE.TMP");
    }
};

void receive_matrix(const char* path, bool replacing) {
    std::string data;
    for (int i = 1; i <= kBlocks; ++i) data += block_data(i);
    fault_matrix(path, [&](const FaultCase* c) -> OpCounts {
        ReceiveRig r;
        if (replacing) r.write_file("DATA.TXT", "old");
        r.remote_sends("DATA.TXT");
        fault_arm(r.files, c);
        const StepEnd end = r.receive();
        const OpCounts counts = fault_done(r.files, c);
        r.files.clear();
        const bool logged_ok =
            r.log().find("\tDownload of DATA.TXT successful") != std::string::npos;
        if (!c || c->ridden_out()) {
            EXPECT_EQ(end, StepEnd::Done);
        }
        EXPECT_FALSE(r.file_exists("FERNGATE.RCV"));
        if (end == StepEnd::Done) {
            EXPECT_EQ(r.read_file("DATA.TXT"), data);
        } else {
            EXPECT_FALSE(logged_ok) << r.log();
            if (replacing) {
                EXPECT_EQ(r.read_file("DATA.TXT"), "old");
            } else {
                EXPECT_FALSE(r.file_exists("DATA.TXT"));
            }
        }
        // The next download lands.
        r.remote_sends("NEXT.TXT");
        EXPECT_EQ(r.receive(), StepEnd::Done);
        EXPECT_EQ(r.read_file("NEXT.TXT"), data);
        return counts;
    });
}

TEST(ReceiveFaults, EveryStepOfAFileThatReplacesALocalOne) {
    receive_matrix("call event receive, replacing", true);
}

TEST(ReceiveFaults, EveryStepOfAFileUnderANewName) {
    receive_matrix("call event receive, new name", false);
}

}  // namespace
}  // namespace fg

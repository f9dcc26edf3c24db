// A host with COM1 on an in-memory line that the test keeps (the port owns
// only a forwarding handle, so the line can be inspected after the port closed).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "comm/uart.h"
#include "host/host.h"
#include "platform/clock.h"
#include "platform/dosfs.h"
#include "platform/platform.h"
#include "tests/support/test_console.h"
#include "tests/support/test_line.h"

namespace fg {

// Forwards every call to a TestLine that outlives the port.
class LineHandle final : public Line {
public:
    explicit LineHandle(TestLine& l) : l_(l) {}
    int read(uint8_t* buf, int max) override { return l_.read(buf, max); }
    int write(const uint8_t* buf, int n) override { return l_.write(buf, n); }
    void set_speed(long bps, Framing f) override { l_.set_speed(bps, f); }
    void set_dtr(bool on) override { l_.set_dtr(on); }
    void set_rts(bool on) override { l_.set_rts(on); }
    bool dcd() override { return l_.dcd(); }
    bool ri() override { return l_.ri(); }
    bool service(int64_t now) override { return l_.service(now); }
    int64_t next_deadline() const override { return l_.next_deadline(); }
    bool flow_controlled() const override { return l_.flow_controlled(); }

private:
    TestLine& l_;
};

class CommTest : public ::testing::Test {
protected:
    CommTest() {
        clock.add(&console);
        os.open_line = [this](int n) -> std::unique_ptr<Line> {
            opened = n;
            if (refuse_open) return nullptr;
            return std::make_unique<LineHandle>(line);
        };
        h.cfg.port = 1;
        h.cfg.baud = 2400;
    }
    ~CommTest() override { h.port.reset(); }

    // Opens COM1 at 2400 8N1, as start-up does.
    void open_port() {
        h.port = com_open(h, 1);
        ASSERT_NE(h.port, nullptr);
        com_set_line(h, *h.port, h.cfg.baud, 'N', 8, 1);
    }
    SerialPort& port() { return *h.port; }
    int64_t now() { return clock.now_ms(); }

    static constexpr int64_t kNoon = 1767268800000;  // 2026-01-01 12:00:00 UTC
    SimClock clock{kNoon};
    TestConsole console;
    DosFs fs;
    Platform os{clock, console, fs, {}};
    Host h{os};
    TestLine line{&clock};
    int opened = 0;
    bool refuse_open = false;
};

}  // namespace fg

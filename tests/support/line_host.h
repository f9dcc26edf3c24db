// A host for tests of the line-level modules: simulated clock, test console
// and COM1 on an in-memory TestLine that the test plays (as the caller or as
// the modem). Header-only so that each test layer links it with its own
// libraries.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "comm/uart.h"
#include "host/host.h"
#include "platform/clock.h"
#include "platform/dosfs.h"
#include "platform/platform.h"
#include "tests/support/test_line.h"
#include "tests/support/test_console.h"

namespace fg {

class LineHost {
public:
    LineHost() {
        clock.add(&console);
        os.open_line = [this](int) {
            auto l = std::make_unique<TestLine>(&clock);
            line = l.get();
            return std::unique_ptr<Line>(std::move(l));
        };
        h.cfg.port = 1;
        h.cfg.baud = 2400;
        h.port = com_open(h, 1);
        EXPECT_NE(h.port, nullptr);
        com_set_line(h, *h.port, h.cfg.baud, 'N', 8, 1);
        h.session.connect_speed = 2400;
    }
    ~LineHost() { com_close(h, h.port); }
    LineHost(const LineHost&) = delete;
    LineHost& operator=(const LineHost&) = delete;

    int64_t now() { return clock.now_ms(); }
    // The text of a screen row between two columns (inclusive).
    std::string row_text(int row, int from = 1, int to = kScreenCols) const {
        std::string s;
        for (int c = from; c <= to; ++c) s += static_cast<char>(console.screen().at(row, c).ch);
        return s;
    }

    SimClock clock{local_ms(1991, 1, 7, 14, 5, 9)};
    TestConsole console;
    DosFs fs;
    Platform os{clock, console, fs, {}};
    Host h{os};
    TestLine* line = nullptr;
};

}  // namespace fg

// A host for tests of the line-level modules: simulated clock, test console
// and COM1 on an in-memory TestLine that the test plays (as the caller or as
// the modem). Header-only so that each test layer links it with its own
// libraries.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "comm/uart.h"
#include "tests/support/test_host.h"
#include "tests/support/test_line.h"

namespace fg {

class LineHost : public TestHost {
public:
    LineHost() {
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
    ~LineHost() { h.port.reset(); }

    TestLine* line = nullptr;
};

}  // namespace fg

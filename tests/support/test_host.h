// The one host of the unit tests: a simulated clock, a test console, the DOS
// file layer (no drive mapped until the test maps one) on file operations a
// test can make fail (files), and a Host on them.
// The line and session fixtures build on it. Header-only so that each test
// layer links it with its own libraries.
#pragma once

#include <unistd.h>

#include <climits>
#include <cstdint>
#include <string>

#include "host/host.h"
#include "platform/clock.h"
#include "platform/dosfs.h"
#include "platform/platform.h"
#include "platform/screen.h"
#include "tests/support/fault_ops.h"
#include "tests/support/test_console.h"

namespace fg {

// Monday, 7 January 1991, 14:05:09: the clock time most tests start at.
inline int64_t test_start_ms() { return local_ms(1991, 1, 7, 14, 5, 9); }

class TestHost {
public:
    explicit TestHost(int64_t start_ms = test_start_ms()) : clock(start_ms) {
        clock.add(&console);
        char cwd[PATH_MAX];
        if (getcwd(cwd, sizeof cwd) != nullptr) start_dir_ = cwd;
    }
    // The process's directory back where the test found it: a test that
    // moved into a temporary drive leaves no later test of the same program
    // in a directory that is gone.
    ~TestHost() {
        if (!start_dir_.empty()) (void)chdir(start_dir_.c_str());
    }
    TestHost(const TestHost&) = delete;
    TestHost& operator=(const TestHost&) = delete;

    int64_t now() { return clock.now_ms(); }
    // The text of a screen row between two columns (inclusive).
    std::string row_text(int row, int from = 1, int to = kScreenCols) const {
        std::string s;
        for (int c = from; c <= to; ++c) s += static_cast<char>(console.screen().at(row, c).ch);
        return s;
    }

    SimClock clock;
    TestConsole console;
    FaultOps files;
    DosFs fs{files};
    Platform os{clock, console, fs, {}};
    Host h{os};

private:
    std::string start_dir_;
};

}  // namespace fg

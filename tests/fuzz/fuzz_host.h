// What the fuzz targets share: a temporary directory mapped as drive C: (made
// once per fuzzing process, removed at its exit), a test host on the
// simulated clock with COM1 on an in-memory test line, and the check that
// stops the run on a broken property. Header-only; each target is one file.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "comm/uart.h"
#include "tests/support/test_host.h"
#include "tests/support/test_line.h"

namespace fg {

// A broken property is a crash, so that libFuzzer keeps the input.
#define FUZZ_CHECK(cond)                                                                       \
    do {                                                                                       \
        if (!(cond)) {                                                                         \
            std::fprintf(stderr, "%s:%d: fuzz check failed: %s\n", __FILE__, __LINE__, #cond); \
            std::abort();                                                                      \
        }                                                                                      \
    } while (0)

// A directory for drive C: below the system's temporary directory, with the
// process standing in it. Removed when the process ends.
class FuzzDrive {
public:
    FuzzDrive() {
        char tmpl[] = "/tmp/fg-fuzz-XXXXXX";
        const char* made = mkdtemp(tmpl);
        if (made == nullptr) std::abort();
        root = made;
        root = std::filesystem::canonical(root).string();
        if (::chdir(root.c_str()) != 0) std::abort();
    }
    ~FuzzDrive() {
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
    FuzzDrive(const FuzzDrive&) = delete;
    FuzzDrive& operator=(const FuzzDrive&) = delete;

    std::string root;
};

// A test host with drive C: on dir (current, at its root) and, when asked,
// COM1 on a test line at 2400 bit/s.
class FuzzHost : public TestHost {
public:
    explicit FuzzHost(const std::string& dir, bool with_line = false) {
        if (!fs.map_drive(2, dir) || !fs.set_drive(2) || !fs.chdir("C:\\")) std::abort();
        h.cfg.boot_dir = "C:\\";
        h.cfg.boot_drive = 2;
        h.cfg.start_drive = 2;
        if (!with_line) return;
        os.open_line = [this](int) {
            auto l = std::make_unique<TestLine>(&clock);
            line = l.get();
            return std::unique_ptr<Line>(std::move(l));
        };
        h.cfg.port = 1;
        h.cfg.baud = 2400;
        h.port = com_open(h, 1);
        if (h.port == nullptr) std::abort();
        com_set_line(h, *h.port, h.cfg.baud, 'N', 8, 1);
        h.session.connect_speed = 2400;
    }
    ~FuzzHost() { h.port.reset(); }

    TestLine* line = nullptr;
};

}  // namespace fg

// A pseudo-terminal pair for tests of the serial device line: the test holds
// the master (the far side) and opens the line on the slave by its name.
// Header-only, so that each test layer uses it with its own libraries.
//
// <termios.h> is not included: the kernel's termios2 is used to look.
#pragma once

#include <asm/termbits.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/tty_line.h"

namespace fg {

class PtyTest : public ::testing::Test {
protected:
    void SetUp() override {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(master, 0);
        ASSERT_EQ(grantpt(master), 0);
        ASSERT_EQ(unlockpt(master), 0);
        slave = ptsname(master);
    }
    void TearDown() override { close_master(); }
    void close_master() {
        if (master >= 0) ::close(master);
        master = -1;
    }
    // Reads what arrives at the master within a second.
    std::string from_master(size_t want) {
        std::string got;
        while (got.size() < want) {
            pollfd p{master, POLLIN, 0};
            if (poll(&p, 1, 1000) <= 0) break;
            char buf[256];
            ssize_t n = ::read(master, buf, sizeof buf);
            if (n <= 0) break;
            got.append(buf, static_cast<size_t>(n));
        }
        return got;
    }
    void to_master(const std::string& s) {
        ASSERT_EQ(::write(master, s.data(), s.size()), static_cast<ssize_t>(s.size()));
    }
    std::string from_line(TtyLine& line, size_t want) {
        std::string got;
        while (got.size() < want) {
            std::vector<pollfd> fds;
            line.poll_fds(fds, false);
            if (fds.empty() || poll(fds.data(), fds.size(), 1000) <= 0) break;
            uint8_t buf[256];
            int n = line.read(buf, sizeof buf);
            if (n < 0) break;
            got.append(reinterpret_cast<char*>(buf), static_cast<size_t>(n));
        }
        return got;
    }
    termios2 slave_settings() {
        termios2 t{};
        int fd = ::open(slave.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(ioctl(fd, TCGETS2, &t), 0);
        ::close(fd);
        return t;
    }

    int master = -1;
    std::string slave;
};

}  // namespace fg

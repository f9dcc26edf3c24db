// A host for session tests: simulated clock, test console, a temporary
// directory as drive C: (boot and start-up directory), three accounts, and
// COM1 on a scripted caller. Header-only so that each test layer links it
// with its own libraries.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "comm/uart.h"
#include "tests/support/scripted_caller.h"
#include "tests/support/test_host.h"

namespace fg {

class SessionHost : public TestHost {
public:
    static constexpr int kDriveC = 2;

    SessionHost() {
        char tmpl[] = "/tmp/fg-session-XXXXXX";
        dir = mkdtemp(tmpl);
        EXPECT_TRUE(fs.map_drive(kDriveC, dir));
        EXPECT_TRUE(fs.set_drive(kDriveC));
        EXPECT_TRUE(fs.chdir("C:\\"));
        os.open_line = [this](int) {
            auto line = std::make_unique<ScriptedCaller>();
            caller = line.get();
            return std::unique_ptr<Line>(std::move(line));
        };
        HostConfig& c = h.cfg;
        c.port = 1;
        c.baud = 2400;
        c.boot_dir = "C:\\";
        c.start_dir = "C:\\";
        c.boot_drive = kDriveC;
        c.start_drive = kDriveC;
        add_account("Alice", "Johnson", "wonder", 5);
        add_account("Bob", "Smith", "builder", 1);
        add_account("Sysop", "Operator", "fern", 10);
        h.port = com_open(h, 1);
        h.session.connect_speed = 2400;
    }
    ~SessionHost() {
        h.port.reset();
        std::filesystem::remove_all(dir);
    }

    void add_account(const char* first, const char* last, const char* pw, int level) {
        UserAccount& a = h.cfg.accounts[h.cfg.account_count++];
        a.first_name = first;
        a.last_name = last;
        a.password = pw;
        a.level = level;
        a.mail_name = std::string(first).substr(0, 8);
    }
    void write_file(const std::string& name, const std::string& text) {
        std::ofstream(dir + "/" + name, std::ios::binary) << text;
    }
    std::string read_file(const std::string& name) {
        std::ifstream in(dir + "/" + name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    bool file_exists(const std::string& name) { return std::filesystem::exists(dir + "/" + name); }
    // What the host sent the caller.
    const std::string& sent() const { return caller->sent(); }

    std::string dir;
    ScriptedCaller* caller = nullptr;
};

}  // namespace fg

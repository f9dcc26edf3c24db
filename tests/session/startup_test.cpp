// Start-up and shutdown as one run of host_main: the banner, the order of the
// fatal conditions and their abort message, the debug lines, the start-up
// directory, and the boot drive and directory given back at the stop.
#include "session/startup.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "platform/clock.h"
#include "platform/dir_lock.h"
#include "platform/dosfs.h"
#include "platform/platform.h"
#include "tests/support/test_console.h"
#include "tests/support/test_line.h"

namespace fg {
namespace {

namespace fs = std::filesystem;

constexpr const char* kValid =
    "PORT:1\nBAUD:2400\nINIT:ATZ\nRINGBACK:N\nSTART:C:\\FILES\nUSER:ALICE,JOHNSON,WONDER,5\n";

// The text of one screen row.
std::string row_text(const Screen& s, int row) {
    std::string text;
    for (int col = 1; col <= kScreenCols; ++col) text += static_cast<char>(s.at(row, col).ch);
    return text;
}

bool waiting(const Screen& s) {
    return row_text(s, 11).find("Waiting for Ring") != std::string::npos;
}

bool screen_blank(const Screen& s) {
    for (const Cell& c : s.cells())
        if (c.ch != ' ') return false;
    return true;
}

// A stop request (a signal) that arrives at a given time and wakes the wait,
// as the signal pipe does.
class StopAt final : public Pollable {
public:
    explicit StopAt(int64_t at_ms) : at_ms_(at_ms) {}
    int64_t next_deadline() const override { return fired_ ? kNever : at_ms_; }
    bool service(int64_t now_ms) override {
        if (fired_ || now_ms < at_ms_) return false;
        fired_ = true;
        return true;
    }
    bool fired() const { return fired_; }

private:
    int64_t at_ms_;
    bool fired_ = false;
};

class StartupTest : public ::testing::Test {
protected:
    void SetUp() override {
        home_ = fs::current_path();
        std::string tmpl = (fs::temp_directory_path() / "fg_startup_XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
        fs::create_directory(dir_ / "FILES");
        fs::create_directory(dir_ / "HOST");
        ASSERT_TRUE(dosfs_.map_drive(2, dir_.string()));
        ASSERT_TRUE(dosfs_.chdir("C:\\HOST"));  // started from the boot directory
        clock_.add(&console_);
        os_.open_line = [this](int n) -> std::unique_ptr<Line> {
            ++opens_;
            opened_port_ = n;
            banner_ = console_.screen();
            if (!line_works_) return nullptr;
            auto line = std::make_unique<TestLine>(&clock_);
            if (!modem_answers_) return line;
            line->set_responder([](TestLine& l, std::string_view bytes) {
                if (bytes.find('\r') != std::string_view::npos) l.feed("\r\nOK\r\n");
            });
            return line;
        };
        // The stop comes once the host waits for calls.
        os_.stop_requested = [this] {
            if (!waiting(console_.screen())) return false;
            if (waited_in_.empty()) waited_in_ = dosfs_.getcwd();
            return true;
        };
    }
    void TearDown() override {
        std::error_code ec;
        fs::current_path(home_, ec);
        fs::remove_all(dir_, ec);
    }
    int run(const std::string& cfg) {
        std::ofstream(dir_ / "HOST" / "FERNGATE.CFG", std::ios::binary) << cfg;
        return host_main(*h_);
    }

    fs::path home_, dir_;
    SimClock clock_{local_ms(2026, 12, 20, 10, 0, 0)};
    TestConsole console_;
    DosFs dosfs_;
    Platform os_{clock_, console_, dosfs_, {}};
    std::unique_ptr<Host> h_ = std::make_unique<Host>(os_);
    bool line_works_ = true;
    bool modem_answers_ = true;
    int opens_ = 0, opened_port_ = 0;
    Screen banner_;
    std::string waited_in_;  // the current directory while the answer loop ran
};

TEST_F(StartupTest, NormalStopRestoresTheBootDirectoryAndTheCursor) {
    EXPECT_EQ(run(kValid), 0);
    EXPECT_EQ(console_.output(), "");
    EXPECT_EQ(opened_port_, 1);
    // The banner stood centred on rows 10 and 15, the cursor hidden.
    EXPECT_EQ(row_text(banner_, 10).find(" Ferngate Plus - V1.00 "), 28u);
    EXPECT_EQ(row_text(banner_, 15).find("Initializing..."), 32u);
    EXPECT_FALSE(banner_.cursor_visible);
    EXPECT_EQ(waited_in_, "C:\\FILES");
    EXPECT_EQ(dosfs_.getcwd(), "C:\\HOST");
    EXPECT_TRUE(console_.screen().cursor_visible);
    EXPECT_TRUE(screen_blank(console_.screen()));
}

TEST_F(StartupTest, FatalConditionsEndWithTheAbortMessage) {
    struct Case {
        const char* name;
        std::string cfg;
        bool line_works;
        int opens;            // times the port was asked for
        std::string printed;  // everything printed on the console
        std::string detail;   // the reason for standard error
    };
    const std::string root = fs::canonical(dir_).string();
    const std::string abort = kAbortText;
    const Case cases[] = {
        {"configuration error", "PORT:9\n", true, 0,
         "Config file error occurred\nInvalid COM Port\n" + abort + "Invalid COM Port\n\n", ""},
        {"port that cannot open", "PORT:2\nBAUD:2400\nINIT:ATZ\nSTART:C:\\\nUSER:A,B,C,1\n", false,
         1, abort + "Failed to open COM2\n\n\n", ""},
        {"start-up directory missing, debug lines first",
         "DBUG\nPORT:1\nBAUD:2400 LOCK\nISDN:Y\nSTART:C:\\NOPE\nUSER:A,B,C,1\n", true, 1,
         "Debug ON\nBaud rate locked at 2400\nISDN mode enabled\n" + abort +
             "Error accessing Start-up directory!\n\n",
         "start-up directory C:\\NOPE: " + root + "/NOPE: No such file or directory"},
        {"start-up directory on no mapped drive",
         "PORT:1\nBAUD:2400\nISDN:Y\nSTART:Q:\\FILES\nUSER:A,B,C,1\n", true, 1,
         abort + "Error accessing Start-up directory!\n\n",
         "start-up directory Q:\\FILES: drive Q: is not mapped (no --drive Q=DIR)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        h_ = std::make_unique<Host>(os_);
        (void)console_.take_output();
        opens_ = 0;
        line_works_ = c.line_works;
        EXPECT_EQ(run(c.cfg), 1);
        EXPECT_EQ(opens_, c.opens);
        EXPECT_EQ(console_.output(), c.printed);
        EXPECT_EQ(h_->run.error_detail, c.detail);
        EXPECT_EQ(dosfs_.getcwd(), "C:\\HOST");
        EXPECT_TRUE(console_.screen().cursor_visible);
    }
}

// The check reads the file as start-up does and checks the start-up
// directory as start-up enters it, but opens no port, enters no directory and
// leaves the session file alone.
TEST_F(StartupTest, CheckFailsWhereStartUpWouldAndSaysWhy) {
    const std::string root = fs::canonical(dir_).string();
    std::ofstream(dir_ / "FILES" / "PLAIN") << "x";
    std::ofstream(dir_ / "HOST" / "FERNGATE.TMP") << "\nLEFT on locally\n";
    struct Case {
        const char* name;
        std::string cfg;
        int status;
        std::string printed;  // on the console (standard output)
        std::string report;   // the remarks, for standard error
        std::string detail;
    };
    const std::string init_long = "INIT:" + std::string(49, 'A');
    const Case cases[] = {
        {"valid", kValid, 0, "", "", ""},
        {"a too long INIT: above the USER: line",
         "PORT:1\nBAUD:2400\n" + init_long + "\nSTART:C:\\FILES\nUSER:A,B,C,1\nUSR:B,C,D,1\n", 1,
         "Config file error occurred\nNo Users Defined\n",
         "FERNGATE.CFG:3: reading stopped here: Modem Initialization string too long\n    " +
             init_long + "\nFERNGATE.CFG:6: warning: unknown keyword \"USR:\": line ignored\n",
         ""},
        {"start-up directory missing",
         "PORT:1\nBAUD:2400\nINIT:ATZ\nSTART:C:\\NOPE\nUSER:A,B,C,1\n", 1,
         "Error accessing Start-up directory!\n", "",
         "start-up directory C:\\NOPE: " + root + "/NOPE: No such file or directory"},
        {"start-up directory a file, with a warning",
         "PORT:1\nBAUD:2400\nINIT:ATZ\nSTART:C:\\FILES\\PLAIN\nUSER:A,B,C,1\nCHAT: N\n", 1,
         "Error accessing Start-up directory!\n",
         "FERNGATE.CFG:6: warning: the letter must follow the colon: \"CHAT:\" with white space "
         "before it reads as N\n    CHAT: N\n",
         "start-up directory C:\\FILES\\PLAIN: " + root + "/FILES/PLAIN: Not a directory"},
        {"start-up directory on no drive",
         "PORT:1\nBAUD:2400\nINIT:ATZ\nSTART:D:\\FILES\nUSER:A,B,C,1\n", 1,
         "Error accessing Start-up directory!\n", "",
         "start-up directory D:\\FILES: drive D: is not mapped (no --drive D=DIR)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        h_ = std::make_unique<Host>(os_);
        (void)console_.take_output();
        opens_ = 0;
        std::ofstream(dir_ / "HOST" / "FERNGATE.CFG", std::ios::binary) << c.cfg;
        const ConfigCheck got = check_configuration(*h_);
        EXPECT_EQ(got.status, c.status);
        EXPECT_EQ(console_.output(), c.printed);
        EXPECT_EQ(got.report, c.report);
        EXPECT_EQ(h_->run.error_detail, c.detail);
        EXPECT_EQ(opens_, 0);
        EXPECT_EQ(dosfs_.getcwd(), "C:\\HOST");
        EXPECT_TRUE(fs::exists(dir_ / "HOST" / "FERNGATE.TMP"));
    }
    // With the drive that the start-up directory lies on, the check passes.
    ASSERT_TRUE(dosfs_.map_drive(3, (dir_ / "HOST").string()));
    fs::create_directory(dir_ / "HOST" / "FILES");
    h_ = std::make_unique<Host>(os_);
    std::ofstream(dir_ / "HOST" / "FERNGATE.CFG", std::ios::binary)
        << "PORT:1\nBAUD:2400\nINIT:ATZ\nSTART:D:\\FILES\nUSER:A,B,C,1\n";
    EXPECT_EQ(check_configuration(*h_).status, 0);
    EXPECT_EQ(dosfs_.getcwd(), "C:\\HOST");
}

TEST_F(StartupTest, DebugModeKeepsTheScreen) {
    EXPECT_EQ(run(std::string("DBUG\n") + kValid), 0);
    EXPECT_EQ(console_.output().substr(0, 9), "Debug ON\n");
    EXPECT_FALSE(screen_blank(console_.screen()));
}

TEST_F(StartupTest, BootDirectoryOfMoreThan62CharactersIsNotRead) {
    for (size_t len : {59u, 60u}) {  // "C:\" and the name: 62 and 63 characters
        SCOPED_TRACE(len);
        h_ = std::make_unique<Host>(os_);
        (void)console_.take_output();
        opens_ = 0;
        const std::string name(len, 'B');
        fs::create_directory(dir_ / name);
        std::ofstream(dir_ / name / "FERNGATE.CFG", std::ios::binary) << kValid;
        ASSERT_TRUE(dosfs_.chdir("C:\\" + name));
        int rc = host_main(*h_);
        EXPECT_EQ(dosfs_.getcwd(), "C:\\" + name);
        if (len == 59) {
            EXPECT_EQ(rc, 0);
            EXPECT_EQ(console_.output(), "");
        } else {
            EXPECT_EQ(rc, 1);
            EXPECT_EQ(opens_, 0);
            EXPECT_EQ(console_.output(), std::string(kAbortText) + "Boot-Up path too long\n\n\n");
        }
    }
}

TEST_F(StartupTest, SecondHostOnTheBootDirectoryStopsAndTouchesNothing) {
    const fs::path boot = dir_ / "HOST";
    DirLock first;  // the host already running there
    ASSERT_EQ(first.acquire(system_file_ops(), (boot / kLockFileName).string()),
              DirLockResult::Locked);
    std::ofstream(boot / "FERNGATE.TMP", std::ios::binary) << "\r\nLEFT OVER\r\n";
    // Even a faulty configuration is not read: the lock comes first.
    EXPECT_EQ(run("PORT:9\n"), 1);
    const std::string pid = std::to_string(::getpid());
    EXPECT_EQ(console_.output(),
              std::string(kAbortText) + "Boot-Up directory in use by process " + pid + "\n\n\n");
    EXPECT_EQ(opens_, 0);
    EXPECT_TRUE(fs::exists(boot / "FERNGATE.TMP"));
    EXPECT_FALSE(fs::exists(boot / "FERNGATE.LOG"));
    const std::string& detail = h_->run.error_detail;
    EXPECT_NE(detail.find(boot.string() + " is the boot directory of another host (process " + pid),
              std::string::npos)
        << detail;
    EXPECT_EQ(dosfs_.getcwd(), "C:\\HOST");

    // Once the first host has gone, the next one starts, merges and holds the lock.
    first.release();
    h_ = std::make_unique<Host>(os_);
    (void)console_.take_output();
    EXPECT_EQ(run(kValid), 0);
    EXPECT_FALSE(fs::exists(boot / "FERNGATE.TMP"));
    EXPECT_TRUE(fs::exists(boot / "FERNGATE.LOG"));
    EXPECT_TRUE(h_->boot_lock.locked());
    DirLock second;
    EXPECT_EQ(second.acquire(system_file_ops(), (boot / kLockFileName).string()),
              DirLockResult::Held);
    h_.reset();  // the run is over: the lock and its file go
    EXPECT_FALSE(fs::exists(boot / kLockFileName));
}

TEST_F(StartupTest, StopDuringTheModemSetUpEndsItAtOnce) {
    // A modem that never answers: three plain and three paced init attempts
    // fail after about 37 s. A stop at any moment of that ends the start-up
    // at once as a normal stop, port closed, nothing recorded.
    struct Case {
        const char* name;
        std::string cfg;
        int64_t stop_after_ms;  // 0: no stop
    };
    const std::string cfg = std::string(kValid) + "RESET:ATZ\n";
    const Case cases[] = {
        {"during the reset", cfg, 3000},
        {"during a settle delay", kValid, 500},
        {"during a paced init attempt", kValid, 18300},
        {"no stop: the init error", kValid, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        h_ = std::make_unique<Host>(os_);
        (void)console_.take_output();
        modem_answers_ = false;
        const int64_t start = clock_.now_ms();
        StopAt stop(start + c.stop_after_ms);
        if (c.stop_after_ms > 0) clock_.add(&stop);
        os_.stop_requested = [&stop] { return stop.fired(); };
        const int rc = run(c.cfg);
        clock_.remove(&stop);
        const int64_t took = clock_.now_ms() - start;
        if (c.stop_after_ms == 0) {
            EXPECT_EQ(rc, 1);
            EXPECT_EQ(console_.output(),
                      std::string(kAbortText) + "Error in modem init command string\n\n\n");
            EXPECT_GE(took, 36000);
        } else {
            EXPECT_EQ(rc, 0);
            EXPECT_EQ(console_.output(), "");
            EXPECT_LE(took, c.stop_after_ms + 10);  // the next hundredth at most
        }
        EXPECT_EQ(h_->port, nullptr);
    }
}

}  // namespace
}  // namespace fg

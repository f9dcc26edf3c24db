// Start-up under a failing disk: every file operation from the boot
// directory's lock to the merge of what a crashed run left, failed in turn
// with each error it can return. Start-up either reaches the waiting screen
// or stops with its abort message; the log is the old one or the merged one;
// and the next start merges what is left and waits for calls.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "core/log.h"
#include "platform/dir_lock.h"
#include "session/startup.h"
#include "tests/support/fault_matrix.h"
#include "tests/support/test_host.h"
#include "tests/support/test_line.h"

namespace fg {
namespace {

namespace fs = std::filesystem;

constexpr const char* kConfig =
    "PORT:1\nBAUD:2400\nINIT:ATZ\nRINGBACK:N\nSTART:C:\\FILES\nLOG:Y\n"
    "USER:ALICE,JOHNSON,WONDER,5\n";
const std::string kOldLog = "\r\nOLD ENTRY\r\n\tOff normally on Mon Jan 07 14:05:09 1991\r\n";
const std::string kLeft = "\r\nLEFT OVER\r\n\tSent FILE.ZIP\r\n";

bool waiting(const Screen& s) {
    std::string row;
    for (int col = 1; col <= kScreenCols; ++col) row += static_cast<char>(s.at(11, col).ch);
    return row.find("Waiting for Ring") != std::string::npos;
}

// A boot directory C:\HOST holding the configuration, the log and the
// session file a crashed run left, a modem that answers OK, and a stop as
// soon as the host waits for calls.
class StartRig {
public:
    StartRig() {
        home_ = fs::current_path();
        std::string tmpl = (fs::temp_directory_path() / "fg_startfault_XXXXXX").string();
        dir_ = mkdtemp(tmpl.data());
        fs::create_directory(dir_ / "FILES");
        fs::create_directory(dir_ / "HOST");
        std::ofstream(dir_ / "HOST" / "FERNGATE.CFG", std::ios::binary) << kConfig;
        std::ofstream(dir_ / "HOST" / kLogName, std::ios::binary) << kOldLog;
        std::ofstream(dir_ / "HOST" / kLogSessionName, std::ios::binary) << kLeft;
        EXPECT_TRUE(t_.fs.map_drive(2, dir_.string()));
        EXPECT_TRUE(t_.fs.chdir("C:\\HOST"));
        t_.os.open_line = [this](int) -> std::unique_ptr<Line> {
            auto line = std::make_unique<TestLine>(&t_.clock);
            line->set_responder([](TestLine& l, std::string_view bytes) {
                if (bytes.find('\r') != std::string_view::npos) l.feed("\r\nOK\r\n");
            });
            return line;
        };
        t_.os.stop_requested = [this] {
            if (!waiting(t_.console.screen())) return false;
            reached_waiting_ = true;
            locked_while_waiting_ = host_->boot_lock.locked();
            return true;
        };
    }
    ~StartRig() {
        host_.reset();
        std::error_code ec;
        fs::current_path(home_, ec);
        fs::remove_all(dir_, ec);
    }
    // One run of the host from start-up to its stop.
    int run() {
        host_ = std::make_unique<Host>(t_.os);
        reached_waiting_ = locked_while_waiting_ = false;
        return host_main(*host_);
    }
    std::optional<std::string> read(const std::string& name) const {
        std::ifstream in(dir_ / "HOST" / name, std::ios::binary);
        if (!in) return std::nullopt;
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    TestHost t_;
    std::unique_ptr<Host> host_;
    bool reached_waiting_ = false, locked_while_waiting_ = false;

private:
    fs::path home_, dir_;
};

TEST(StartupFaults, EveryStepFromTheLockToTheMergeOfACrashedRun) {
    fault_matrix("start-up", [&](const FaultCase* c) -> OpCounts {
        StartRig r;
        fault_arm(r.t_.files, c);
        const int rc = r.run();
        const OpCounts counts = fault_done(r.t_.files, c);
        r.t_.files.clear();
        // It waited for calls, or stopped saying why.
        if (rc == 0) {
            EXPECT_TRUE(r.reached_waiting_);
        } else {
            EXPECT_NE(r.t_.console.output().find(kAbortText), std::string::npos);
        }
        if (!c || c->ridden_out()) {
            EXPECT_EQ(rc, 0);
            EXPECT_TRUE(r.locked_while_waiting_);
            EXPECT_EQ(r.read(kLogName).value_or("<none>"), kLeft + kOldLog);
        }
        const std::optional<std::string> log = r.read(kLogName);
        if (log) {
            EXPECT_TRUE(*log == kOldLog || *log == kLeft + kOldLog) << *log;
        }
        // The next start merges what is left and waits for calls, locked.
        (void)r.t_.console.take_output();
        EXPECT_EQ(r.run(), 0) << r.t_.console.output();
        EXPECT_TRUE(r.locked_while_waiting_);
        EXPECT_EQ(r.read(kLogName).value_or("<none>"), kLeft + kOldLog);
        EXPECT_FALSE(r.read(kLogSessionName));
        EXPECT_FALSE(r.read("FERNGATE.NEW"));
        return counts;
    });
}

}  // namespace
}  // namespace fg

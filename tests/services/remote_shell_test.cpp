// The remote shell: who may use it and what the others are told, where
// FGREMOTE.BAT is looked for, its command line, and real scripts on the lent
// line (their words and directory, the port taken back afterwards, and the
// call ended by a carrier lost or a stop request meanwhile).
#include "services/remote_shell.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "comm/call.h"
#include "comm/line_input.h"
#include "comm/uart.h"
#include "platform/clock.h"
#include "tests/support/session_host.h"
#include "tests/support/test_console.h"
#include "tests/support/test_line.h"

namespace fg {
namespace {

namespace fs = std::filesystem;

constexpr const char* kPause = "\t\tPress <ENTER> to Continue...";

// ---- on the simulated clock: the refusals ----

struct ShellRefusal : ::testing::Test {
    ShellRefusal() {
        s.h.session.user = 0;  // ALICE JOHNSON, level 5
        call_begin(s.h);
    }
    ~ShellRefusal() override { call_finish(s.h); }
    SessionHost s;
};

// The SHELL: level is the command table's (tests/session/command_table_test).
TEST_F(ShellRefusal, MissingBatchFileIsTold) {
    struct Case {
        const char* name;
        int shell_level;
        bool expert;
        std::string sent;
    };
    const std::string missing = "\r\n\r\n\tCould not find FGREMOTE.BAT\r\n\r\n";
    const Case cases[] = {
        {"with the pause", 5, false, missing + kPause + "\r\n\r\n"},
        {"expert", -1, true, missing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SessionHost t;
        t.h.session.user = 0;
        t.h.cfg.shell_level = c.shell_level;
        t.h.session.expert = c.expert;
        if (!c.expert) t.caller->add(kPause, "\r");
        remote_shell(t.h);
        EXPECT_EQ(t.sent(), c.sent);
        EXPECT_TRUE(t.caller->script_done());
        EXPECT_TRUE(t.h.port->attached);
        EXPECT_EQ(t.console.output().find("FGREMOTE.BAT 1"), std::string::npos);
    }
}

TEST_F(ShellRefusal, TheFileIsLookedForInTheCurrentDirectoryOnly) {
    s.h.cfg.shell_level = 5;
    s.h.session.expert = true;
    fs::create_directory(s.dir + "/FILES");
    fs::create_directory(s.dir + "/FILES/FGREMOTE.BAT");    // a directory is no batch file
    s.write_file("FGREMOTE.BAT", "echo boot directory\n");  // the boot directory's
    ASSERT_TRUE(s.fs.chdir("C:\\FILES"));
    remote_shell(s.h);
    EXPECT_EQ(s.sent(), "\r\n\r\n\tCould not find FGREMOTE.BAT\r\n\r\n");
    EXPECT_EQ(call_over(s.h), CallOver::None);
}

TEST(RemoteShellCommand, PortAndSpeedOfTheCall) {
    SessionHost s;
    s.h.cfg.port = 2;
    EXPECT_EQ(remote_shell_command(s.h), "FGREMOTE.BAT 2 2400");
    // A call that reported no speed (ISDN): the speed the port runs at.
    s.h.session.connect_speed = 0;
    com_set_line(s.h, *s.h.port, 9600, 'N', 8, 1);
    EXPECT_EQ(remote_shell_command(s.h), "FGREMOTE.BAT 2 9600");
}

// ---- real scripts on the real clock ----

class ShellRun : public ::testing::Test {
protected:
    ShellRun() {
        char tmpl[] = "/tmp/fg-shell-XXXXXX";
        dir_ = fs::canonical(::mkdtemp(tmpl));
        fs::create_directory(dir_ / "FILES");
        clock_.add(&console_);
        EXPECT_TRUE(dosfs_.map_drive(2, dir_.string()));
        EXPECT_TRUE(dosfs_.set_drive(2));
        EXPECT_TRUE(dosfs_.chdir("C:\\FILES"));
        os_.open_line = [this](int) {
            auto l = std::make_unique<TestLine>(&clock_);
            line_ = l.get();
            return std::unique_ptr<Line>(std::move(l));
        };
        HostConfig& c = h_.cfg;
        c.port = 1;
        c.baud = 9600;
        c.shell_level = 5;
        UserAccount& a = c.accounts[c.account_count++];
        a.first_name = "ALICE";
        a.last_name = "JOHNSON";
        a.level = 5;
        h_.port = com_open(h_, 1);
        com_set_line(h_, *h_.port, 9600, 'N', 8, 1);
        h_.session.connect_speed = 9600;
        h_.session.user = 0;
        call_begin(h_);
    }
    ~ShellRun() override {
        call_finish(h_);
        h_.port.reset();
        (void)::chdir("/");
        fs::remove_all(dir_);
    }
    void batch(const std::string& body) { std::ofstream(dir_ / "FILES" / "fgremote.bat") << body; }

    fs::path dir_;
    RealClock clock_;
    TestConsole console_;
    DosFs dosfs_;
    Platform os_{clock_, console_, dosfs_, {}};
    Host h_{os_};
    TestLine* line_ = nullptr;
};

TEST_F(ShellRun, ScriptGetsPortSpeedAndDirectoryAndTheLineComesBack) {
    batch("echo \"words $# $1 $2\"; pwd; read x; echo \"got $x\"\n");
    line_->feed("hello\r");
    remote_shell(h_);
    const std::string out = line_->take_output();
    EXPECT_NE(out.find("words 2 1 9600\r\n"), std::string::npos) << out;
    EXPECT_NE(out.find((dir_ / "FILES").string() + "\r\n"), std::string::npos) << out;
    EXPECT_NE(out.find("got hello\r\n"), std::string::npos) << out;
    EXPECT_NE(console_.output().find("FGREMOTE.BAT 1 9600\n"), std::string::npos);
    EXPECT_EQ(call_over(h_), CallOver::None);
    // The port is the host's again: its bytes reach the line editors.
    ASSERT_TRUE(h_.port->attached);
    line_->feed("S\r");
    const LineInput in = input_line(h_, 70, kEchoOn, 2000);
    EXPECT_TRUE(in.ok());
    EXPECT_EQ(in.text, "S");
}

TEST_F(ShellRun, CarrierLostOrStopRequestEndsTheCall) {
    struct Case {
        const char* name;
        bool carrier_watch;
        bool stop;  // a stop request instead of the carrier loss
        CallOver over;
    };
    const Case cases[] = {
        {"carrier lost, carrier watch on", true, false, CallOver::Carrier},
        {"carrier lost, carrier watch off", false, false, CallOver::Carrier},
        {"stop request", false, true, CallOver::Stop},
    };
    batch("echo ready; sleep 30\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        call_begin(h_);
        h_.cfg.carrier_watch = c.carrier_watch;
        line_->set_dcd(true);
        bool stop = false;
        os_.stop_requested = [&stop] { return stop; };
        line_->set_responder([&stop, &c](TestLine& l, std::string_view chunk) {
            if (chunk.find("ready") == std::string_view::npos) return;
            if (c.stop)
                stop = true;
            else
                l.set_dcd(false);
        });
        const int64_t start = clock_.now_ms();
        remote_shell(h_);
        EXPECT_LT(clock_.now_ms() - start, 5000);
        EXPECT_EQ(call_over(h_), c.over);
        EXPECT_TRUE(h_.port->attached);
        // Every later dialogue returns at once.
        const int64_t before = clock_.now_ms();
        EXPECT_FALSE(input_line(h_, 70, kEchoOn, 60000).ok());
        EXPECT_LT(clock_.now_ms() - before, 1000);
        line_->set_responder(nullptr);
    }
}

}  // namespace
}  // namespace fg

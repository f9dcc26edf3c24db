// Line lending with real scripts on a real pseudo-terminal: the login-terminal
// modes, binary transparency, results, early ends (carrier, stop), back-pressure
// both ways, the child's directory and words, an interactive shell and a
// real XMODEM sender. The line is mostly the
// in-memory TestLine on the real clock; every wait is bounded by the scripts
// themselves (at most a second or two when something is broken).
#include "platform/line_lend.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/process_sweep.h"
#include "tests/support/test_line.h"

namespace fg {
namespace {

namespace fs = std::filesystem;

class LineLendTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/fg_lend_XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir_ = fs::canonical(tmpl);
        spec_.drain_ms = 2000;
        spec_.kill_grace_ms = 300;
        spec_.term_grace_ms = 300;
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Writes a script into the temporary directory; its path.
    std::string script(const std::string& body, const std::string& name = "job.sh") {
        fs::path p = dir_ / name;
        std::ofstream(p) << body;
        return p.string();
    }
    // Plays the caller: each step's bytes are fed once the line has carried
    // its marker (after the previous step's).
    struct Step {
        std::string marker;
        std::string bytes;
    };
    void converse(std::vector<Step> steps) {
        line_.set_responder([steps = std::move(steps), seen = std::string(), next = size_t{0},
                             from = size_t{0}](TestLine& l, std::string_view chunk) mutable {
            seen.append(chunk);
            while (next < steps.size()) {
                size_t at = seen.find(steps[next].marker, from);
                if (at == std::string::npos) break;
                from = at + steps[next].marker.size();
                l.feed(steps[next++].bytes);
            }
        });
    }
    void feed_after(const std::string& marker, const std::string& bytes) {
        converse({{marker, bytes}});
    }
    // Runs spec_ with body as the script; the milliseconds it took in
    // elapsed_ms_, the host's processor time in cpu_ms_.
    LendResult run(const std::string& body) {
        spec_.script = script(body);
        int64_t start = clock_.now_ms();
        std::clock_t cpu_start = std::clock();
        LendResult r = lend_line_run(clock_, line_, spec_);
        cpu_ms_ = static_cast<int64_t>((std::clock() - cpu_start) * 1000 / CLOCKS_PER_SEC);
        elapsed_ms_ = clock_.now_ms() - start;
        return r;
    }
    static std::string all_bytes(int copies) {
        std::string s;
        for (int k = 0; k < copies; ++k)
            for (int b = 0; b < 256; ++b) s += static_cast<char>(b);
        return s;
    }

    fs::path dir_;
    RealClock clock_;
    TestLine line_{&clock_};
    LendSpec spec_;
    int64_t elapsed_ms_ = 0;
    int64_t cpu_ms_ = 0;
};

LendResult ended(int status) { return {LendEnd::kChildEnded, status, ""}; }

TEST_F(LineLendTest, LoginTerminalModesEchoEditAndTranslateLineEnds) {
    struct Case {
        const char* name;
        const char* body;
        std::string input;
        std::string expected;
    };
    const Case cases[] = {
        {"CR read as newline, newline written as CR LF", "read x; echo \"got $x\"\n", "hello\r",
         "hello\r\ngot hello\r\n"},
        {"Backspace erases", "read x; echo \"got $x\"\n", "hellx\bo\r",
         "hellx\b \bo\r\ngot hello\r\n"},
        {"Ctrl-U erases the line", "read x; echo \"got $x\"\n", "junk\x15hi\r",
         "junk\b \b\b \b\b \b\b \bhi\r\ngot hi\r\n"},
        {"cat up to Ctrl-D", "cat\n", "line\r\x04", "line\r\nline\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        line_.take_output();
        line_.feed(c.input);  // typed ahead: the terminal holds it until it is read
        EXPECT_EQ(run(c.body), ended(0));
        EXPECT_EQ(line_.take_output(), c.expected);
    }
}

// The terminal has the caller's window size (80 x 25 for what the line does
// not know) and the erase character its Backspace was seen to send.
TEST_F(LineLendTest, TerminalHasTheCallersSizeAndErase) {
    struct Case {
        const char* name;
        CallerTerminal term;
        std::string size, erase;
    };
    const Case cases[] = {
        {"nothing known", {}, "25 80", "erase = ^H;"},
        {"size and DEL", {132, 40, 0x7f}, "40 132", "erase = ^?;"},
        {"width only, Ctrl-H", {100, 0, 0x08}, "25 100", "erase = ^H;"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        line_.take_output();
        line_.set_terminal(c.term);
        EXPECT_EQ(run("stty size; stty -a\n"), ended(0));
        std::string out = line_.take_output();
        EXPECT_TRUE(out.starts_with(c.size + "\r\n")) << out;
        EXPECT_NE(out.find(c.erase), std::string::npos) << out;
    }
}

// A Backspace typed while the script runs is learnt before the terminal
// reads it, and the window follows the caller's while the script runs.
TEST_F(LineLendTest, EraseLearntFromTypingAndWindowFollowed) {
    converse({{"go\r\n", "hellx\x7fo\r"}});
    EXPECT_EQ(run("echo go; read x; echo \"got $x\"\n"), ended(0));
    EXPECT_EQ(line_.output(), "go\r\nhellx\b \bo\r\ngot hello\r\n");
    line_.take_output();
    line_.set_terminal({});
    line_.set_responder([](TestLine& l, std::string_view chunk) {
        if (chunk.find("one") != std::string_view::npos) {
            l.set_terminal({90, 30, 0});
            l.feed("\r");
        }
    });
    EXPECT_EQ(run("echo one; read x; stty size\n"), ended(0));
    EXPECT_NE(line_.output().find("30 90\r\n"), std::string::npos) << line_.output();
}

// A program that has the terminal raw (a file transfer) gets DEL and
// Ctrl-H as data: neither changes the terminal's erase character.
TEST_F(LineLendTest, RawBytesTeachNoErase) {
    feed_after("R", "\x7f\x08\x7fz");
    EXPECT_EQ(run("stty raw -echo -isig; printf R; head -c 4 >/dev/null; stty -a\n"), ended(0));
    EXPECT_NE(line_.output().find("erase = ^H;"), std::string::npos) << line_.output();
}

TEST_F(LineLendTest, CtrlCInterruptsTheScript) {
    // cat's own copy of the line (echo is off) shows that cat is reading.
    converse({{"go\r\n", "ready\r"}, {"ready\r\n", "\x03"}});
    EXPECT_EQ(run("stty -echo; echo go; exec cat\n"), ended(kChildSignalBase + SIGINT));
    EXPECT_EQ(line_.output(), "go\r\nready\r\n");
}

TEST_F(LineLendTest, RawModeCarriesEveryByteValueBothWays) {
    std::string data = all_bytes(32);  // 8 KB: more than one buffer each way
    feed_after("R", data);
    LendResult r = run("stty raw -echo; printf R; head -c " + std::to_string(data.size()) + "\n");
    EXPECT_EQ(r, ended(0));
    EXPECT_TRUE(line_.output() == "R" + data) << line_.output().size() << " bytes";
}

TEST_F(LineLendTest, ExitCodesAndSignalsAreTheResult) {
    struct Case {
        const char* body;
        int status;
    };
    const Case cases[] = {
        {"exit 0\n", 0},
        {"exit 3\n", 3},
        {"exit 255\n", 255},
        {"kill -TERM $$\n", kChildSignalBase + SIGTERM},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(run(c.body), ended(c.status));
    }
}

TEST_F(LineLendTest, NothingStartsWithoutScriptDirectoryCarrierOrWhenStopping) {
    fs::create_directory(dir_ / "adir");
    struct Case {
        const char* name;
        std::string script;
        std::string cwd;
        bool dcd;
        bool stop;
        LendEnd end;
        const char* reason;
    };
    const std::string ok = script("exit 0\n", "ok.sh");
    const Case cases[] = {
        {"no such script", (dir_ / "NOPE.BAT").string(), "", true, false, LendEnd::kNotStarted,
         "No such file"},
        {"a directory", (dir_ / "adir").string(), "", true, false, LendEnd::kNotStarted,
         "not a regular file"},
        {"no script named", "", "", true, false, LendEnd::kNotStarted, "no script"},
        {"relative name missing in the child's directory", "ok.sh", (dir_ / "adir").string(), true,
         false, LendEnd::kNotStarted, "No such file"},
        {"no such directory", ok, (dir_ / "gone").string(), true, false, LendEnd::kNotStarted,
         "cannot change to directory"},
        {"no carrier", ok, "", false, false, LendEnd::kCarrierLost, "carrier"},
        {"stop already requested", ok, "", true, true, LendEnd::kStopped, "stop"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        spec_.script = c.script;
        spec_.cwd = c.cwd;
        spec_.stop_requested = [stop = c.stop] { return stop; };
        line_.set_dcd(c.dcd);
        LendResult r = lend_line_run(clock_, line_, spec_);
        EXPECT_EQ(r.end, c.end);
        EXPECT_EQ(r.status, kChildNotStarted);
        EXPECT_NE(r.error.find(c.reason), std::string::npos) << r.error;
        EXPECT_EQ(r.error.find('\n'), std::string::npos);
    }
    EXPECT_EQ(line_.output(), "");
}

TEST_F(LineLendTest, CarrierLossOrAGoneLineEndsTheScriptPromptly) {
    struct Case {
        const char* name;
        const char* body;
        std::function<void(TestLine&)> drop;
        int status;
    };
    const Case cases[] = {
        {"carrier drops", "echo ready; sleep 30\n", [](TestLine& l) { l.set_dcd(false); },
         kChildSignalBase + SIGHUP},
        {"line gone", "echo ready; sleep 30\n", [](TestLine& l) { l.set_gone(true); },
         kChildSignalBase + SIGHUP},
        {"carrier drops later, on the line's own timer", "echo ready; sleep 30\n",
         [this](TestLine& l) { l.set_dcd_at(clock_.now_ms() + 100, false); },
         kChildSignalBase + SIGHUP},
        {"a script that ignores SIGHUP is terminated after the grace",
         "trap '' HUP; echo ready; while :; do sleep 1; done\n",
         [](TestLine& l) { l.set_dcd(false); }, kChildSignalBase + SIGTERM},
        {"one that ignores SIGTERM too is killed after the next",
         "trap '' HUP TERM; echo ready; while :; do sleep 1; done\n",
         [](TestLine& l) { l.set_dcd(false); }, kChildSignalBase + SIGKILL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        line_.set_dcd(true);
        line_.set_gone(false);
        line_.set_responder([drop = c.drop, done = false](TestLine& l, std::string_view) mutable {
            if (!done) drop(l);
            done = true;
        });
        EXPECT_EQ(run(c.body), (LendResult{LendEnd::kCarrierLost, c.status, ""}));
        EXPECT_LT(elapsed_ms_, 2000);
    }
}

// The processes whose command line is "sleep 30.MARK", as /proc shows them.
std::vector<pid_t> sleeps_of(const std::string& mark) {
    std::vector<pid_t> found;
    const std::string want = std::string(
                                 "sleep\0"
                                 "30.",
                                 9) +
                             mark + std::string(1, '\0');
    for (const ProcEntry& p : proc_entries()) {
        std::ifstream f("/proc/" + std::to_string(p.pid) + "/cmdline", std::ios::binary);
        std::string cmdline((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        if (!p.zombie && cmdline == want) found.push_back(p.pid);
    }
    return found;
}

// Whatever the script started ends with it, however it left the script's
// process group: a background job, one under nohup, one that ignores SIGHUP
// (and one SIGTERM too), one in a session of its own, one whose parent has
// gone; whether the script ends by itself or the carrier drops.
TEST_F(LineLendTest, EveryProcessTheScriptStartedEndsWithIt) {
    const std::string mark = std::to_string(::getpid());
    const std::string jobs = "sleep 30." + mark + " &\n" +                         //
                             "nohup sleep 30." + mark + " >/dev/null 2>&1 &\n" +   //
                             "(trap '' HUP; exec sleep 30." + mark + ") &\n" +     //
                             "(trap '' HUP TERM; sleep 30." + mark + "; :) &\n" +  //
                             "setsid sleep 30." + mark + " &\n" +                  //
                             "sh -c 'sleep 30." + mark + " & exit 0'\n" +          //
                             "while [ $(pgrep -c -f 'sleep 30." + mark +
                             "$') -lt 6 ]; do sleep 0.05; done\n";
    struct Case {
        const char* name;
        std::string body;
        bool drop;
        LendEnd end;
    };
    const Case cases[] = {
        {"the script ends by itself", jobs + "echo ready; exit 0\n", false, LendEnd::kChildEnded},
        {"the carrier drops", jobs + "echo ready; sleep 30\n", true, LendEnd::kCarrierLost},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        line_.set_dcd(true);
        line_.set_responder([drop = c.drop](TestLine& l, std::string_view chunk) {
            if (drop && chunk.find("ready") != std::string_view::npos) l.set_dcd(false);
        });
        EXPECT_EQ(run(c.body).end, c.end);
        std::vector<pid_t> left = sleeps_of(mark);
        EXPECT_TRUE(left.empty()) << left.size() << " processes outlived the script";
        for (pid_t pid : left) ::kill(pid, SIGKILL);
        // SIGHUP, the grace, SIGTERM, the grace, SIGKILL: well within the sleeps.
        EXPECT_LT(elapsed_ms_, 5000);
    }
}

TEST_F(LineLendTest, AStopRequestEndsTheScript) {
    bool stop = false;
    spec_.stop_requested = [&stop] { return stop; };
    line_.set_responder([&stop](TestLine&, std::string_view) { stop = true; });
    EXPECT_EQ(run("echo ready; sleep 30\n"),
              (LendResult{LendEnd::kStopped, kChildSignalBase + SIGHUP, ""}));
    EXPECT_LT(elapsed_ms_, 2000);
}

// A receiving program (an upload) is looked at for the disk's room while it
// runs: once there is none, it is ended. A run with room to spare goes on to
// its end.
TEST_F(LineLendTest, ARunThatFillsTheDiskIsEnded) {
    int looks = 0;
    spec_.room_check_ms = 50;
    spec_.room_left = [&looks] { return ++looks < 4; };
    EXPECT_EQ(run("echo receiving; sleep 30\n"),
              (LendResult{LendEnd::kNoRoom, kChildSignalBase + SIGHUP, ""}));
    EXPECT_EQ(looks, 4) << "looked at every 50 ms until the room was gone";
    EXPECT_LT(elapsed_ms_, 2000);

    spec_.room_left = [] { return true; };
    EXPECT_EQ(run("sleep 0.3; exit 0\n"), ended(0));
}

TEST_F(LineLendTest, ASlowLineSlowsTheScriptAndLosesNothing) {
    line_.set_write_limit(4096, 5);  // about 800 KB/s, taken in small windows
    std::string expected;
    for (int i = 1; i <= 30000; ++i) expected += std::to_string(i) + "\r\n";
    EXPECT_EQ(run("seq 1 30000\n"), ended(0));
    EXPECT_TRUE(line_.output() == expected) << line_.output().size() << " of " << expected.size();
    // A few offers per window (more on a loaded machine, where the script's
    // output comes in smaller pieces); spinning on a refusing line would make
    // thousands in each 5 ms window.
    int windows = static_cast<int>(expected.size() / 4096) + 1;
    EXPECT_LT(line_.write_calls(), 25 * windows);
    EXPECT_LT(cpu_ms_, elapsed_ms_ / 2);
}

TEST_F(LineLendTest, AScriptThatDoesNotReadLeavesTheCallersBytesInTheLine) {
    const std::string data = all_bytes(400);  // 100 KB: more than the terminal holds
    feed_after("R", data);
    LendResult r = run("stty raw -echo; printf R; sleep 1; head -c " + std::to_string(data.size()) +
                       " | wc -c\n");
    EXPECT_EQ(r, ended(0));
    EXPECT_EQ(line_.output(), "R" + std::to_string(data.size()) + "\n");
    // While the script sleeps, the line is looked at every few tens of ms, not spun on.
    EXPECT_LT(line_.read_calls(), 2000);
    EXPECT_LT(cpu_ms_, elapsed_ms_ / 3);
}

TEST_F(LineLendTest, OutputLeftAfterTheEndIsDeliveredWithinTheDrainTime) {
    spec_.drain_ms = 300;
    line_.set_write_limit(100, 1000);  // far too slow for what is left
    // 2 KB: the terminal holds it all, so the script ends at once.
    EXPECT_EQ(run("seq 1 500; exit 4\n"), ended(4));
    EXPECT_LT(elapsed_ms_, 1500);
    std::string all;
    for (int i = 1; i <= 500; ++i) all += std::to_string(i) + "\r\n";
    EXPECT_GE(line_.output().size(), 100u);  // what the line took at once
    EXPECT_LT(line_.output().size(), all.size());
    EXPECT_TRUE(all.starts_with(line_.output()));
}

TEST_F(LineLendTest, RunsInTheGivenDirectoryWithEveryArgumentOneWord) {
    fs::create_directory(dir_ / "Files");
    spec_.cwd = (dir_ / "Files").string();
    std::string touched = (dir_ / "PWNED").string();
    spec_.args = {"2", "9600", "a b", "$(touch " + touched + ")", "; echo hi", "*", ""};
    std::ofstream(dir_ / "Files" / "PROTO.BAT") << "pwd -P; printf '[%s]\\n' \"$@\"\n";
    spec_.script = "PROTO.BAT";  // a relative name is the child's directory's
    EXPECT_EQ(lend_line_run(clock_, line_, spec_), ended(0));
    EXPECT_EQ(line_.output(), spec_.cwd + "\r\n[2]\r\n[9600]\r\n[a b]\r\n[$(touch " + touched +
                                  ")]\r\n[; echo hi]\r\n[*]\r\n[]\r\n");
    EXPECT_FALSE(fs::exists(touched));
}

TEST_F(LineLendTest, TheTerminalIsTheScriptsControllingTerminalAtTheLineSpeed) {
    spec_.speed_bps = 2400;
    EXPECT_EQ(run("read -r _ _ _ _ _ sid _ < /proc/$$/stat; [ \"$sid\" = $$ ] && echo leader\n"
                  ": < /dev/tty && echo tty; stty speed\n"),
              ended(0));
    EXPECT_EQ(line_.output(), "leader\r\ntty\r\n2400\r\n");
}

TEST_F(LineLendTest, AnInteractiveShellAnswersTheCaller) {
    line_.feed("echo hi\rexit 7\r");
    EXPECT_EQ(run("exec /bin/sh -i\n"), ended(7));
    EXPECT_NE(line_.output().find("echo hi\r\n"), std::string::npos) << line_.output();
    EXPECT_NE(line_.output().find("\r\nhi\r\n"), std::string::npos) << line_.output();
}

// The caller's XMODEM receiver (checksum, 128-byte blocks), answering each
// block as it arrives on the line.
class XmodemReceiver {
public:
    static constexpr char kSoh = 0x01, kEot = 0x04, kAck = 0x06, kNak = 0x15;
    void on_line(TestLine& l, std::string_view chunk) {
        in_.append(chunk);
        while (!in_.empty() && !done_) {
            if (in_[0] == kEot) {
                done_ = true;
                l.feed(std::string(1, kAck));
            } else if (in_[0] != kSoh) {
                in_.erase(0, 1);  // not a block: noise before the first
            } else if (in_.size() < 132) {
                break;
            } else {
                l.feed(std::string(1, block_ok() ? kAck : kNak));
                in_.erase(0, 132);
            }
        }
    }
    const std::string& data() const { return data_; }
    bool done() const { return done_; }

private:
    bool block_ok() {
        uint8_t n = static_cast<uint8_t>(in_[1]), sum = 0;
        if (static_cast<uint8_t>(in_[2]) != static_cast<uint8_t>(~n)) return false;
        for (int i = 3; i < 131; ++i) sum = static_cast<uint8_t>(sum + in_[i]);
        if (sum != static_cast<uint8_t>(in_[131])) return false;
        if (n == next_) {
            data_.append(in_, 3, 128);
            ++next_;
        }
        return true;
    }
    std::string in_;
    std::string data_;
    uint8_t next_ = 1;
    bool done_ = false;
};

TEST_F(LineLendTest, AProtocolProgramSendsAFileOverTheLentLine) {
    if (::access("/usr/bin/sx", X_OK) != 0) GTEST_SKIP() << "lrzsz is not installed";
    const std::string file = all_bytes(4);  // 8 blocks, every byte value
    std::ofstream(dir_ / "NOTES.TXT") << file;
    spec_.cwd = dir_.string();
    spec_.args = {"1", "2400", "NOTES.TXT"};
    XmodemReceiver rx;
    bool started = false;
    // The receiver's first NAK is sent once the terminal is raw ("R").
    line_.set_responder([&](TestLine& l, std::string_view chunk) {
        if (!started && chunk.find('R') != std::string_view::npos) {
            started = true;
            l.feed(std::string(1, XmodemReceiver::kNak));
            return;
        }
        if (started) rx.on_line(l, chunk);
    });
    EXPECT_EQ(run("stty raw -echo; printf R; exec sx -q \"$3\" 2>/dev/null\n"), ended(0));
    EXPECT_TRUE(rx.done());
    EXPECT_TRUE(rx.data() == file) << rx.data().size() << " bytes";
}

}  // namespace
}  // namespace fg

// The caller session: a whole call with its log entry, the menu timeout and
// the carrier loss with their logoff reasons, the return from goodbye, the
// dispatch of letters, and the answer loop around a session.
#include "session/session.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "comm/call.h"
#include "comm/uart.h"
#include "core/time_text.h"
#include "platform/clock.h"
#include "session/answer_loop.h"
#include "session/dispatch.h"
#include "tests/support/session_host.h"

namespace fg {
namespace {

constexpr const char* kLogon = "First Name : ";
constexpr const char* kSelect = "Select : ";
constexpr const char* kGoodbye = "[R]eturn to Ferngate?  ";

// Logging is switched on here because most tests judge a call by its log entry. The welcome and
// goodbye files give the scripts fixed texts to wait for.
struct SessionTest : ::testing::Test {
    SessionTest() {
        s.h.cfg.log_enabled = true;
        s.write_file("FERNGATE.WEL", "Welcome, caller!\r\n");
        s.write_file("FERNGATE.BYE", "So long!\r\n");
    }
    // Answers the modem test that follows the hang-up, so it belongs at the end of a script.
    // Without it the restart fails and stops the host, as ModemThatDoesNotRestartStopsTheHost
    // shows.
    void modem_answers_at() { s.caller->add("AT\r", "OK\r\n"); }
    std::string log() { return s.read_file("FERNGATE.LOG"); }
    SessionHost s;
};

TEST_F(SessionTest, WholeCallEndsWithItsLogEntry) {
    // An empty reply sends nothing: the step just waits for the text, and script_done() then
    // proves that it came, and came in this order.
    s.caller->add("Welcome, caller!", "");
    // First name, last name and password are given in one line, so no separate password prompt has
    // to be answered.
    s.caller->add(kLogon, "alice johnson wonder\r");
    s.caller->add(kSelect, "x\r");
    // The first x turned expert mode on, which changes the menu prompt to this one. The second
    // turns it off, and the normal prompt is back for the G.
    s.caller->add("Select One (? for Help) : ", "X\r");
    s.caller->add(kSelect, "G\r");
    s.caller->add(kGoodbye, "\r");
    s.caller->add("So long!", "");
    modem_answers_at();
    run_session(s.h);
    EXPECT_TRUE(s.caller->script_done());
    // A call that ends normally must not ask the answer loop to stop.
    EXPECT_FALSE(s.h.run.exit);
    EXPECT_FALSE(s.h.run.error);
    // The entry: an empty line, the logon line and the closing line (seconds
    // depend on the pacing of the output).
    const std::string entry = log();
    // Position 0 means that the log starts with this entry. The text stops before the seconds,
    // which are not fixed.
    EXPECT_EQ(entry.find("\r\nALICE JOHNSON on at 2400 on Mon Jan 07 14:05:"), 0u) << entry;
    const size_t off = entry.find("\r\n\tOff normally on Mon Jan 07 14:05:");
    EXPECT_NE(off, std::string::npos) << entry;
    // The time in the sample matters only for its length. The size check proves that nothing
    // follows the closing line.
    EXPECT_EQ(entry.size(),
              off + std::string("\r\n\tOff normally on Mon Jan 07 14:05:09 1991\r\n").size());
    EXPECT_FALSE(s.file_exists("FERNGATE.TMP"));
    // The user is cleared when the session is over; the answer loop tests rely on this to know
    // when they may stop.
    EXPECT_FALSE(s.h.session.user.has_value());
}

TEST_F(SessionTest, MenuEndsWithoutACommand) {
    struct Case {
        const char* name;
        bool carrier_watch;
        bool hang_up;
        const char* logoff;
        // The least simulated time the call must take. 180000 is 120 s of silence at the menu plus
        // 60 s at the goodbye prompt, which also gets no answer; this is why the log shows 14:08
        // for a call begun at 14:05.
        int64_t min_ms;
    };
    const Case cases[] = {
        {"120 s without a command: fell asleep", false, false,
         "\tFell asleep on Mon Jan 07 14:08:", 180000},
        {"carrier lost under carrier watch", true, true,
         "\tOff abnormally on Mon Jan 07 14:05:", 0},
        {"carrier lost without carrier watch: only the timeout", false, true, "\tFell asleep on",
         180000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture's own host is not used here, since each case needs a fresh clock, log and
        // script.
        SessionHost t;
        t.h.cfg.log_enabled = true;
        t.h.cfg.carrier_watch = c.carrier_watch;
        t.caller->add(kLogon, "bob smith builder\r");
        // The hang-up comes at the menu prompt, after a complete logon, so the call has a user and
        // a log entry to close.
        if (c.hang_up) t.caller->hang_up_after(kSelect);
        // Once the carrier is lost under watch the call is over: the goodbye
        // is shown on the console only, nothing more goes to the line.
        const bool over = c.carrier_watch && c.hang_up;
        if (!over) t.caller->add(kGoodbye, "");
        t.caller->add("AT\r", "OK\r\n");
        const int64_t start = t.clock.now_ms();
        const size_t sent_before = t.sent().size();
        run_session(t.h);
        EXPECT_TRUE(t.caller->script_done());
        EXPECT_GE(t.clock.now_ms() - start, c.min_ms);
        const std::string log = t.read_file("FERNGATE.LOG");
        EXPECT_NE(log.find(c.logoff), std::string::npos) << log;
        EXPECT_GE(t.console.beeps(), 1);  // the bell when the menu gives up
        if (over) {
            // The same text is looked for on both sides: the console must show it, the line must
            // not have it.
            EXPECT_NE(t.console.output().find("Leave a comment"), std::string::npos);
            EXPECT_EQ(t.sent().find("Leave a comment", sent_before), std::string::npos);
        } else {
            EXPECT_NE(t.sent().find("\a"), std::string::npos);
        }
    }
}

TEST_F(SessionTest, ReturnFromGoodbyeAfterTheTimeout) {
    s.caller->add(kLogon, "bob smith builder\r");
    // The script leaves the menu prompt unanswered and waits for the goodbye that the timeout
    // brings. Only then does r lead back to the menu.
    s.caller->add(kGoodbye, "r\r");  // after 120 s of silence at the menu
    s.caller->add(kSelect, "g\r");
    s.caller->add(kGoodbye, "n\r");
    modem_answers_at();
    run_session(s.h);
    EXPECT_TRUE(s.caller->script_done());
    // Returning to the menu drops the timeout as the reason for the logoff. The entry carries the
    // reason of the second, normal end.
    EXPECT_EQ(log().find("Fell asleep"), std::string::npos);
    EXPECT_NE(log().find("\tOff normally on"), std::string::npos);
}

TEST_F(SessionTest, FailedLogonEndsTheCallAndRestartsTheModem) {
    s.caller->add(kLogon, "alice johnson nope\r");
    modem_answers_at();
    run_session(s.h);
    EXPECT_TRUE(s.caller->script_done());
    EXPECT_EQ(s.sent().find("Select"), std::string::npos);
    // A caller who never got past the password has no session to close, so the log gets no closing
    // line.
    EXPECT_EQ(log().find("Off"), std::string::npos);
    EXPECT_FALSE(s.h.run.exit);
}

TEST_F(SessionTest, LogonAbandonedAtThePasswordStillReachesTheLog) {
    s.caller->add(kLogon, "alice johnson\r");  // then nothing at the password prompt
    modem_answers_at();
    run_session(s.h);
    // With the next check this shows that the entry of an abandoned logon ends up in the log and
    // is not left behind in the temporary file.
    EXPECT_FALSE(s.file_exists("FERNGATE.TMP"));
    EXPECT_NE(log().find("ALICE JOHNSON on at 2400"), std::string::npos);
}

// Watches the call from the host's wait: what the log held when DTR was down
// for the hang-up (the simulated wait jumps first and then looks, so it is
// seen at the end of the 2 s that DTR stays low).
class HangUpWatch final : public Pollable {
public:
    explicit HangUpWatch(SessionHost& s) : s_(s) {}
    bool service(int64_t) override {
        // Only the first look that finds DTR low is recorded. The later ones must not replace it,
        // since the test compares the state at the hang-up with the state at the end.
        if (down_wall_ms < 0 && !s_.caller->dtr_) {
            down_wall_ms = s_.clock.wall_ms();
            log_when_down = s_.read_file("FERNGATE.LOG");
            tmp_when_down = s_.file_exists("FERNGATE.TMP");
        }
        // The watch only observes and never reports anything ready for the host.
        return false;
    }
    // Stays -1 until DTR has been seen low. The stop request in the test uses the same mark as its
    // signal.
    int64_t down_wall_ms = -1;
    std::string log_when_down;
    // Starts as true so that a watch that never fired cannot pass for a removed file.
    bool tmp_when_down = true;

private:
    SessionHost& s_;
};

// Seconds of the day of a time text ("Mon Jan 07 14:05:09 1991").
int day_seconds(const std::string& text) {
    // Works on the fixed columns of the time text: "14:05:09" gives 14 * 3600 + 5 * 60 + 9 =
    // 50709. The date is ignored, so two times can be compared only within one day.
    return std::stoi(text.substr(11, 2)) * 3600 + std::stoi(text.substr(14, 2)) * 60 +
           std::stoi(text.substr(17, 2));
}

TEST_F(SessionTest, LogoffIsTheTimeTheCallerLeftAndOnDiskBeforeTheHangUp) {
    // Without a hang-up command the restart drops DTR for 2 s, waits 2 s and
    // tests the modem: more than 6 s after the caller left. A stop request
    // from the hang-up on neither cuts the hang-up short nor changes the
    // entry, and a crash during the restart would find the entry in the log.
    s.caller->add(kLogon, "alice johnson wonder\r");
    s.caller->add(kSelect, "g\r");
    s.caller->add(kGoodbye, "\r");
    s.caller->add("So long!", "");
    modem_answers_at();
    HangUpWatch watch(s);
    // The clock is given the address of a local object, so the watch has to be removed again
    // before the test returns.
    s.clock.add(&watch);
    // The stop request becomes true when DTR is first seen low and stays true, so it covers the
    // rest of the hang-up and the modem test.
    s.os.stop_requested = [&watch] { return watch.down_wall_ms >= 0; };
    run_session(s.h);
    s.clock.remove(&watch);
    ASSERT_TRUE(s.caller->script_done());
    ASSERT_GE(watch.down_wall_ms, 0);

    const std::string entry = log();
    const std::string off_line = "\tOff normally on ";
    const size_t off = entry.find(off_line);
    ASSERT_NE(off, std::string::npos) << entry;
    // 24 is the length of a time text such as "Mon Jan 07 14:05:09 1991"; the line end after it is
    // left out.
    const std::string off_time = entry.substr(off + off_line.size(), 24);
    char now[kTimeTextSize];
    time_text_format(Clock::local(s.clock.wall_ms()), now);
    char down[kTimeTextSize];
    time_text_format(Clock::local(watch.down_wall_ms - 2000), down);  // DTR dropped then
    // The logged time may equal the moment DTR dropped but must not be later, or the caller would
    // be charged with part of the hang-up.
    EXPECT_LE(day_seconds(off_time), day_seconds(down)) << off_time << " / " << down;
    // An entry stamped after the restart would be about as late as the clock is now, and the
    // difference would fall below 6.
    EXPECT_GE(day_seconds(now) - day_seconds(off_time), 6) << off_time << " / " << now;
    // Equal texts mean the entry was complete before the hang-up and that nothing was added or
    // altered afterwards.
    EXPECT_EQ(watch.log_when_down, entry);
    EXPECT_FALSE(watch.tmp_when_down);
    // The hang-up ran its course: DTR up again and the modem tested.
    EXPECT_TRUE(s.caller->dtr_);
    EXPECT_NE(s.sent().rfind("AT\r"), std::string::npos);
    EXPECT_FALSE(s.h.run.error);
}

TEST_F(SessionTest, ModemThatDoesNotRestartStopsTheHost) {
    s.caller->add(kLogon, "alice johnson wonder\r");
    s.caller->add(kSelect, "g\r");
    s.caller->add(kGoodbye, "\r");
    // The script has no step for the AT, so the modem test gets no answer and the restart fails.
    run_session(s.h);
    EXPECT_TRUE(s.h.run.exit);
    EXPECT_TRUE(s.h.run.error);
    EXPECT_EQ(s.h.run.error_text, "Modem would not restart\n");
}

TEST_F(SessionTest, LostStartUpDirectoryStopsTheHost) {
    s.h.cfg.start_dir = "C:\\GONE";  // removed while the call was up
    s.caller->add(kLogon, "alice johnson wonder\r");
    s.caller->add(kSelect, "g\r");
    s.caller->add(kGoodbye, "\r");
    modem_answers_at();
    run_session(s.h);
    EXPECT_TRUE(s.caller->script_done());
    EXPECT_TRUE(s.h.run.exit);  // after the modem restart, which cleared it
    EXPECT_TRUE(s.h.run.error);
    EXPECT_EQ(s.h.run.error_text, "Error accessing Start-up directory!");
    // rfind with position 0 tests for a prefix. The reason after the colon is left open, since its
    // wording is not the point of the test.
    EXPECT_EQ(s.h.run.error_detail.rfind("start-up directory C:\\GONE: ", 0), 0u)
        << "and why, for standard error: " << s.h.run.error_detail;
    // The lost directory is a fault of the host, not of the call: the caller's entry is still
    // closed as a normal logoff.
    EXPECT_NE(log().find("\tOff normally on"), std::string::npos);
}

TEST_F(SessionTest, CommandsShownAndTimeWord) {
    s.caller->add(kLogon, "alice johnson wonder\r");
    s.caller->add(kSelect, "?\r");
    // Each command that shows something ends with this pause, which has to be answered before the
    // menu prompt comes back.
    s.caller->add("Press <ENTER> to Continue...", "\r");
    s.caller->add(kSelect, "i\r");
    s.caller->add("Press <ENTER> to Continue...", "\r");
    s.caller->add(kSelect, "time\r");
    s.caller->add("Current system time is : ", "");
    s.caller->add("Press <ENTER> to Continue...", "\r");
    // The split drops the second character whatever it is, so this line becomes the letter T with
    // the argument "ME now", which is refused as a file name.
    s.caller->add(kSelect, "TIME now\r");  // not the word alone: T with a file name
    s.caller->add("\tIllegal path/filename!", "");
    s.caller->add("Press <ENTER> to Continue...", "\r");
    s.caller->add(kSelect, "Z\r");  // unknown: the menu again
    s.caller->add(kSelect, "\r");   // empty: the menu again
    s.caller->add(kSelect, "g\r");
    s.caller->add(kGoodbye, "\r");
    modem_answers_at();
    run_session(s.h);
    EXPECT_TRUE(s.caller->script_done());
    EXPECT_NE(s.sent().find("Ferngate Plus Help"), std::string::npos);
    EXPECT_NE(s.sent().find("Ferngate Plus   V1.00"), std::string::npos);
    EXPECT_EQ(s.sent().find("ERROR!!"), std::string::npos);
}

TEST_F(SessionTest, DirectoryChangedByTheCallerIsLeftAtTheEnd) {
    // The directories are made below the test's own folder, which the session sees as drive C:, so
    // this is C:\FILES\SUB.
    std::filesystem::create_directories(s.dir + "/FILES/SUB");
    // The start-up directory is deliberately not the root: ending in C:\FILES then shows a real
    // return to it and not just a reset to the top of the drive.
    s.h.cfg.start_dir = "C:\\FILES";
    ASSERT_TRUE(s.fs.chdir("C:\\FILES"));
    s.caller->add(kLogon, "alice johnson wonder\r");
    s.caller->add(kSelect, "C SUB\r");
    s.caller->add("Press <ENTER> to Continue...", "\r");
    // The listing proves that the change of directory took effect; otherwise the last check would
    // pass even if C had done nothing.
    s.caller->add(kSelect, "L\r");
    s.caller->add("Press <ENTER> to Continue...", "\r");
    s.caller->add(kSelect, "g\r");
    s.caller->add(kGoodbye, "\r");
    modem_answers_at();
    run_session(s.h);
    EXPECT_TRUE(s.caller->script_done());
    EXPECT_NE(s.sent().find("  Directory for C:\\FILES\\SUB\r\n"), std::string::npos);
    EXPECT_EQ(s.fs.getcwd(), "C:\\FILES");
}

TEST(Dispatch, LettersOpenToTheSession) {
    struct Case {
        char letter;
        bool local;
        int level;  // of the current user; the warm-boot level is 10
        bool runs;
    };
    // In these cases only W depends on the level: 10 is enough, 9 is not. W, D and U are refused
    // at the console, whatever the level. S is found at level 5 because the shell makes its own
    // level check later, when it runs. Unknown letters and the empty command find nothing.
    const Case cases[] = {
        {'b', false, 5, true},   {'E', false, 5, true},  {'g', true, 5, true},
        {'h', false, 5, true},   {'?', false, 5, true},  {'i', false, 5, true},
        {'k', false, 5, true},   {'r', false, 5, true},  {'t', false, 5, true},
        {'v', false, 5, true},   {'x', true, 5, true},   {'s', true, 5, true},
        {'c', false, 0, true},   {'L', true, 0, true},   {'l', false, -1, true},
        {'s', false, 5, true},   {'w', false, 10, true}, {'W', false, 9, false},
        {'w', true, 10, false},  {'d', true, 10, false}, {'u', true, 10, false},
        {'d', false, 0, true},   {'U', false, 0, true},  {'z', false, 5, false},
        {'\0', false, 5, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(1, c.letter) + (c.local ? " local" : " remote"));
        SessionHost s;
        s.h.cfg.boot_level = 10;
        s.h.session.local = c.local;
        // The level goes into account 0, which the next line makes the current user; dispatch_find
        // judges that account.
        s.h.cfg.accounts[0].level = c.level;
        s.h.session.user = 0;
        EXPECT_EQ(dispatch_find(s.h, c.letter) != nullptr, c.runs);
    }
}

TEST(Dispatch, ShellLeavesTheLineAtTheCallsSpeedAndAnIsdnCallUp) {
    for (const bool isdn : {false, true}) {
        SCOPED_TRACE(isdn ? "ISDN" : "modem");
        SessionHost s;
        s.h.cfg.isdn = isdn;
        s.h.session.user = 1;  // BOB SMITH, level 1: refused
        s.h.cfg.shell_level = 5;
        s.h.session.expert = true;
        // The speed the call connected at. A refused shell must leave the line at this value,
        // which the check on speed_ below confirms.
        s.h.session.connect_speed = 9600;
        call_begin(s.h);
        // DTR is raised by hand because no answer loop has set up this call. If the shell dropped
        // it, the caller would be cut off.
        com_set_dtr(*s.h.port, true);  // the call is up
        SessionControl ctl;
        dispatch_line(s.h, "S", ctl);
        EXPECT_NE(s.sent().find("Insufficient security"), std::string::npos);
        EXPECT_EQ(s.caller->speed_, 9600);
        EXPECT_TRUE(s.caller->dtr_);
        EXPECT_FALSE(ctl.end);
        // Closes what call_begin opened, before the host of this round goes out of scope.
        call_finish(s.h);
    }
}

TEST(Dispatch, NobodyWarmBootsAtTheDefaultLevel) {
    SessionHost s;
    // Level 10 is enough in the table above, where boot_level is set to 10. Here boot_level keeps
    // its default, and the same level is refused.
    s.h.cfg.accounts[0].level = 10;
    s.h.session.user = 0;
    EXPECT_EQ(dispatch_find(s.h, 'W'), nullptr);
}

TEST(Dispatch, SplitTakesTheLetterAndTheRestAfterTheSeparator) {
    struct Case {
        const char* name;
        const char* line;
        char letter;
        const char* arg;
    };
    // The first character is the command and the second is dropped without a look at it: "DXY"
    // gives D and "Y", "RP" gives R and nothing. From the third on the text is kept as it is,
    // inner spaces included.
    const Case cases[] = {
        {"space separator", "D X", 'D', "X"},
        {"any separator", "DXY", 'D', "Y"},
        {"spaces kept", "T my file", 'T', "my file"},
        {"letter alone", "R", 'R', ""},
        {"two characters", "RP", 'R', ""},
        {"nothing after the separator", "D ", 'D', ""},
        {"empty line", "", '\0', ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CommandLine cl = dispatch_split(c.line);
        EXPECT_EQ(cl.letter, c.letter);
        EXPECT_EQ(cl.arg, c.arg);
    }
}

TEST(Dispatch, TimeIsTheWholeWordOnly) {
    for (const char* w : {"TIME", "time", "Time"}) EXPECT_TRUE(dispatch_is_time(w)) << w;
    // No trimming and no prefixes: a leading space or one letter more or less makes it an ordinary
    // command line.
    for (const char* w : {"TIMEX", "TIM", "T", " TIME"}) EXPECT_FALSE(dispatch_is_time(w)) << w;
}

TEST(Dispatch, ExpertModeToggles) {
    SessionHost s;
    SessionControl ctl;
    // The letter works in either case, and the same command switches the mode on and off again.
    dispatch_line(s.h, "x", ctl);
    EXPECT_TRUE(s.h.session.expert);
    dispatch_line(s.h, "X", ctl);
    EXPECT_FALSE(s.h.session.expert);
    EXPECT_FALSE(ctl.end);
}

TEST_F(SessionTest, AnswerLoopRunsOneCallAndStops) {
    // With ringback off the first ring is answered; RingbackRingWithoutASecondCallIsNotAnswered
    // shows the opposite setting.
    s.h.cfg.ringback = false;
    s.caller->add("", "RING\r\n");
    s.caller->add("ATA\r", "CONNECT 2400\r\n");
    s.caller->add("..........", "");
    s.caller->add(kLogon, "alice johnson wonder\r");
    s.caller->add(kSelect, "g\r");
    s.caller->add(kGoodbye, "\r");
    modem_answers_at();
    // The loop would go on waiting for calls, so the test has to stop it. The script must be done
    // and the user cleared, or the stop would hit the call itself and turn its end into an
    // abnormal one.
    s.os.stop_requested = [this] { return s.caller->script_done() && !s.h.session.user; };
    s.caller->start();
    answer_loop(s.h);
    EXPECT_TRUE(s.caller->script_done());
    EXPECT_TRUE(s.h.run.exit);
    EXPECT_FALSE(s.h.run.error);
    EXPECT_NE(log().find("\tOff normally on"), std::string::npos);
}

TEST_F(SessionTest, WaitingKeysF1AndEsc) {
    s.console.push_extended(0x3B);
    // Esc follows 2.5 s after the F1, which leaves the waiting screen time to show the new chat
    // mode before the loop ends.
    s.console.schedule_key(s.clock.now_ms() + 2500, 27);
    answer_loop(s.h);
    EXPECT_TRUE(s.h.run.exit);
    EXPECT_FALSE(s.h.console.chat_available);
    std::string row;
    // Screen columns count from 1. The row is put together as text so that the check does not
    // depend on the column where the words begin.
    for (int col = 1; col <= kScreenCols; ++col)
        row += static_cast<char>(s.console.screen().at(14, col).ch);
    EXPECT_NE(row.find("Chat Mode <DISABLED>"), std::string::npos) << row;
}

TEST_F(SessionTest, LocalLogonWithEnterAndEmptyNameStops) {
    s.console.push_keys("\r");                               // Enter on the waiting screen
    s.console.schedule_keys(s.clock.now_ms() + 1500, "\r");  // empty first name
    answer_loop(s.h);
    EXPECT_TRUE(s.h.run.exit);
    EXPECT_FALSE(s.h.run.error);
    // A logon at the console must not send its prompts to the line.
    EXPECT_EQ(s.sent().find("First Name"), std::string::npos);
}

TEST_F(SessionTest, LocalSessionLogsButLeavesTheModemAlone) {
    // Keys at the console come by the clock and not in answer to prompts: Enter starts the local
    // logon, the name follows at 1.5 s, g at 3 s, the goodbye answer at 4.5 s, and Esc at 9 s ends
    // the loop. Longer pauses in the session would need later times here.
    s.console.push_keys("\r");
    s.console.schedule_keys(s.clock.now_ms() + 1500, "sysop operator fern\r");
    s.console.schedule_keys(s.clock.now_ms() + 3000, "g\r");
    s.console.schedule_keys(s.clock.now_ms() + 4500, "\r");
    s.console.schedule_key(s.clock.now_ms() + 9000, 27);
    answer_loop(s.h);
    EXPECT_TRUE(s.h.run.exit);
    // A local entry has the word "locally" where a remote one has the speed.
    EXPECT_NE(log().find("SYSOP OPERATOR on locally on"), std::string::npos);
    EXPECT_NE(log().find("\tOff normally on"), std::string::npos);
    EXPECT_EQ(s.sent().find("AT\r"), std::string::npos);
}

TEST_F(SessionTest, StopRequestDuringACallEndsItAbnormally) {
    s.h.cfg.ringback = false;
    s.caller->add("", "RING\r\n");
    s.caller->add("ATA\r", "CONNECT 2400\r\n");
    s.caller->add(kLogon, "alice johnson wonder\r");
    modem_answers_at();
    // SIGTERM while the menu waits for a command.
    s.os.stop_requested = [this, stopped = false]() mutable {
        stopped = stopped ||
                  (s.h.session.user.has_value() && s.sent().find(kSelect) != std::string::npos);
        return stopped;
    };
    s.caller->start();
    answer_loop(s.h);
    EXPECT_TRUE(s.caller->script_done());  // hung up and the modem tested
    EXPECT_TRUE(s.h.run.exit);
    EXPECT_FALSE(s.h.run.error);
    // A stop request ends the call without asking the caller anything, so the goodbye prompt is
    // never sent.
    EXPECT_EQ(s.sent().find(kGoodbye), std::string::npos);
    EXPECT_NE(log().find("\tOff abnormally on"), std::string::npos) << log();
}

TEST_F(SessionTest, WarmBootReadsTheAccountsAgain) {
    s.h.cfg.boot_level = 10;
    // The file differs from the accounts in memory: it has two users, and CAROL KING is new. The
    // checks below can therefore tell accounts read again from the old ones.
    s.write_file("FERNGATE.CFG",
                 "PORT:1\r\nBAUD:2400\r\nINIT:ATZ\r\nSTART:C:\\\r\nLOG:Y\r\n"
                 "USER:SYSOP,OPERATOR,FERN,10\r\nUSER:CAROL,KING,TAPESTRY,3\r\n");
    s.caller->add(kLogon, "sysop operator fern\r");
    s.caller->add(kSelect, "w\r");
    // A warm boot leaves the menu by way of the goodbye, so this prompt has to be answered as
    // after a G.
    s.caller->add(kGoodbye, "\r");
    modem_answers_at();
    run_session(s.h);
    EXPECT_TRUE(s.caller->script_done());
    EXPECT_FALSE(s.h.run.error);
    EXPECT_EQ(s.h.cfg.account_count, 2);
    EXPECT_EQ(s.h.cfg.accounts[1].first_name, "CAROL");
    const std::string entry = log();
    EXPECT_NE(entry.find("\tWarm Boot executed on "), std::string::npos) << entry;
    EXPECT_EQ(entry.find("Off normally"), std::string::npos) << entry;  // one closing line only
    EXPECT_EQ(s.fs.getcwd(), "C:\\");
}

TEST_F(SessionTest, WarmBootWithAFaultyFileGoesOnAndRecordsTheError) {
    s.h.cfg.boot_level = 10;
    // The last name is empty, which makes the USER line faulty.
    s.write_file("FERNGATE.CFG", "USER:SYSOP,,FERN,10\r\n");
    s.caller->add(kLogon, "sysop operator fern\r");
    s.caller->add(kSelect, "W\r");
    s.caller->add(kGoodbye, "\r");
    modem_answers_at();
    run_session(s.h);
    EXPECT_TRUE(s.h.run.error);
    // The error is recorded, but the host is not told to stop and can take the next call.
    EXPECT_FALSE(s.h.run.exit);
}

TEST_F(SessionTest, RingbackRingWithoutASecondCallIsNotAnswered) {
    s.h.cfg.ringback = true;
    s.caller->add("", "RING\r\n");
    s.caller->start();
    // 300000 ms are five simulated minutes, ample time to answer the single ring if the host were
    // going to.
    const int64_t stop_at = s.clock.now_ms() + 300000;
    s.os.stop_requested = [this, stop_at] { return s.clock.now_ms() >= stop_at; };
    answer_loop(s.h);
    EXPECT_EQ(s.sent().find("ATA"), std::string::npos);
    EXPECT_EQ(s.sent().find(kLogon), std::string::npos);
    EXPECT_FALSE(s.h.run.error);
}

TEST_F(SessionTest, IsdnCallIsAnsweredByTheRingIndicator) {
    s.h.cfg.isdn = true;
    s.h.cfg.ringback = false;
    // The call is announced by the ring indicator alone; the script has no RING text and no step
    // for an ATA or a modem test.
    s.caller->ring_ = true;
    s.caller->add(kLogon, "bob smith builder\r");
    s.caller->add(kSelect, "g\r");
    s.caller->add(kGoodbye, "\r");
    // The last step of this script is the answer to the goodbye, so the script is done while the
    // caller is still logged on. The check on the user holds the stop back until the session has
    // closed.
    s.os.stop_requested = [this] { return s.caller->script_done() && !s.h.session.user; };
    answer_loop(s.h);
    EXPECT_TRUE(s.caller->script_done());
    EXPECT_EQ(s.sent().find("ATA"), std::string::npos);
    EXPECT_EQ(s.sent().find(".........."), std::string::npos);  // no CONNECT, no dots
    EXPECT_NE(log().find("BOB SMITH on at "), std::string::npos);
}

}  // namespace
}  // namespace fg

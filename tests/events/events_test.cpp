// Call events and the event time on the simulated clock, with the scripted
// line playing the modem and the remote host: the window test across
// midnight, the first-check event, dialing with its word table, redials and
// Esc, the scripted logon, directory changes and the transfer requests.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "comm/call.h"
#include "comm/xmodem.h"
#include "core/log.h"
#include "events/call_event.h"
#include "events/event_check.h"
#include "events/remote_script.h"
#include "events/remote_transfer.h"
#include "tests/support/line_host.h"
#include "tests/support/session_host.h"

namespace fg {
namespace {

// The fixture sets up one call event for 03:00 with no redials, logging on and no transfer steps.
// Tests change single fields through ev() and add_step(), then run one stage of the event directly
// or the whole of it through event_check().
class EventTest : public ::testing::Test {
protected:
    EventTest() {
        h.cfg.log_enabled = true;
        CallEvent& ev = h.cfg.events[0];
        ev.time = ClockTime{3, 0};
        ev.dial = "ATDT5551212";
        ev.remote_first = "SYSOP";
        ev.remote_last = "OPERATOR";
        ev.remote_password = "FERN";
        ev.redials = 0;
        h.cfg.event_count = 1;
        h.cfg.call_defined = true;
    }
    // Sets the simulated clock to a time on one fixed day, so calling it again with an earlier
    // hour moves the clock back. The cases that cross midnight need this: the last activity reads
    // 23:50 while the clock reads 00:20.
    void at(int hour, int minute) { s.clock.set(local_ms(2026, 12, 20, hour, minute, 0)); }
    CallEvent& ev() { return h.cfg.events[0]; }
    void add_step(TransferDirection direction, const char* dir, const char* file,
                  RemoteProtocol protocol, bool replace) {
        // The old count is the index of the new step and is raised in the same expression. The
        // first step added is therefore step 0, the number the tests pass to transfer_step() and
        // change_remote_dir().
        CallTransfer& t = ev().transfers[static_cast<size_t>(ev().transfer_count++)];
        t.direction = direction;
        t.remote_dir = dir;
        t.file_name = file;
        t.protocol = protocol;
        t.replace = replace;
    }
    std::string log() { return s.read_file("FERNGATE.LOG"); }

    // Must stay above h: members are initialised in the order they are declared, and h is bound to
    // s.h.
    SessionHost s;
    Host& h = s.h;
};

// Times are HHMM numbers. The window starts at the last activity, that minute included, and ends
// at now; when now is the smaller number it runs over midnight. From 2350 to 20, events at 2355
// and 5 are due, while 2340 lies before the window and 100 after it.
TEST_F(EventTest, WindowTestAcrossMidnight) {
    struct Case {
        const char* name;
        int event;  // HHMM
        int last;   // last activity
        int now;
        bool due;
    };
    const Case cases[] = {
        {"passed during a call", 200, 158, 210, true},
        {"not yet", 200, 150, 159, false},
        {"at the last activity", 200, 200, 205, true},
        {"over midnight, event after it", 5, 2350, 20, true},
        {"over midnight, event before it", 2340, 2350, 20, false},
        {"over midnight, event just before midnight", 2355, 2350, 20, true},
        {"over midnight, event later in the day", 100, 2350, 20, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Splits HHMM into hour and minute: 2355 gives 23 and 55, and 5 gives 0 and 5.
        h.cfg.event_time = ClockTime{c.event / 100, c.event % 100};
        h.events.last_activity = ClockTime{c.last / 100, c.last % 100};
        EXPECT_EQ(event_window_passed(h, c.now), c.due);
        at(c.now / 100, c.now % 100);
        // With no call events left, the event time alone decides the stop, so event_check() must
        // agree with event_window_passed(). The first reads the time from the clock, the second
        // takes it as an argument, which is why the clock is set to the same minute.
        h.cfg.event_count = 0;
        EXPECT_EQ(event_check(h, true).stop, c.due);
    }
}

TEST_F(EventTest, NoEventTimeNeverStops) {
    h.cfg.event_count = 0;
    h.cfg.event_time.reset();
    EXPECT_FALSE(event_configured(h));
    // With the clock at 00:05, a last activity of 2359 or 1200 puts midnight inside the window,
    // and 0 gives a window of five minutes. None of them may stop the host once the event time is
    // reset, whichever way the flag is passed.
    for (int last : {0, 1200, 2359}) {
        h.events.last_activity = ClockTime{last / 100, last % 100};
        at(0, 5);
        EXPECT_FALSE(event_check(h, true).stop);
        EXPECT_FALSE(event_check(h, false).stop);
    }
}

TEST_F(EventTest, EventTimeStopsAtItsMinute) {
    h.cfg.event_count = 0;
    h.cfg.event_time = ClockTime{2, 0};
    at(1, 59);
    EXPECT_FALSE(event_check(h, false).stop);
    at(2, 0);
    const EventsChecked did = event_check(h, false);
    EXPECT_TRUE(did.stop);
    EXPECT_EQ(did.ran, 0) << "no call event is configured";
}

TEST_F(EventTest, DialClassification) {
    struct Case {
        const char* line;
        DialLine kind;
    };
    // Two cases fix the order of the words. A line with both RINGING and CONNECT counts as
    // ringing, and CONNECT wins over BUSY. CONNECTBUSY also shows that a word is found inside a
    // longer run of letters.
    const Case cases[] = {
        {"", DialLine::Silence},
        {"RINGING", DialLine::Ringing},
        {"CONNECT 2400", DialLine::Connect},
        {"RINGING CONNECT", DialLine::Ringing},
        {"NO ANSWER", DialLine::Failed},
        {"NO CARRIER", DialLine::Failed},
        {"BUSY", DialLine::Failed},
        {"OK", DialLine::Other},
        {"ATDT5551212", DialLine::Other},
        {"CONNECTBUSY", DialLine::Connect},
    };
    for (const Case& c : cases) EXPECT_EQ(dial_classify(c.line), c.kind) << c.line;
}

TEST_F(EventTest, BusyLineIsDialledWithRedialsThenFails) {
    // Redials come on top of the first dial, so 2 means three dials, and the script holds a BUSY
    // for each of them.
    ev().redials = 2;
    for (int i = 0; i < 3; ++i) s.caller->add("ATDT5551212\r", "\r\nBUSY\r\n");
    bool shown = false;  // the redial notice on row 15 during the waits
    // The host polls this hook while it waits, which lets the test look at the screen in the
    // middle of a wait. It returns false so that the look itself stops nothing.
    s.os.stop_requested = [&] {
        if (s.row_text(15).find("Waiting for redial... Press <ESC> to exit Event") !=
            std::string::npos)
            shown = true;
        return false;
    };
    const int64_t t0 = s.now();
    EXPECT_FALSE(dial_remote(h, event_run_start(h, 0)));
    EXPECT_TRUE(s.caller->script_done());
    // Two waits of 60 s and three DTR hang-ups of 4 s each, plus the reads.
    EXPECT_GE(s.now() - t0, 2 * 60000 + 3 * 4000);
    // The waits and hang-ups come to 132 s; the further 20 s is room for reading the replies. A
    // third wait of 60 s would break this bound.
    EXPECT_LT(s.now() - t0, 2 * 60000 + 3 * 4000 + 20000);
    EXPECT_TRUE(shown);
    // Columns 5 to 74 are 70 characters, so the notice must be overwritten with spaces over that
    // whole width.
    EXPECT_EQ(s.row_text(15, 5, 74), std::string(70, ' ')) << "blanked after the wait";
}

TEST_F(EventTest, NoRedialsMeansOneDialAndNoWait) {
    s.caller->add("ATDT5551212\r", "\r\nNO CARRIER\r\n");
    const int64_t t0 = s.now();
    EXPECT_FALSE(dial_remote(h, event_run_start(h, 0)));
    // The bound is well under the 60 s of a redial wait, so a wait after the last permitted dial
    // would show here even if its notice were not printed.
    EXPECT_LT(s.now() - t0, 20000);
    EXPECT_EQ(s.console.output().find("Waiting for redial"), std::string::npos);
}

TEST_F(EventTest, EscDuringTheRedialWaitEndsTheEvent) {
    ev().redials = 5;
    s.caller->add("ATDT5551212\r", "\r\nBUSY\r\n");
    // Key 27 is Esc. BUSY comes back at once and the hang-up takes 4 s, so a key at 20 s falls
    // inside the first 60 s wait.
    s.console.schedule_key(s.now() + 20000, 27);
    const int64_t t0 = s.now();
    EXPECT_FALSE(dial_remote(h, event_run_start(h, 0)));
    EXPECT_LT(s.now() - t0, 60000);
    // The search starts at offset 5 to step over the dial at the start of the output; a match
    // further on would be a second dial.
    EXPECT_EQ(s.sent().find("ATDT", 5), std::string::npos) << "dialled once only";
}

TEST_F(EventTest, SilenceEndsAnAttempt) {
    // Six silent reads of 10 s: one minute.
    s.caller->add("ATDT5551212\r", "");
    int64_t t0 = s.now();
    EXPECT_FALSE(dial_remote(h, event_run_start(h, 0)));
    EXPECT_GE(s.now() - t0, 60000);
    EXPECT_LT(s.now() - t0, 70000);
}

TEST(EventDial, TenRingsEndAnAttempt) {
    // This test uses the plain line host because the rings must come at fixed times, not as
    // answers to what the host sends.
    LineHost t;
    CallEvent& ev = t.h.cfg.events[0];
    ev.dial = "ATDT5551212";
    t.h.cfg.event_count = 1;
    const int64_t t0 = t.now();
    // The rings come at 3, 6 and so on up to 30 s, and CONNECT at 33 s. The gaps are shorter than
    // a 10 s silent read, so it is the count of rings that ends the attempt and not silence.
    for (int i = 0; i < 10; ++i) t.line->feed_at(t0 + 3000 * (i + 1), "\r\nRINGING\r\n");
    t.line->feed_at(t0 + 33000, "\r\nCONNECT 2400\r\n");
    EXPECT_FALSE(dial_remote(t.h, event_run_start(t.h, 0)));
    EXPECT_LT(t.now(), t0 + 33000 + 4100) << "the tenth ring ended it; CONNECT never read";
    EXPECT_EQ(t.line->output().find("SYSOP"), std::string::npos);
}

// Regression: a start-up directory that vanished while the event ran was
// ignored on the way back, and the host went on standing in the boot directory.
TEST_F(EventTest, LostStartUpDirectoryAfterTheEventStopsTheHost) {
    std::filesystem::create_directories(s.dir + "/FILES");
    h.cfg.start_dir = "C:\\FILES";
    // The host has to be standing in the start-up directory before the event, so that the way back
    // leads to a directory that is gone by then.
    ASSERT_TRUE(s.fs.chdir("C:\\FILES"));
    s.caller->add("ATDT5551212\r", "\r\nNO CARRIER\r\n");
    s.os.stop_requested = [&] {
        // Runs at each poll. After the first one the directory is already gone, and remove_all()
        // treats a missing path as nothing to do.
        std::filesystem::remove_all(s.dir + "/FILES");  // removed while the event runs
        return false;
    };
    // 03:00 is the fixture's event time, so the check below runs the call event. The activity time
    // is noted after the clock is set, so the window starts at this minute.
    at(3, 0);
    note_activity_time(h);
    const EventsChecked did = event_check(h, false);
    EXPECT_TRUE(did.stop) << "the host must stop";
    // The event still counts as run and its concluding line is still logged, although the way back
    // failed.
    EXPECT_EQ(did.ran, 1);
    EXPECT_TRUE(h.run.error);
    EXPECT_TRUE(h.run.exit);
    EXPECT_EQ(h.run.error_text, "Error accessing Start-up directory!");
    EXPECT_NE(log().find("\tEvent concluded on "), std::string::npos) << log();
}

TEST_F(EventTest, ScriptedLogonSendsTheNamesOnOneLine) {
    s.caller->add("ATDT5551212\r", "\r\nCONNECT 2400\r\n");
    // The remote speaks once its answer is over: after the first nudge here.
    s.caller->add("\r", "Welcome\r\n    Enter First Name : ");
    // First and last name go out together in answer to the first-name prompt, so the script has no
    // prompt for the last name. The password, an empty line for the pause and X at the menu then
    // complete the logon.
    s.caller->add("SYSOP OPERATOR\r", "    Enter Password : ");
    s.caller->add("FERN\r", "\t\tPress <ENTER> to Continue...");
    s.caller->add("\r", "Select : ");
    s.caller->add("X\r", "");
    EXPECT_TRUE(dial_remote(h, event_run_start(h, 0)));
    EXPECT_TRUE(s.caller->script_done());
    EXPECT_EQ(s.sent().find("Last Name"), std::string::npos);
}

TEST_F(EventTest, LogonFailureIsLogged) {
    // Tests that call dial_remote(), script_logon() or transfer_step() directly open the log entry
    // with log_event() and close it with log_logoff() before reading the log. Tests that go
    // through event_check() need neither call.
    log_event(h, 0);
    s.caller->add("ATDT5551212\r", "\r\nCONNECT 2400\r\n");
    EXPECT_FALSE(dial_remote(h, event_run_start(h, 0)));  // the remote never says anything
    log_logoff(h, kOffEvent);
    EXPECT_NE(log().find("\tLogon failure!\r\n"), std::string::npos) << log();
    EXPECT_NE(log().find("\tConnect failure!\r\n"), std::string::npos) << log();
}

TEST_F(EventTest, RemoteLineNudgesAndGivesUp) {
    const int64_t t0 = s.now();
    EXPECT_FALSE(read_remote_line(h).has_value());
    EXPECT_GE(s.now() - t0, 60000);
    // Six silent reads of 10 s make the minute, with a carriage return sent between one read and
    // the next: five in all.
    EXPECT_EQ(s.sent(), "\r\r\r\r\r") << "a nudge after each silent read but the last";
    s.caller->add("", "Select : ");  // no line end: a second of silence ends it
    auto line = read_remote_line(h);
    ASSERT_TRUE(line.has_value());
    EXPECT_EQ(*line, "Select : ");
}

TEST_F(EventTest, RemoteLineEndsAtOnceOnCarrierLoss) {
    h.cfg.carrier_watch = true;
    s.caller->carrier_ = false;
    call_begin(h);  // the remote's lines are read in the call the CONNECT began
    const int64_t t0 = s.now();
    EXPECT_FALSE(read_remote_line(h).has_value());
    // The clock has not moved at all, so the lost carrier is noticed before the first read begins
    // to wait.
    EXPECT_EQ(s.now(), t0);
}

TEST_F(EventTest, DirectoryChangeOutcomes) {
    struct Case {
        const char* name;
        const char* reply;
        bool ok;
        int commands;
    };
    const Case cases[] = {
        {"successful", "Directory change successful\r\n", true, 1},
        {"refused", "You do not have permission\r\n", false, 3},
        {"no drive", "Unable to access drive!\r\n", false, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh host for each case keeps the script and the sent text of one case out of the
        // counts of the next.
        SessionHost t;
        CallEvent& e = t.h.cfg.events[0];
        e.transfers[0].remote_dir = "\\FILES";
        e.transfer_count = 1;
        t.h.cfg.event_count = 1;
        for (int i = 0; i < c.commands; ++i) t.caller->add("C \\FILES\r", c.reply);
        // After a successful change the host sends an empty line to bring back the remote's
        // prompt. A refused change is asked for three times, with no empty line in the script.
        if (c.ok) t.caller->add("\r", "Select : ");
        EXPECT_EQ(change_remote_dir(t.h, event_run_start(t.h, 0), 0), c.ok);
        EXPECT_TRUE(t.caller->script_done());
        size_t n = 0;
        for (size_t at = t.sent().find("C \\FILES"); at != std::string::npos;
             at = t.sent().find("C \\FILES", at + 1))
            ++n;
        EXPECT_EQ(static_cast<int>(n), c.commands);
    }
}

TEST_F(EventTest, EmptyRemoteDirectoryNeedsNoChange) {
    add_step(TransferDirection::Send, "", "OUT.TXT", RemoteProtocol::Xmodem, false);
    // With no remote directory given, the step is already where it should be: the result is
    // success and nothing goes out on the line.
    EXPECT_TRUE(change_remote_dir(h, event_run_start(h, 0), 0));
    EXPECT_EQ(s.sent(), "");
}

TEST_F(EventTest, NameGivenToTheRemote) {
    struct Case {
        const char* local;
        const char* remote;
    };
    // A path with a drive is cut down to what follows its last backslash, and a drive without a
    // backslash gives an empty name. A path without a drive is passed on whole, directory
    // included.
    const Case cases[] = {
        {"C:\\OUT\\DATA.TXT", "DATA.TXT"},
        {"C:DATA.TXT", ""},
        {"DATA.TXT", "DATA.TXT"},
        {"OUT\\DATA.TXT", "OUT\\DATA.TXT"},
    };
    for (const Case& c : cases) EXPECT_EQ(remote_send_name(c.local), c.remote) << c.local;
}

TEST_F(EventTest, MissingSourceFileEndsTheStepWithoutACommand) {
    log_event(h, 0);
    add_step(TransferDirection::Send, "", "NOPE.TXT", RemoteProtocol::Xmodem, false);
    EXPECT_FALSE(transfer_step(h, event_run_start(h, 0), 0));
    log_logoff(h, kOffEvent);
    // The source file is opened before the remote is asked, so a missing file costs no upload
    // command. The failure is reported both on the console and in the log.
    EXPECT_EQ(s.sent().find("U "), std::string::npos);
    EXPECT_NE(s.console.output().find("Unable to open source file\n"), std::string::npos);
    EXPECT_NE(log().find("\tUnable to open source file NOPE.TXT\r\n"), std::string::npos) << log();
}

TEST_F(EventTest, OverlongRemoteNameIsRefusedBeforeTheCommand) {
    s.write_file("LONGNAME.TXT", "x");
    std::filesystem::create_directory(s.dir + "/SUBDIRECTORY");
    s.write_file("SUBDIRECTORY/A.TXT", "x");
    // The source exists, so the refusal must come from the name. Without a drive the directory
    // stays in it, which makes SUBDIRECTORY\A.TXT, 18 characters, the name for the remote.
    add_step(TransferDirection::Send, "", "SUBDIRECTORY\\A.TXT", RemoteProtocol::Xmodem, false);
    EXPECT_FALSE(transfer_step(h, event_run_start(h, 0), 0));
    EXPECT_EQ(s.sent().find("U "), std::string::npos);
}

TEST_F(EventTest, MissingRemoteFileIsAskedForThreeTimes) {
    log_event(h, 0);
    add_step(TransferDirection::Receive, "", "DATA.TXT", RemoteProtocol::Xmodem, false);
    s.write_file("DATA.TXT", "kept");
    for (int i = 0; i < 3; ++i) {
        s.caller->add("D DATA.TXT\r", "\r\n\t\tFile not found!\r\n");
        // The empty expectation lets the menu prompt follow the error text without anything sent
        // in between. The host asks again once it has seen that prompt.
        s.caller->add("", "    Select One : ");
    }
    EXPECT_FALSE(transfer_step(h, event_run_start(h, 0), 0));
    log_logoff(h, kOffEvent);
    EXPECT_TRUE(s.caller->script_done());
    size_t n = 0;
    for (size_t at = log().find("\tDATA.TXT not found\r\n"); at != std::string::npos;
         at = log().find("\tDATA.TXT not found\r\n", at + 1))
        ++n;
    EXPECT_EQ(n, 3u) << log();
    EXPECT_EQ(s.read_file("DATA.TXT"), "kept") << "a failed receive keeps the local file";
    EXPECT_FALSE(s.file_exists("FERNGATE.RCV"));
}

TEST_F(EventTest, RefusedOverwriteAnswersNoThreeTimes) {
    s.write_file("OUT.TXT", "data");
    // The step does not allow replacing, so the overwrite question is answered N. Each refusal
    // ends one attempt, and the file is offered three times before the step fails.
    add_step(TransferDirection::Send, "", "OUT.TXT", RemoteProtocol::Xmodem, false);
    for (int i = 0; i < 3; ++i) s.caller->add("U OUT.TXT\r", "File exists. Overwrite ([Y]/{N})? ");
    s.caller->add("N\r", "");
    EXPECT_FALSE(transfer_step(h, event_run_start(h, 0), 0));
    size_t n = 0;
    for (size_t at = s.sent().find("N\r"); at != std::string::npos;
         at = s.sent().find("N\r", at + 1))
        ++n;
    EXPECT_EQ(n, 3u);
    EXPECT_EQ(s.sent().find("Y\r"), std::string::npos);
}

TEST_F(EventTest, TransferWordTable) {
    // Overwrite allowed, a backup asked for, a pause, then the protocol menu;
    // the remote then goes back to its prompt without "Begin".
    s.write_file("OUT.TXT", "data");
    add_step(TransferDirection::Send, "", "OUT.TXT", RemoteProtocol::Xmodem1K, true);
    s.caller->add("U OUT.TXT\r", "Overwrite existing file?");
    s.caller->add("Y\r", "Make a backup copy?");
    s.caller->add("Y\r", "Press <ENTER> to Continue...");
    s.caller->add("\r", "Enter a number : ");
    // The protocol decides the menu number: 2 for Xmodem1K here, 1 for Xmodem in the transfer test
    // further down. Returning to the menu without "Begin" fails the attempt, so the two further
    // requests below make three.
    s.caller->add("2\r", "    Select One : ");
    for (int i = 0; i < 2; ++i) s.caller->add("U OUT.TXT\r", "    Select One : ");
    EXPECT_FALSE(transfer_step(h, event_run_start(h, 0), 0));
    EXPECT_TRUE(s.caller->script_done());
}

TEST_F(EventTest, ReceiveCheckLeavesTheLocalFileAlone) {
    s.write_file("DATA.TXT", "old");
    EXPECT_TRUE(receive_check(h, "DATA.TXT"));
    EXPECT_EQ(s.read_file("DATA.TXT"), "old");
    EXPECT_FALSE(s.file_exists("FERNGATE.RCV"));
    // A directory that does not exist fails the check, so a step can find out that its file has
    // nowhere to go before the remote is asked for it.
    EXPECT_FALSE(receive_check(h, "C:\\NO\\SUCH\\DIR\\X.TXT"));
    // A temporary name that is a link is removed as a link, never written
    // through.
    s.write_file("TARGET.TXT", "target");
    ASSERT_EQ(::symlink("TARGET.TXT", (s.dir + "/FERNGATE.RCV").c_str()), 0);
    EXPECT_TRUE(receive_check(h, "DATA.TXT"));
    // is_symlink() looks at the link itself, so it would also catch a link whose target is gone.
    EXPECT_FALSE(std::filesystem::is_symlink(s.dir + "/FERNGATE.RCV"));
    EXPECT_FALSE(s.file_exists("FERNGATE.RCV"));
    EXPECT_EQ(s.read_file("TARGET.TXT"), "target");
}

TEST_F(EventTest, FirstCheckEventRunsOnceAndStopsAtAPassedEventTime) {
    // An event without a time is due at the first check, whatever the clock says.
    ev().time.reset();  // at the first check
    h.cfg.event_time = ClockTime{10, 1};
    at(10, 0);
    // Puts the start of the window at 10:00. The dial then uses up a minute of silence, the clock
    // passes 10:01, and the same check that ran the event also reports the stop.
    note_activity_time(h);
    // The dial fails at once, then one redial-free failure: a minute of
    // silence passes the event time.
    s.caller->add("ATDT5551212\r", "");
    const EventsChecked first = event_check(h, false);
    EXPECT_TRUE(first.stop) << "the event time passed while the event ran";
    EXPECT_EQ(first.ran, 1);
    EXPECT_TRUE(h.events.done[0]);
    EXPECT_NE(log().find("Executing Call Event #1 on "), std::string::npos) << log();
    EXPECT_NE(log().find("\tEvent concluded on "), std::string::npos) << log();
    // Two hours later neither cause may fire again: done[0] keeps the event from a second run, and
    // the event time of 10:01 has already been acted on.
    at(12, 0);
    const EventsChecked again = event_check(h, false);
    EXPECT_FALSE(again.stop);
    EXPECT_EQ(again.ran, 0) << "once";
}

// The remote's lines every 2 s from now on, for 300 s: a remote that never
// falls silent.
void remote_repeats(ScriptedCaller& c, Clock& clock, const std::string& line) {
    c.set_clock(&clock);
    // The delays grow by 2 s, so the last line comes at 150 * 2 s = 300 s. That is far beyond the
    // 120 s phase limit, so a test that ends in time was ended by the limit and not by the remote
    // falling silent.
    for (int i = 1; i <= 150; ++i) c.add_later("", line, 2000 * i);
    c.start();
}

size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    // The search moves on by one character, so overlapping matches are counted too: "aa" is found
    // twice in "aaa".
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Regression: a remote that sent a line of noise every 2 s held the logon
// (and the line) for as long as it went on.
TEST_F(EventTest, NoiseEndsTheLogonAtThePhaseLimit) {
    log_event(h, 0);
    // script_logon() is called here without a dial before it, so the test begins the call itself,
    // as a CONNECT would have done.
    call_begin(h);
    remote_repeats(*s.caller, s.clock, "#$%&*@! line noise\r\n");
    const int64_t t0 = s.now();
    EXPECT_FALSE(script_logon(h, event_run_start(h, 0)));
    EXPECT_GE(s.now() - t0, 120000);
    // The 5 s above the limit leave room for the read that is under way when the time runs out.
    EXPECT_LT(s.now() - t0, 125000);
    log_logoff(h, kOffEvent);
    EXPECT_NE(log().find("\tLogon failure!\r\n"), std::string::npos) << log();
}

// Regression: "Press <ENTER>" every 2 s after the download request was
// answered for ever; the step now fails once, without asking again.
TEST_F(EventTest, EndlessPauseFailsTheStepAtThePhaseLimit) {
    log_event(h, 0);
    add_step(TransferDirection::Receive, "", "DATA.TXT", RemoteProtocol::Xmodem, false);
    s.caller->add("D DATA.TXT\r", "");
    remote_repeats(*s.caller, s.clock, "Press <ENTER> to Continue...\r\n");
    const int64_t t0 = s.now();
    EXPECT_FALSE(transfer_step(h, event_run_start(h, 0), 0));
    EXPECT_GE(s.now() - t0, 120000);
    EXPECT_LT(s.now() - t0, 125000);
    log_logoff(h, kOffEvent);
    // A missing file is asked for three times, but a phase that ran out of time is not: one
    // request and one failure line.
    EXPECT_EQ(count(s.sent(), "D DATA.TXT"), 1u);
    EXPECT_EQ(count(log(), "\tDownload of DATA.TXT failed!\r\n"), 1u) << log();
}

// The phase's time starts again at each new stage of a slow but honest
// remote; a stage seen before is no progress.
TEST_F(EventTest, PhaseTimeStartsAgainAtEachNewStage) {
    call_begin(h);
    s.caller->set_clock(&s.clock);
    // Each reply takes 50 s, under the phase limit of 120 s, but the three together take 150 s.
    // The logon can only succeed if the name prompt and the password prompt each give the phase
    // its full time again.
    s.caller->add_later("", "    Enter First Name : ", 50000);
    s.caller->add_later("SYSOP OPERATOR\r", "    Enter Password : ", 50000);
    s.caller->add_later("FERN\r", "Select : ", 50000);
    s.caller->start();
    const int64_t t0 = s.now();
    EXPECT_TRUE(script_logon(h, event_run_start(h, 0))) << "150 s in all, 50 s a stage";
    EXPECT_GE(s.now() - t0, 150000);

    SessionHost t;  // the same name prompt again and again is no progress
    // Copies the names and the password so that the second host answers the prompt just as the
    // first one did.
    t.h.cfg.events[0] = ev();
    call_begin(t.h);
    remote_repeats(*t.caller, t.clock, "    Enter First Name : \r\n");
    const int64_t t1 = t.now();
    EXPECT_FALSE(script_logon(t.h, event_run_start(t.h, 0)));
    // The first prompt comes at 2 s and is a new stage, so the 120 s count from there. The repeats
    // that follow add nothing, and 5 s are left for the last read.
    EXPECT_LT(t.now() - t1, 2000 + 120000 + 5000);
}

// The event's own limit cuts a phase short and ends the redials.
TEST_F(EventTest, EventLimitEndsPhasesAndRedials) {
    // 50 s is less than the 120 s of a phase, so the logon below must end on the event's limit.
    h.limits.event_ms = 50000;
    call_begin(h);
    remote_repeats(*s.caller, s.clock, "Press <ENTER> to Continue...\r\n");
    int64_t t0 = s.now();
    EXPECT_FALSE(script_logon(h, event_run_start(h, 0)));
    EXPECT_GE(s.now() - t0, 50000);
    EXPECT_LT(s.now() - t0, 52000);
    call_finish(h);

    SessionHost t;
    t.h.cfg.log_enabled = true;
    t.h.cfg.events[0] = ev();
    t.h.cfg.events[0].redials = 20;
    t.h.cfg.event_count = 1;
    t.h.limits.event_ms = 150000;
    log_event(t.h, 0);
    // Twenty redials would allow many more attempts. One round takes about 64 s, a 4 s hang-up and
    // a 60 s wait, so the dials fall near 0, 64 and 128 s. The next would come near 192 s, past
    // the limit of 150 s, which leaves three.
    for (int i = 0; i < 20; ++i) t.caller->add("ATDT5551212\r", "\r\nBUSY\r\n");
    t0 = t.now();
    EXPECT_FALSE(dial_remote(t.h, event_run_start(t.h, 0)));
    EXPECT_GE(t.now() - t0, 150000);
    // The third wait would run on to about 192 s, so this bound also shows that the wait is cut
    // short at the limit.
    EXPECT_LT(t.now() - t0, 150000 + 15000) << "no attempt after the limit";
    EXPECT_EQ(count(t.caller->sent(), "ATDT5551212"), 3u);
    log_logoff(t.h, kOffEvent);
    EXPECT_NE(t.read_file("FERNGATE.LOG").find("\tConnect failure!\r\n"), std::string::npos);
}

// A 128-byte XMODEM-CRC block of pattern bytes, as a sender puts it on the line.
std::string crc_block(int number) {
    std::string data(128, '\0');
    // The pattern depends on the block number, block 1 starting at 7 and block 2 at 14, so blocks
    // differ from each other. The cast keeps the low eight bits.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(number * 7 + i);
    const uint16_t crc = crc16_block(0, reinterpret_cast<const uint8_t*>(data.data()), data.size());
    // The header is the start byte, the block number and its complement to 255, so block 2 carries
    // 2 and 253. With 128 data bytes and two CRC bytes the frame is 133 bytes long.
    std::string f = {static_cast<char>(kXferSoh), static_cast<char>(number),
                     static_cast<char>(255 - number)};
    // The CRC goes out high byte first, the order XMODEM uses.
    return f + data + static_cast<char>(crc >> 8) + static_cast<char>(crc & 0xFF);
}

// A file that comes a block a second for ever is cancelled when the event's
// time is up; nothing of it is left and the step is not asked for again.
TEST_F(EventTest, EventLimitCancelsATransferStillGoing) {
    h.limits.event_ms = 30000;
    log_event(h, 0);
    add_step(TransferDirection::Receive, "", "DATA.TXT", RemoteProtocol::Xmodem, false);
    s.caller->set_clock(&s.clock);
    s.caller->add("D DATA.TXT\r", "\t\tEnter a number : ");
    s.caller->add("1\r", "\r\n\tBegin your Download...\r\n");
    // The receiver sends C to ask for CRC blocks and then an acknowledgement for each good block.
    // Each frame is tied to the one before it in this way and comes a second later.
    s.caller->add_later("C", crc_block(1), 1000);
    // A hundred blocks at one a second would take about 100 s, so the 30 s limit falls in the
    // middle of the file.
    for (int i = 2; i <= 100; ++i)
        s.caller->add_later(std::string(1, static_cast<char>(kXferAck)), crc_block(i), 1000);
    const int64_t t0 = s.now();
    EXPECT_FALSE(transfer_step(h, event_run_start(h, 0), 0));
    EXPECT_GE(s.now() - t0, 30000);
    EXPECT_LT(s.now() - t0, 45000);
    log_logoff(h, kOffEvent);
    // The sender is told to stop with a run of eight cancel bytes.
    EXPECT_NE(s.sent().find(std::string(8, static_cast<char>(kXferCan))), std::string::npos);
    EXPECT_EQ(count(s.sent(), "D DATA.TXT"), 1u);
    EXPECT_EQ(count(log(), "\tDownload of DATA.TXT failed!\r\n"), 1u) << log();
    EXPECT_FALSE(s.file_exists("FERNGATE.RCV"));
    // No local file existed before, so the part already received must not turn up under the final
    // name either.
    EXPECT_FALSE(s.file_exists("DATA.TXT"));
}

}  // namespace
}  // namespace fg

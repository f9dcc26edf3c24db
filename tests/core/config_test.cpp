// The FERNGATE.CFG reader: error texts and their order, the values each
// keyword stores, the warm-boot re-read, the line primitives, and hostile
// files (random bytes, NUL bytes, very long lines).
#include "core/config.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/dosfs.h"
#include "platform/platform.h"
#include "tests/support/test_console.h"

namespace fg {

// A remark as a failed comparison shows it.
void PrintTo(const ConfigRemark& r, std::ostream* os) {
    *os << "{kind " << static_cast<int>(r.kind) << ", line " << r.line << ":" << r.column << ", \""
        << r.text << "\", \"" << r.what << "\"}";
}

namespace {

namespace fs = std::filesystem;

// The smallest file that passes every end-of-read check.
constexpr const char* kBase =
    "PORT:1\n"
    "BAUD:2400\n"
    "INIT:ATZ\n"
    "START:C:\\\n"
    "USER:ALICE,JOHNSON,WONDER,5\n";

// Runs the reader against a real temporary directory that stands in for drive C, with a simulated
// clock and a console that records its output. A test writes FERNGATE.CFG through load or
// warm_boot, which then call load_config, and looks at the outcome in h_: settings in h_.cfg,
// errors in h_.run, activity time in h_.events. Tests that loop over cases call fresh before each
// one, since h_ and the directory are shared by the whole test. Tests that need no host or file
// call read_config or the line functions directly, outside this fixture.
class ConfigTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Taken before the first chdir, because afterwards the process stands inside the temporary
        // directory and the way back would be lost.
        home_ = fs::current_path();
        // mkdtemp writes the chosen name over the six X characters, so it needs a buffer it may
        // change. The same string then holds the path of the directory made.
        std::string tmpl = (fs::temp_directory_path() / "fg_config_XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
        // Drives are counted from A as 0, so 2 is C. The boot_drive set in fresh has to name the
        // same drive.
        ASSERT_TRUE(dosfs_.map_drive(2, dir_.string()));
        fresh();
    }
    // A host as start-up leaves it before the first read, in the boot directory.
    void fresh() {
        // An earlier read or a test may have left the host in another directory, so it is moved
        // back before anything else is reset.
        ASSERT_TRUE(dosfs_.chdir("C:\\"));
        std::error_code ec;
        // Removes a plain file, a FIFO or an empty directory alike. With the error code a file
        // that is not there is no failure, which is the normal state on the first call.
        fs::remove(dir_ / "FERNGATE.CFG", ec);
        h_.run.error_text.clear();
        config_defaults(h_.cfg);
        config_clear_lists(h_.cfg, true);
        h_.cfg.boot_dir = "C:\\";
        h_.cfg.boot_drive = 2;
        // Drops the error flag, text and detail of the case before. A read that succeeds leaves
        // the error text alone, so it would otherwise survive into the next case.
        h_.run = RunFlags{};
        h_.events = EventState{};
        (void)console_.take_output();
    }
    void TearDown() override {
        std::error_code ec;
        fs::current_path(home_, ec);  // the DOS services moved the process into dir_
        fs::remove_all(dir_, ec);
    }

    // Binary mode puts carriage returns, NUL bytes and Ctrl-Z on the disk exactly as the test
    // wrote them, and writing a std::string does not stop at a NUL.
    void write_file(const std::string& text) {
        std::ofstream(dir_ / "FERNGATE.CFG", std::ios::binary) << text;
    }
    ConfigStatus load(const std::string& text, ConfigPass pass = ConfigPass::StartUp) {
        write_file(text);
        return load_config(h_, pass);
    }
    // The error text of a start-up read, empty when the file is valid.
    std::string error_of(const std::string& text) {
        // The status is asked first because error_text may still hold an older message after a
        // successful read.
        return load(text) == ConfigStatus::Ok ? std::string() : h_.run.error_text;
    }
    // A warm boot as the answer loop makes it.
    ConfigStatus warm_boot(const std::string& text) {
        write_file(text);
        // With false the external protocols survive, while accounts, rules and events are emptied.
        // This happens before the read, so even one that fails at once leaves no accounts behind,
        // as WarmBootWithoutItsBootDirectory expects.
        config_clear_lists(h_.cfg, false);
        return load_config(h_, ConfigPass::WarmBoot);
    }

    fs::path home_;
    fs::path dir_;
    // A quarter to midnight, so that a TIMEOUT: of 01:30 ends on the next day while one of 00:10
    // ends on the same day.
    SimClock clock_{local_ms(2026, 12, 20, 23, 45, 0)};
    TestConsole console_;
    DosFs dosfs_;
    // Members are built in the order they are declared. The clock, console and file system have to
    // stand above os_, and os_ above h_, because each is handed to the one after it.
    Platform os_{clock_, console_, dosfs_, {}};
    Host h_{os_};
};

// Two kinds of error meet here: one that stops the reading at a line, and a check made after the
// reading. A missing item found at the end wins over the message of the line that stopped it.
// BAUD:2401 above PORT:1 stops the reading before the port is seen, so the message is "Invalid COM
// Port" and not one about the speed.
TEST_F(ConfigTest, ErrorTextsAndTheirOrder) {
    struct Case {
        const char* name;
        // Owned by the case, because many of the texts are sums of strings that exist only while
        // the table is built.
        std::string text;
        const char* error;  // "" when the file is valid
    };
    const std::string base = kBase;
    // Complete except for the port, so that PORT:0 in front of it is the one thing wrong.
    const std::string no_port = "BAUD:2400\nINIT:ATZ\nSTART:C:\\\nUSER:A,B,C,1\n";
    // Complete except for an account. Cases append the USER: line they test, or none at all.
    const std::string head = "PORT:1\nBAUD:2400\nINIT:ATZ\nSTART:C:\\\n";
    // A valid call event, needed above each SEND: or RECEIVE: line, since a transfer without a
    // call before it is an error of its own.
    const std::string call = "CALL:1200 ATDT555 BOB SMITH PW 2\n";
    // The end checks speak in a fixed order: port, speed, INIT:, accounts, start-up directory,
    // event time, ISDN with ringback, two event times. Calls, accounts, rules and protocols are
    // numbered from 1 in the messages but transfers from 0, so the sixth transfer is "Transfer
    // #5". In the length cases the prefix counts too: "C:\" and 60 letters make the access path of
    // 63. The INIT: of 49 stands last in its file, because above the USER: line it would be hidden
    // behind "No Users Defined".
    const Case cases[] = {
        {"valid", base, ""},
        {"empty file", "", "Invalid COM Port"},
        {"only comments", "# nothing\n#PORT:1\n", "Invalid COM Port"},
        {"port 5 stops", "PORT:5\n" + base, "Invalid COM Port"},
        {"port 0", "PORT:0\n" + no_port, "Invalid COM Port"},
        {"good port then bad port", base + "PORT:9\n", "Invalid COM Port"},
        {"bad baud before port", "BAUD:2401\n" + base, "Invalid COM Port"},
        {"space after BAUD:", "PORT:1\nBAUD: 2400\nINIT:ATZ\nSTART:C:\\\nUSER:A,B,C,1\n",
         "Invalid Baud Rate"},
        {"no baud", "PORT:1\nINIT:ATZ\nSTART:C:\\\nUSER:A,B,C,1\n", "Invalid Baud Rate"},
        {"no init", "PORT:1\nBAUD:2400\nSTART:C:\\\nUSER:A,B,C,1\n",
         "Missing Modem Initialization string"},
        {"empty init", "PORT:1\nBAUD:2400\nINIT:   # nothing\nSTART:C:\\\nUSER:A,B,C,1\n",
         "Missing Modem Initialization string"},
        {"no users", head, "No Users Defined"},
        {"no start", "PORT:1\nBAUD:2400\nINIT:ATZ\nUSER:A,B,C,1\n",
         "No Start-Up directory assigned"},
        {"start without drive", "PORT:1\nBAUD:2400\nINIT:ATZ\nSTART:FILES\nUSER:A,B,C,1\n",
         "No Start-Up directory assigned"},
        {"faulty first user", head + "USER:ALICE,JOHNSON,,5\n", "Error in user account #1"},
        {"faulty user before start", "PORT:1\nBAUD:2400\nINIT:ATZ\nUSER:A,B,,5\nSTART:C:\\\n",
         "No Start-Up directory assigned"},
        {"faulty second user", head + "USER:A,B,C,1\nUSER:D,E,F,11\n", "Error in user account #2"},
        {"comma and space", head + "USER:ALICE, JOHNSON,WONDER,5\n", "Error in user account #1"},
        {"password of 9", head + "USER:A,B,123456789,5\n", "Error in user account #1"},
        {"first name of 16", head + "USER:ABCDEFGHIJKLMNOP,B,C,5\n", "Error in user account #1"},
        {"level of 4 digits", head + "USER:A,B,C,0005\n", "Error in user account #1"},
        {"negative level", head + "USER:A,B,C,-1\n", "Error in user account #1"},
        {"event 2400", base + "EVENT:2400\n", "Error in Event time"},
        {"event 023", base + "EVENT:023\n", "Error in Event time"},
        {"event 1260", base + "EVENT:1260\n", "Error in Event time"},
        {"timeout 12x0", base + "TIMEOUT:12x0\n", "Error in Event time"},
        {"two events", base + "EVENT:0100\nEVENT:0200\n",
         "Cannot define both an Event and a Timeout"},
        {"event and timeout", base + "EVENT:0100\nTIMEOUT:0030\n",
         "Cannot define both an Event and a Timeout"},
        {"isdn and ringback", base + "ISDN:Y\nRINGBACK:Y\n", "Cannot put ISDN in Ringback mode"},
        {"isdn without init or ringback", "PORT:1\nBAUD:2400\nISDN:Y\nSTART:C:\\\nUSER:A,B,C,1\n",
         ""},
        {"isdn and hangup", base + "ISDN:Y\nHANGUP:ATH\n", "Cannot define hangup string for ISDN"},
        {"port before baud", "", "Invalid COM Port"},
        {"baud before init", "PORT:1\n", "Invalid Baud Rate"},
        {"init before users", "PORT:1\nBAUD:2400\n", "Missing Modem Initialization string"},
        {"users before start", "PORT:1\nBAUD:2400\nINIT:ATZ\n", "No Users Defined"},
        {"start before event time", "PORT:1\nBAUD:2400\nINIT:ATZ\nUSER:A,B,C,1\nEVENT:2400\n",
         "No Start-Up directory assigned"},
        {"event time before isdn", base + "ISDN:Y\nRINGBACK:Y\nEVENT:2400\n",
         "Error in Event time"},
        {"isdn before both events", base + "ISDN:Y\nRINGBACK:Y\nEVENT:0100\nEVENT:0200\n",
         "Cannot put ISDN in Ringback mode"},
        {"both events in isdn mode", base + "ISDN:Y\nEVENT:0100\nEVENT:0200\n",
         "Cannot define both an Event and a Timeout"},
        {"missing item beats line error",
         "PORT:1\nBAUD:2400\nINIT:ATZ\nSTART:C:\\\nEXTERNAL:Z,,U\n", "No Users Defined"},
        {"external field empty", base + "EXTERNAL:Zmodem,DZ,UZ\nEXTERNAL:Kermit,DK,\n",
         "Error in External Protocol #2"},
        {"external batch of 9", base + "EXTERNAL:Zmodem,DZ,UZ3456789\n",
         "Error in External Protocol #1"},
        {"send before call", base + "SEND:,C:\\OUT\\DATA.ZIP,1,Y\n",
         "Call Transfer defined before Call Event"},
        {"receive name of 14", base + call + "RECEIVE:\\IN ABCDEFGHIJ.ZIP 1 N\n",
         "Invalid filename in Call #1, Transfer #0"},
        {"receive name of 13", base + call + "RECEIVE:\\IN ABCDEFGHI.ZIP 1 N\n", ""},
        {"empty file name", base + call + "SEND:\\IN,,1\n",
         "Invalid filename in Call #1, Transfer #0"},
        {"remote dir of 64", base + call + "SEND:" + std::string(64, 'D') + " A 1\n",
         "Invalid path in Call #1, Transfer #0"},
        {"bad dir and name", base + call + "RECEIVE:" + std::string(64, 'D') + ",,1\n",
         "Invalid filename in Call #1, Transfer #0"},
        {"protocol 3", base + call + "SEND: A.ZIP 1\nSEND: B.ZIP 3\n",
         "Invalid protocol in Call #1, Transfer #1"},
        {"sixth transfer",
         base + call + "SEND: A 1\nSEND: B 1\nSEND: C 2\nSEND: D 1\nSEND: E 1\nSEND: F 1\n",
         "Call Transfer error! Call #1, Transfer #5"},
        {"call hour 24", base + "CALL:2400 ATDT555 BOB SMITH PW\n", "Error in Call Event #1"},
        {"call redials 121", base + "CALL:1200 ATDT555 BOB SMITH PW 121\n",
         "Error in Call Event #1"},
        {"call without password", base + "CALL:1200 ATDT555 BOB SMITH\n", "Error in Call Event #1"},
        {"call dial of 25", base + "CALL:1200 " + std::string(25, '5') + " BOB SMITH PW\n",
         "Error in Call Event #1"},
        {"second call", base + call + "CALL:1300 ATDT556 BOB SMITH PW 2\n",
         "Only one Call Event can be defined"},
        {"init of 49",
         "PORT:1\nBAUD:2400\nSTART:C:\\\nUSER:A,B,C,1\nINIT:" + std::string(49, 'A') + "\n",
         "Modem Initialization string too long"},
        {"reset of 14", base + "RESET:" + std::string(14, 'A') + "\n",
         "Modem Reset string too long"},
        {"access path of 63", base + "ACCESS:C:\\" + std::string(60, 'P') + ",5\n",
         "Error in Access rule #1"},
        {"start of 64",
         "PORT:1\nBAUD:2400\nINIT:ATZ\nUSER:A,B,C,1\nSTART:C:\\" + std::string(61, 'S') + "\n",
         "Start-Up directory path too long"},
    };
    for (const Case& c : cases) {
        // Settings and error state of the previous case would otherwise be mixed into this one.
        fresh();
        EXPECT_EQ(error_of(c.text), c.error) << c.name;
        // The flag has to agree with the table in both directions: set for a case with a message,
        // clear for a valid file.
        EXPECT_EQ(h_.run.error, c.error[0] != '\0') << c.name;
    }
}

TEST_F(ConfigTest, FileThatCannotBeReadIsReportedWithItsNameAndTheReason) {
    // The specified line names the file whatever the failure; the detail
    // (for standard error) gives the system's reason. A FIFO is never opened
    // for reading, so no writer is waited for.
    struct Case {
        const char* name;
        // Puts the obstacle at the path of the file; for the missing file it does nothing. The
        // return type is void because an ASSERT_ macro can only be used in a function that returns
        // nothing, and there it leaves the lambda, not the test.
        std::function<void(const fs::path&)> make;
        const char* reason;
    };
    // The reasons for the missing file, the directory and the unreadable file are the system's own
    // error texts. The one for the FIFO is the host's, as nothing has failed in the system at that
    // point.
    std::vector<Case> cases = {
        {"missing", [](const fs::path&) {}, "No such file or directory"},
        {"a directory", [](const fs::path& p) { fs::create_directory(p); }, "Is a directory"},
        {"a FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); },
         "not a regular file (a FIFO)"},
    };
    if (::geteuid() != 0) {  // permissions do not hold for root
        cases.push_back({"unreadable",
                         [](const fs::path& p) {
                             std::ofstream(p) << kBase;
                             // Taken away after the write, so that the content is valid and the
                             // permissions alone make the read fail.
                             fs::permissions(p, fs::perms::none);
                         },
                         "Permission denied"});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        const fs::path path = dir_ / "FERNGATE.CFG";
        c.make(path);
        EXPECT_EQ(load_config(h_, ConfigPass::StartUp), ConfigStatus::Error);
        EXPECT_EQ(h_.run.error_text, "Unable to find FERNGATE.CFG");
        EXPECT_EQ(h_.run.error_detail, std::string("FERNGATE.CFG: ") + c.reason);
        // The console gets the fixed message without the reason, which goes to error_detail alone.
        EXPECT_EQ(console_.output(), "Config file error occurred\nUnable to find FERNGATE.CFG\n");
        EXPECT_TRUE(h_.run.error);
        std::error_code ec;
        fs::remove(path, ec);
    }
}

TEST_F(ConfigTest, ErrorIsPrintedOnTheConsole) {
    EXPECT_EQ(load("PORT:7\n"), ConfigStatus::Error);
    EXPECT_EQ(console_.output(), "Config file error occurred\nInvalid COM Port\n");
}

// Success does not clear error_text, so whether a read failed has to be taken from the status or
// the error flag and never from the text.
TEST_F(ConfigTest, ValidFilePrintsNothingAndKeepsTheErrorText) {
    h_.run.error_text = "earlier";
    EXPECT_EQ(load(kBase), ConfigStatus::Ok);
    EXPECT_EQ(console_.output(), "");
    EXPECT_EQ(h_.run.error_text, "earlier");
}

TEST_F(ConfigTest, SettingsOfAValidFile) {
    // The lines vary what the reader tolerates: a keyword in lower case, a lower case v for LOG:,
    // and more words after dbug. They also hold values it changes, checked below.
    ASSERT_EQ(load("# comment\n"
                   "port:3\n"
                   "BAUD:2400 LOCK\n"
                   "INIT:AT&F E0  # factory settings\n"
                   "RESET:ATZ\n"
                   "HANGUP:ATH0\n"
                   "CARRIER:Y\n"
                   "CHAT:N\n"
                   "LOG:v\n"
                   "dbug please\n"
                   "CALLDBUG\n"
                   "UPLOAD:12\nSHELL:12\nVIEW:3\nBOOT:-1\nSYSOP:10\nOVERWRITE:7\n"
                   "START:D:\\FILES.OLD\n"
                   "USER:ALICE JOHNSON WONDER 5\n"),
              ConfigStatus::Ok);
    const HostConfig& c = h_.cfg;
    EXPECT_EQ(c.port, 3);
    EXPECT_EQ(c.baud, 2400);
    EXPECT_TRUE(c.speed_locked);
    // The comment and the blanks before it are cut, the blank inside the value stays, and a
    // carriage return is added so that the string can be sent to the modem as it is.
    EXPECT_EQ(c.init, "AT&F E0\r");
    EXPECT_EQ(c.reset, "ATZ\r");
    EXPECT_EQ(c.hangup, "ATH0\r");
    // Kept apart from the string, because an empty HANGUP: also counts as given while its string
    // is empty.
    EXPECT_TRUE(c.hangup_given);
    EXPECT_TRUE(c.carrier_watch);
    EXPECT_FALSE(c.chat_enabled);
    EXPECT_TRUE(c.log_enabled);
    EXPECT_TRUE(c.debug);
    EXPECT_TRUE(c.call_trace);
    EXPECT_TRUE(c.ringback);  // no RINGBACK: line
    EXPECT_FALSE(c.isdn);
    // A level out of range is replaced by a value that depends on the keyword. UPLOAD:12 becomes
    // 0, open to every caller, while SHELL:12 and BOOT:-1 become the level that nobody has.
    EXPECT_EQ(c.upload_level, 0);
    EXPECT_EQ(c.shell_level, kLevelNobody);
    EXPECT_EQ(c.view_level, 3);
    EXPECT_EQ(c.boot_level, kLevelNobody);
    EXPECT_EQ(c.sysop_level, 10);
    EXPECT_EQ(c.overwrite_level, 7);
    EXPECT_EQ(c.chdir_level, kLevelEverybody);
    // The path is read up to the first character that is not a letter, digit, colon or backslash,
    // so the dot ends D:\FILES.OLD after FILES.
    EXPECT_EQ(c.start_dir, "D:\\FILES");
    // D counts as 3, with A as 0.
    EXPECT_EQ(c.start_drive, 3);
    ASSERT_EQ(c.account_count, 1);
    EXPECT_EQ(c.accounts[0].first_name, "ALICE");
    EXPECT_EQ(c.accounts[0].last_name, "JOHNSON");
    EXPECT_EQ(c.accounts[0].password, "WONDER");
    EXPECT_EQ(c.accounts[0].level, 5);
    // Eight characters: ALICE filled up with the first three letters of JOHNSON.
    EXPECT_EQ(c.accounts[0].mail_name, "ALICEJOH");
    EXPECT_FALSE(c.event_time.has_value());
    EXPECT_EQ(c.event_state, EventTimeState::None);
}

// Each line is added below a complete file and so replaces the default or the value that the file
// gave. The file stays valid in every case, even where the value is not taken.
TEST_F(ConfigTest, FlagsAndLevelsOfOneLine) {
    struct Case {
        const char* name;
        const char* line;
        // A plain function pointer is enough, because the lambdas in the table capture nothing.
        bool (*holds)(const HostConfig&);
    };
    // Blanks matter differently from keyword to keyword: "RINGBACK: Y" reads as N since the letter
    // must follow the colon, while "UPLOAD: 4" reads as 4. The level of twenty digits must not
    // wrap round into a valid number; it ends as 11, nobody. CHDIR:12 is ignored and leaves the
    // default of -1, whereas CHDIR:0 is a real level and is stored as 0.
    const Case cases[] = {
        {"ringback N", "RINGBACK:N", [](const HostConfig& c) { return !c.ringback; }},
        {"ringback with space", "RINGBACK: Y", [](const HostConfig& c) { return !c.ringback; }},
        {"ringback y", "ringback:y", [](const HostConfig& c) { return c.ringback; }},
        {"baud comma lock", "BAUD:2400,lock",
         [](const HostConfig& c) { return c.speed_locked && c.baud == 2400; }},
        {"baud unlocked", "BAUD:38400",
         [](const HostConfig& c) { return !c.speed_locked && c.baud == 38400; }},
        {"log V", "LOG:V", [](const HostConfig& c) { return c.log_enabled; }},
        {"log N", "LOG:N", [](const HostConfig& c) { return !c.log_enabled; }},
        {"chdir 12", "CHDIR:12", [](const HostConfig& c) { return c.chdir_level == -1; }},
        {"chdir 5", "CHDIR:5", [](const HostConfig& c) { return c.chdir_level == 5; }},
        {"chdir 0", "CHDIR:0", [](const HostConfig& c) { return c.chdir_level == 0; }},
        {"view 11", "VIEW:11", [](const HostConfig& c) { return c.view_level == 11; }},
        {"upload 4", "UPLOAD: 4", [](const HostConfig& c) { return c.upload_level == 4; }},
        {"huge level", "SYSOP:99999999999999999999",
         [](const HostConfig& c) { return c.sysop_level == 11; }},
        {"reset empty", "RESET:  # none", [](const HostConfig& c) { return c.reset.empty(); }},
        {"hangup empty",
         "HANGUP:", [](const HostConfig& c) { return c.hangup.empty() && c.hangup_given; }},
        {"init keeps leading spaces", "INIT:  ATZ\t ",
         [](const HostConfig& c) { return c.init == "  ATZ\r"; }},
        {"isdn n", "ISDN:N", [](const HostConfig& c) { return !c.isdn; }},
        {"start stops at underscore", "START:C:\\MY_FILES",
         [](const HostConfig& c) { return c.start_dir == "C:\\MY"; }},
        {"access default", "ACCESS:DEFAULT,2",
         [](const HostConfig& c) { return c.default_access == 2; }},
        {"access default 11", "ACCESS:DEFAULT,11",
         [](const HostConfig& c) { return c.default_access == -1; }},
        {"access dir", "ACCESS:C:\\FILES\\,5",
         [](const HostConfig& c) {
             return c.rule_count == 1 && c.rules[0].path == "C:\\FILES" && c.rules[0].level == 5;
         }},
        {"access root", "ACCESS:C:\\,3",
         [](const HostConfig& c) {
             // The root keeps its backslash, the exception to the trimming in the case before.
             return c.rule_count == 1 && c.rules[0].path == "C:\\" && c.rules[0].level == 3;
         }},
        {"access 11 dropped", "ACCESS:D:,11",
         [](const HostConfig& c) { return c.rule_count == 0; }},
        {"access without comma", "ACCESS:D:\\PRIVATE 9",
         [](const HostConfig& c) { return c.rule_count == 0; }},
        {"access without digits", "ACCESS:D:,x",
         [](const HostConfig& c) { return c.rule_count == 1 && c.rules[0].level == 0; }},
        {"external", "EXTERNAL:Zmodem batch,DZ,UZ",
         [](const HostConfig& c) {
             // The second field of the line is the batch file for downloads, the third the one for
             // uploads.
             return c.protocol_count == 1 && c.protocols[0].label == " Zmodem batch " &&
                    c.protocols[0].download_batch == "DZ" && c.protocols[0].upload_batch == "UZ";
         }},
        {"first check call", "CALL:9900,ATDT5551234,BOB,SMITH,PW,3",
         [](const HostConfig& c) {
             // The time 9900 gives a call event without a time instead of an error. This is
             // special to that value, since CALL:2400 and CALL:2500 are refused.
             const CallEvent& e = c.events[0];
             return c.call_defined && c.event_count == 1 && !e.time.has_value() &&
                    e.dial == "ATDT5551234" && e.remote_first == "BOB" &&
                    e.remote_last == "SMITH" && e.remote_password == "PW" && e.redials == 3 &&
                    e.transfer_count == 0;
         }},
        {"call without redials", "CALL:0630 ATDT1 B S P",
         [](const HostConfig& c) {
             // The redials are the last field and may be left out, which reads as 0. A missing
             // password in the same line is an error.
             return c.events[0].redials == 0 && c.events[0].time->hour == 6;
         }},
        {"event", "EVENT:0405",
         [](const HostConfig& c) {
             return c.event_time == ClockTime{4, 5} && c.event_state == EventTimeState::One;
         }},
    };
    for (const Case& c : cases) {
        // One line's setting would otherwise still be in force when the next line is judged.
        fresh();
        EXPECT_EQ(load(std::string(kBase) + c.line + "\n"), ConfigStatus::Ok)
            << c.name << ": " << h_.run.error_text;
        EXPECT_TRUE(c.holds(h_.cfg)) << c.name;
    }
}

TEST_F(ConfigTest, TransfersAttachToTheCallEvent) {
    // The first transfer is written with commas, the second with blanks, and both forms fill the
    // same fields. A leading comma stands for an empty remote directory; without it the file name
    // would be taken for the directory.
    ASSERT_EQ(load(std::string(kBase) + "CALL:1200 ATDT555 BOB SMITH PW 2\n"
                                        "SEND:,C:\\OUT\\DATA.ZIP,1,Y\n"
                                        "RECEIVE:\\FILES NEWS.TXT 2 n\n"),
              ConfigStatus::Ok)
        << h_.run.error_text;
    const CallEvent& e = h_.cfg.events[0];
    ASSERT_EQ(e.transfer_count, 2);
    EXPECT_EQ(e.transfers[0].direction, TransferDirection::Send);
    EXPECT_EQ(e.transfers[0].remote_dir, "");
    EXPECT_EQ(e.transfers[0].file_name, "C:\\OUT\\DATA.ZIP");
    // The protocol digit 1 is Xmodem and 2 is Xmodem-1K. Any other digit tried here, 3 in the
    // error table, is refused.
    EXPECT_EQ(e.transfers[0].protocol, RemoteProtocol::Xmodem);
    EXPECT_TRUE(e.transfers[0].replace);
    EXPECT_EQ(e.transfers[1].direction, TransferDirection::Receive);
    EXPECT_EQ(e.transfers[1].remote_dir, "\\FILES");
    EXPECT_EQ(e.transfers[1].file_name, "NEWS.TXT");
    EXPECT_EQ(e.transfers[1].protocol, RemoteProtocol::Xmodem1K);
    EXPECT_FALSE(e.transfers[1].replace);
    // Slots past transfer_count stay equal to a default CallTransfer, so whole configurations can
    // be compared with ==.
    EXPECT_TRUE(e.transfers[2] == CallTransfer{}) << "an unused slot";
}

TEST_F(ConfigTest, UserLineWithSpacesEqualsTheOneWithCommas) {
    ASSERT_EQ(load(std::string(kBase) + "USER:BOB SMITH PASS 3\nUSER:BOB,SMITH,PASS,3\n"),
              ConfigStatus::Ok);
    // Account 0 is ALICE from kBase, so the two lines under test are 1 and 2.
    const UserAccount& a = h_.cfg.accounts[1];
    const UserAccount& b = h_.cfg.accounts[2];
    EXPECT_EQ(a.first_name, b.first_name);
    EXPECT_EQ(a.last_name, b.last_name);
    EXPECT_EQ(a.password, b.password);
    EXPECT_EQ(a.level, b.level);
    EXPECT_EQ(a.mail_name, "BOBSMITH");
}

// The account beyond the capacity ends the reading quietly, with status Ok. The two lines after it
// show this: PORT:9 would make the read fail and LOG:Y would switch the log on.
TEST_F(ConfigTest, TwentySixthUserEndsTheReading) {
    std::string text = "PORT:1\nBAUD:2400\nINIT:ATZ\nSTART:C:\\\n";
    for (int i = 0; i < 26; ++i) text += "USER:U" + std::to_string(i) + ",L,P,1\n";
    text += "PORT:9\nLOG:Y\n";  // never read
    ASSERT_EQ(load(text), ConfigStatus::Ok) << h_.run.error_text;
    EXPECT_EQ(h_.cfg.account_count, kMaxAccounts);
    // The first 25 accounts are kept, U0 to U24, and U25 is the one dropped.
    EXPECT_EQ(h_.cfg.accounts[24].first_name, "U24");
    EXPECT_FALSE(h_.cfg.log_enabled);
}

// Unlike a surplus account, a surplus rule or protocol is passed over and the reading goes on: the
// EXTERNAL: lines stand below the 27 rules and still count. The first entries are kept, not the
// last ones.
TEST_F(ConfigTest, RulesAndProtocolsStopAtTheirCapacity) {
    std::string text = kBase;
    for (int i = 0; i < 27; ++i) text += "ACCESS:C:\\D" + std::to_string(i) + ",1\n";
    for (int i = 0; i < 7; ++i) text += "EXTERNAL:P" + std::to_string(i) + ",D,U\n";
    ASSERT_EQ(load(text), ConfigStatus::Ok);
    EXPECT_EQ(h_.cfg.rule_count, kMaxAccessRules);
    EXPECT_EQ(h_.cfg.rules[24].path, "C:\\D24");
    EXPECT_EQ(h_.cfg.protocol_count, kMaxProtocols);
    EXPECT_EQ(h_.cfg.protocols[5].label, " P5 ");
}

// A mail name has at most eight characters: the first name, then as much of the last name as fits,
// with upper and lower case kept. JEANNE DARC gives JEANNEDA. A first name of seven letters takes
// nothing from the last name although one place is free, so CHARLES BROWN stays CHARLES and does
// not become CHARLESB.
TEST(ConfigMailName, Derivation) {
    struct Case {
        const char* first;
        const char* last;
        const char* mail;
    };
    const Case cases[] = {
        {"ALICE", "JOHNSON", "ALICEJOH"}, {"CHARLES", "BROWN", "CHARLES"},
        {"MAXIMILIAN", "X", "MAXIMILI"},  {"Bob", "Li", "BobLi"},
        {"JEANNE", "DARC", "JEANNEDA"},   {"ABCDEFGH", "Z", "ABCDEFGH"},
        {"A", "bcdefghijk", "Abcdefgh"},
    };
    for (const Case& c : cases) EXPECT_EQ(mail_file_name(c.first, c.last), c.mail) << c.first;
}

// The value is a span in hours and minutes, not a time of day. 23:45 plus 01:30 is 25:15, which
// wraps to 01:15.
TEST_F(ConfigTest, TimeoutCountsFromNowAcrossMidnight) {
    ASSERT_EQ(load(std::string(kBase) + "TIMEOUT:0130\n"), ConfigStatus::Ok);
    // The extra parentheses keep the preprocessor from taking the comma inside the braces as the
    // end of a macro argument.
    EXPECT_EQ(h_.cfg.event_time, (ClockTime{1, 15}));
    EXPECT_EQ(h_.cfg.event_state, EventTimeState::One);
    // The moment the span is counted from, kept beside the computed end.
    EXPECT_EQ(h_.events.last_activity, (ClockTime{23, 45}));
}

// The reading is a function of the text: the same text over the same base
// gives the same configuration, the base is left as it was, and the activity
// time of a TIMEOUT: line comes back in the result.
TEST(ConfigReadText, ReadingHasNoEffectButItsResult) {
    HostConfig base;
    config_clear_lists(base, true);
    config_defaults(base);
    base.boot_dir = "C:\\";
    base.boot_drive = 2;
    // A copy to compare with afterwards, since the reader receives base itself.
    const HostConfig before = base;
    std::tm now{};
    now.tm_hour = 23;
    now.tm_min = 45;
    const std::string text = std::string(kBase) + "TIMEOUT:0130\n";
    // Two reads with the same input, compared field by field below. Anything one read left behind,
    // in base or elsewhere, could show up as a difference in the second.
    const ConfigReadResult a = read_config(text, base, ConfigPass::StartUp, now);
    const ConfigReadResult b = read_config(text, base, ConfigPass::StartUp, now);
    EXPECT_TRUE(a.ok()) << a.error;
    EXPECT_TRUE(a.cfg == b.cfg);
    EXPECT_TRUE(base == before);
    EXPECT_EQ(a.activity, (ClockTime{23, 45}));
    EXPECT_EQ(a.cfg.event_time, (ClockTime{1, 15}));
    EXPECT_EQ(a.cfg.accounts[0].first_name, "ALICE");

    // No text at all stands for a file that could not be read, which differs from an empty text:
    // that one fails with "Invalid COM Port".
    const ConfigReadResult missing = read_config(std::nullopt, base, ConfigPass::StartUp, now);
    EXPECT_EQ(missing.error, "Unable to find FERNGATE.CFG");
    EXPECT_FALSE(missing.activity.has_value());

    // A warm boot over the running configuration refills its own lists only.
    const ConfigReadResult w =
        read_config("PORT:3\nUSER:BOB,SMITH,PW,3\n", a.cfg, ConfigPass::WarmBoot, now);
    // The text would be far from complete at start-up, but a warm boot makes no end checks for the
    // port, speed or start-up directory.
    EXPECT_TRUE(w.ok()) << w.error;
    // PORT:3 is passed over in a warm boot. The port stays the one of the running configuration.
    EXPECT_EQ(w.cfg.port, 1);
    // ALICE was in the configuration handed in, so a count of 1 shows that the list is emptied
    // before it is filled and not appended to.
    ASSERT_EQ(w.cfg.account_count, 1);
    EXPECT_EQ(w.cfg.accounts[0].first_name, "BOB");
    EXPECT_FALSE(w.cfg.event_time.has_value()) << "no TIMEOUT: line this time";
    EXPECT_EQ(a.cfg.accounts[0].first_name, "ALICE") << "the running configuration is untouched";
}

// The remarks that point a SysOp at a line: the one that stopped the
// reading with the error composed there, errors noted on the way, and lines
// passed over in whole or in part; lines in file order, comments counted.
TEST(ConfigRemarks, PointAtTheLine) {
    using K = ConfigRemarkKind;
    const std::string head = "PORT:1\nBAUD:2400\nINIT:ATZ\n";
    const std::string init_long = "INIT:" + std::string(49, 'A');
    std::string accounts;
    // Exactly as many accounts as the host keeps. The names differ, so that no remark about a
    // repeated name appears, and i % 10 keeps the levels from 0 to 9.
    for (int i = 0; i < 25; ++i)
        accounts += "USER:A" + std::to_string(i) + ",B,C," + std::to_string(i % 10) + "\n";
    // Fills one part of a long line exactly, so whatever follows it begins at column 76.
    const std::string x75(75, 'x');
    struct Case {
        const char* name;
        std::string text;
        // The final error of the read. It can differ from the text in the Stopped remark, as with
        // the long INIT:, where the missing accounts are reported but the remark still points at
        // the INIT: line.
        std::string error;
        std::vector<ConfigRemark> remarks;
    };
    const Case cases[] = {
        {"a valid file with comments and blank lines",
         "# head\n\n \t\r\n" + std::string(kBase),
         "",
         {}},
        {"a too long INIT: above the USER: line stopped the reading",
         "PORT:1\nBAUD:2400\n# modem\n" + init_long + "\r\nSTART:C:\\\nUSER:A,B,C,1\n",
         "No Users Defined",
         {{K::Stopped, 4, 1, init_long, "Modem Initialization string too long"}}},
        {"unknown keywords, stray words and indented keywords, also after a stop",
         head + "USR:BOB,SMITH,SECRET,5\nPORT:9\nHELLO WORLD\n  LOG:Y\nUSER:A,B,C,99\n",
         "No Users Defined",
         {{K::Warning, 4, 1, "", "unknown keyword \"USR:\": line ignored"},
          {K::Stopped, 5, 1, "PORT:9", "Invalid COM Port"},
          {K::Warning, 6, 1, "", "unknown keyword \"HELLO\": line ignored"},
          {K::Warning, 7, 1, "", "\"LOG:\" counts only at the start of a line: line ignored"}}},
        {"password fields are masked",
         std::string(kBase) + "USER:BOB SMITH SECRET 11 # pw\n",
         "Error in user account #2",
         {{K::Stopped, 6, 1, "USER:BOB SMITH ****** 11 # pw", "Error in user account #2"}}},
        {"the call event's password is masked",
         std::string(kBase) + "CALL:2500,ATDT555,BOB,SMITH,PW,2\n",
         "Error in Call Event #1",
         {{K::Stopped, 6, 1, "CALL:2500,ATDT555,BOB,SMITH,**,2", "Error in Call Event #1"}}},
        {"a faulty event time, blank and indented comment lines",
         std::string(kBase) + "  # note\n\t\n,x\nEVENT:2400\n",
         "Error in Event time",
         {{K::Warning, 8, 1, "", "unknown keyword \",\": line ignored"},
          {K::Warning, 9, 1, "EVENT:2400",
           "not a clock time HHMM from 0000 to 2359: \"Error in Event time\""}}},
        {"a second event time is an error and the reading goes on",
         std::string(kBase) + "EVENT:0100\nTIMEOUT:0200\nFOO\n",
         "Cannot define both an Event and a Timeout",
         {{K::Faulty, 7, 1, "TIMEOUT:0200", "Cannot define both an Event and a Timeout"},
          {K::Warning, 8, 1, "", "unknown keyword \"FOO\": line ignored"}}},
        {"values that are passed over",
         std::string(kBase) + "ACCESS:D:,11\nACCESS:C:\\X\nACCESS:DEFAULT,12\nCHDIR:12\n"
                              "RINGBACK: Y\nLOG:Y\nSTART:FILES\n",
         "",
         {{K::Warning, 6, 1, "ACCESS:D:,11", "a level above 10: rule dropped"},
          {K::Warning, 7, 1, "ACCESS:C:\\X", "a rule without \",LEVEL\": line ignored"},
          {K::Warning, 8, 1, "ACCESS:DEFAULT,12", "a default level above 10: line ignored"},
          {K::Warning, 9, 1, "CHDIR:12",
           "a level outside 0 to 10: line ignored (without a valid line C is open to all)"},
          {K::Warning, 10, 1, "RINGBACK: Y",
           "the letter must follow the colon: \"RINGBACK:\" with white space before it reads "
           "as N"},
          {K::Warning, 12, 1, "START:FILES",
           "a path without a drive letter (C:\\DIR): line ignored"}}},
        {"a start-up path cut short, control characters written out",
         head + "USER:A,B,C,1\nSTART:C:\\MY_FILES\nSTART:C:\\A\x1b[2J\n",
         "",
         {{K::Warning, 5, 1, "START:C:\\MY_FILES",
           "the path ends before \"_FILES\" (only letters, digits, ':' and '\\' are read): "
           "the start-up directory is C:\\MY"},
          {K::Warning, 6, 1, "START:C:\\A\\x1B[2J",
           "the path ends before \"\\x1B[2J\" (only letters, digits, ':' and '\\' are read): "
           "the start-up directory is C:\\A"}}},
        {"the parts of a line longer than 75 characters",
         std::string(kBase) + x75 + "LOG:Y\n#" + std::string(74, '-') + "CHAT:N\n" + x75 +
             "some words\n",
         "",
         {{K::Warning, 6, 1, "", "unknown keyword \"xxxxxxxxxxxxxxxxxxxx\": line ignored"},
          {K::Warning, 6, 76, "LOG:Y",
           "the rest of a line longer than 75 characters, read as a line of its own"},
          {K::Warning, 7, 76, "CHAT:N",
           "the rest of a line longer than 75 characters, read as a line of its own"},
          {K::Warning, 8, 1, "", "unknown keyword \"xxxxxxxxxxxxxxxxxxxx\": line ignored"},
          {K::Warning, 8, 76, "",
           "the rest of a line longer than 75 characters, read as a line of its own, begins "
           "with no keyword: ignored"}}},
        {"a 26th account ends the reading without an error",
         head + "START:C:\\\n" + accounts + "USER:Z,Z,Z,1\nLOG:Y\nXX\n",
         "",
         {{K::Stopped, 30, 1, "USER:Z,Z,*,1",
           "a 26th account: the host keeps 25; this line and every line after it are ignored"},
          {K::Warning, 32, 1, "", "unknown keyword \"XX\": line ignored"}}},
    };
    // Shared by the cases without a reset, because read_config leaves its base as it was.
    HostConfig base;
    config_clear_lists(base, true);
    config_defaults(base);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ConfigReadResult r = read_config(c.text, base, ConfigPass::StartUp, std::tm{});
        EXPECT_EQ(r.error, c.error);
        // Whole vectors are compared, so an extra remark or a different order fails as well as a
        // missing one.
        EXPECT_EQ(r.remarks, c.remarks);
    }
}

// What silently changes who may do what: a level that does not read as
// the number written (no digits, a word, a number the keyword replaces), an
// account without a level, and a second account of a name. The values read
// stay as the keywords read them.
TEST(ConfigRemarks, LevelsAndAccountsThatDoNotReadAsWritten) {
    using K = ConfigRemarkKind;
    const std::string head = "PORT:1\nBAUD:2400\nINIT:ATZ\nSTART:C:\\\n";
    struct Case {
        const char* name;
        std::string lines;  // after head, from line 5
        std::vector<ConfigRemark> remarks;
        // Checks the values beside the remarks: a remark only reports what was read and must not
        // change it.
        std::function<void(const HostConfig&)> read;
    };
    const Case cases[] = {
        {"levels written as the numbers they read as, 11 and comments too",
         "SYSOP:10\nVIEW: 0 # all\nUPLOAD:+3\nSHELL:11\nBOOT:010\nCHDIR:2\n"
         "ACCESS:C:\\X,4 # x\nACCESS:DEFAULT,5\nUSER:A,B,C,7\n",
         {},
         [](const HostConfig& c) {
             EXPECT_EQ(c.sysop_level, 10);
             EXPECT_EQ(c.shell_level, 11);
             EXPECT_EQ(c.upload_level, 3);
         }},
        {"a word for a level reads as 0, for every level keyword",
         "SYSOP:ten\nBOOT:\nOVERWRITE:x1\nVIEW:-\nUPLOAD:five\nSHELL:ten\nCHDIR:all\n"
         "USER:A,B,C,1\n",
         {{K::Warning, 5, 1, "SYSOP:ten",
           "the level \"ten\" is not a number: read as 0 (every caller)"},
          {K::Warning, 6, 1, "BOOT:", "no level: read as 0 (every caller)"},
          {K::Warning, 7, 1, "OVERWRITE:x1",
           "the level \"x1\" is not a number: read as 0 (every caller)"},
          {K::Warning, 8, 1, "VIEW:-", "the level \"-\" is not a number: read as 0 (every caller)"},
          {K::Warning, 9, 1, "UPLOAD:five",
           "the level \"five\" is not a number: read as 0 (every caller)"},
          {K::Warning, 10, 1, "SHELL:ten",
           "the level \"ten\" is not a number: read as 0 (every caller)"},
          {K::Warning, 11, 1, "CHDIR:all",
           "the level \"all\" is not a number: read as 0 (every caller)"}},
         [](const HostConfig& c) {
             // A word in place of the number reads as 0 for each of these, also for SYSOP: and
             // SHELL:, where a number out of range reads as 11.
             EXPECT_EQ(c.sysop_level, 0);
             EXPECT_EQ(c.boot_level, 0);
             EXPECT_EQ(c.shell_level, 0);
             EXPECT_EQ(c.chdir_level, 0);
         }},
        {"numbers the keywords replace, and digits followed by more",
         "SYSOP:-1\nUPLOAD:11\nVIEW:12\nSHELL:1O\nUSER:A,B,C,1\n",
         {{K::Warning, 5, 1, "SYSOP:-1", "the level -1 is outside 0 to 10: read as 11 (nobody)"},
          {K::Warning, 6, 1, "UPLOAD:11",
           "the level 11 is outside 0 to 10: read as 0 (every caller)"},
          {K::Warning, 7, 1, "VIEW:12", "the level 12 is outside 0 to 10: read as 11 (nobody)"},
          {K::Warning, 8, 1, "SHELL:1O", "the level \"1O\" is not a number: read as 1"}},
         [](const HostConfig& c) {
             // The three ways a number can go wrong here: -1 closes SYSOP: to everybody, 11 opens
             // UPLOAD:, and 1O is cut to 1.
             EXPECT_EQ(c.sysop_level, 11);
             EXPECT_EQ(c.upload_level, 0);
             EXPECT_EQ(c.shell_level, 1);
         }},
        {"access levels: a space, a word or a sign before the digits",
         "ACCESS:C:\\A, 5\nACCESS:C:\\B,ten\nACCESS:C:\\C,-1\nACCESS:DEFAULT,x\n"
         "USER:A,B,C,1\n",
         {{K::Warning, 5, 1, "ACCESS:C:\\A, 5",
           "the level \" 5\" is not a number: read as 0 (every caller)"},
          {K::Warning, 6, 1, "ACCESS:C:\\B,ten",
           "the level \"ten\" is not a number: read as 0 (every caller)"},
          {K::Warning, 7, 1, "ACCESS:C:\\C,-1",
           "the level -1 is outside 0 to 10: read as 0 (every caller)"},
          {K::Warning, 8, 1, "ACCESS:DEFAULT,x",
           "the level \"x\" is not a number: read as 0 (every caller)"}},
         [](const HostConfig& c) {
             // Four ACCESS: lines but three rules, because ACCESS:DEFAULT sets the default level
             // and takes no place in the list.
             ASSERT_EQ(c.rule_count, 3);
             EXPECT_EQ(c.rules[0].level, 0);
             EXPECT_EQ(c.default_access, 0);
         }},
        {"accounts without a level or with a word for it, and names taken twice",
         "USER:ALICE,JOHNSON,WONDER\nUSER:BOB SMITH PW  5\nUSER:CAROL,KING,PW,ten\n"
         "# the same names in another case\nUSER:alice,johnson,OTHER,2\nUSER:Bob,Smith,X\n"
         "USER:ALICE,JONES,PW,3\nUSER:ALICE,JOHNSON,THIRD,4\n",
         {{K::Warning, 5, 1, "USER:ALICE,JOHNSON,******", "no level: the account has level 0"},
          {K::Warning, 6, 1, "USER:BOB SMITH **  5", "no level: the account has level 0"},
          {K::Warning, 7, 1, "USER:CAROL,KING,**,ten",
           "the level \"ten\" is not a number: the account has level 0"},
          {K::Warning, 9, 1, "USER:alice,johnson,*****,2",
           "the same name as the account of line 5: logon takes this one, never that one"},
          {K::Warning, 10, 1, "USER:Bob,Smith,*",
           "no level: the account has level 0; the same name as the account of line 6: logon "
           "takes this one, never that one"},
          {K::Warning, 12, 1, "USER:ALICE,JOHNSON,*****,4",
           "the same name as the account of line 9: logon takes this one, never that one"}},
         [](const HostConfig& c) {
             // An account with a repeated name is still stored: seven USER: lines give seven
             // accounts, and the choice between equal names is left to the logon.
             ASSERT_EQ(c.account_count, 7);
             EXPECT_EQ(c.accounts[0].level, 0);
             EXPECT_EQ(c.accounts[1].level, 0);
             EXPECT_EQ(c.accounts[2].level, 0);
         }},
    };
    HostConfig base;
    config_clear_lists(base, true);
    config_defaults(base);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ConfigReadResult r =
            read_config(head + c.lines, base, ConfigPass::StartUp, std::tm{});
        // The remarks here are warnings, and a file with such lines is still accepted.
        EXPECT_EQ(r.error, "");
        EXPECT_EQ(r.remarks, c.remarks);
        c.read(r.cfg);
    }
}

// The files that lines name: an external protocol's batch files in the boot
// directory, and the remote shell's script in the start-up directory while
// callers may run it. Remarks on them join the others in line order.
TEST_F(ConfigTest, RemarksOnBatchFilesThatAreNotThere) {
    using K = ConfigRemarkKind;
    fs::create_directory(dir_ / "FILES");
    std::ofstream(dir_ / "zmsend.bat") << "exit 0\n";  // found in any case, as it is run
    // The shell's script belongs in the start-up directory, the batch files of the protocols in
    // the boot directory one level up.
    std::ofstream(dir_ / "FILES" / "FGREMOTE.BAT") << "exit 0\n";
    const std::string head = "PORT:1\nBAUD:2400\nINIT:ATZ\nSTART:C:\\FILES\nUSER:A,B,C,1\n";
    struct Case {
        const char* name;
        std::string lines;  // after head, from line 6
        std::vector<ConfigRemark> remarks;
    };
    const Case cases[] = {
        {"both batch files there, the shell's script there",
         "EXTERNAL:Z,ZMSEND,zmsend\nSHELL:5\n",
         {}},
        {"a missing upload batch, a protocol without either, one name for both",
         "EXTERNAL:Z,ZMSEND,ZMRECV\nFOO\nEXTERNAL:K,KSEND,KRECV\nEXTERNAL:X,XX,xx\n",
         {{K::Warning, 6, 1, "",
           "the upload batch file ZMRECV.BAT is not in the boot directory: protocol 3 fails at "
           "every upload"},
          {K::Warning, 7, 1, "", "unknown keyword \"FOO\": line ignored"},
          {K::Warning, 8, 1, "",
           "the batch files KSEND.BAT (download) and KRECV.BAT (upload) are not in the boot "
           "directory: protocol 4 fails at every transfer"},
          {K::Warning, 9, 1, "",
           "the batch file XX.BAT is not in the boot directory: protocol 5 fails at every "
           "transfer"}}},
        {"a missing download batch",
         "EXTERNAL:Z,NOSEND,ZMSEND\n",
         {{K::Warning, 6, 1, "",
           "the download batch file NOSEND.BAT is not in the boot directory: protocol 3 fails "
           "at every download"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes FERNGATE.CFG but not the batch files, which all cases use.
        fresh();
        write_file(head + c.lines);
        std::vector<ConfigRemark> remarks;
        // These remarks need a look at the disk, so they are taken from load_config, which has the
        // host, and not from read_config.
        ASSERT_EQ(load_config(h_, ConfigPass::StartUp, &remarks), ConfigStatus::Ok);
        EXPECT_EQ(remarks, c.remarks);
    }

    // Without FGREMOTE.BAT in the start-up directory: a level callers can
    // have is remarked on, 11 (nobody) and a read that stops before it not.
    fs::remove(dir_ / "FILES" / "FGREMOTE.BAT");
    fs::create_directory(dir_ / "OTHER");
    // A script of the right name in a directory that is not the start-up directory. It must not
    // silence the remark.
    std::ofstream(dir_ / "OTHER" / "FGREMOTE.BAT") << "exit 0\n";
    // The lowest and the highest level a caller can have.
    for (const char* level : {"0", "10"}) {
        fresh();
        write_file(head + "# shell\nSHELL:" + level + "\nSHELL:" + level + "\n");
        std::vector<ConfigRemark> remarks;
        ASSERT_EQ(load_config(h_, ConfigPass::StartUp, &remarks), ConfigStatus::Ok);
        EXPECT_EQ(remarks,
                  (std::vector<ConfigRemark>{
                      {K::Warning, 8, 1, "",
                       "the remote shell is open to callers of level " + std::string(level) +
                           " and above, but the start-up directory C:\\FILES has no "
                           "FGREMOTE.BAT: callers there are told \"Could not find "
                           "FGREMOTE.BAT\""}}));
    }
    // Four ways to need no script: SHELL:11, SHELL:12, which is read as 11, a reading that stops
    // at BAUD:9601 above the SHELL: line, and a start-up directory C:\NONE that was never made.
    for (const std::string& text : std::vector<std::string>{
             head + "SHELL:11\n", head + "SHELL:12\n", "PORT:1\nBAUD:9601\nSHELL:3\n",
             "PORT:1\nBAUD:2400\nINIT:ATZ\nSTART:C:\\NONE\nUSER:A,B,C,1\nSHELL:3\n"}) {
        SCOPED_TRACE(text);
        fresh();
        write_file(text);
        std::vector<ConfigRemark> remarks;
        (void)load_config(h_, ConfigPass::StartUp, &remarks);
        // Other remarks may well be there, such as the one on the faulty BAUD: line, so the search
        // is for the words of this one alone.
        for (const ConfigRemark& r : remarks)
            EXPECT_EQ(r.what.find("remote shell"), std::string::npos);
    }
}

// A line that answers by itself (ISDN:Y, a modem told S0= more than 0)
// while the host does not watch the carrier is remarked on at the line that
// makes it so; with CARRIER:Y, or S0=0, nothing is said.
TEST_F(ConfigTest, RemarksOnALineThatAnswersWithoutCarrierWatch) {
    using K = ConfigRemarkKind;
    const std::string base = "PORT:1\nBAUD:2400\nSTART:C:\\\nUSER:A,B,C,1\n";
    // Both remarks end with the same advice and differ only in the cause named before it.
    const std::string tail =
        " without CARRIER:Y: the host does not see a caller hang up, and a modem that answers "
        "at once connects the next call into the last caller's session (the virtual modem "
        "holds it until the host hangs up); set CARRIER:Y";
    struct Case {
        std::string lines;  // after base, from line 5
        std::vector<ConfigRemark> remarks;
    };
    // Judged on the finished configuration and not line by line: CARRIER:Y below ISDN:Y still
    // counts, and a later INIT:ATZ takes back an earlier S0=1. The register is found in lower case
    // and in the middle of the string, S10=5 is not mistaken for it, and S0=00 is zero. CARRIER:N
    // is the same as no CARRIER: line.
    const Case cases[] = {
        {"INIT:ATZ\nISDN:Y\n", {{K::Warning, 6, 1, "", "ISDN:Y" + tail}}},
        {"INIT:ATZ\nISDN:Y\nCARRIER:Y\n", {}},
        {"CARRIER:N\nINIT:AT&F E0 s0=2\n",
         {{K::Warning, 6, 1, "", "the INIT: string makes the modem answer by itself" + tail}}},
        {"INIT:ATS0=1\nCARRIER:Y\n", {}},
        {"INIT:ATS0=0\n", {}},
        {"INIT:ATS10=5 S0=00\n", {}},
        {"INIT:ATS0=1\nINIT:ATZ\n", {}},
        {"INIT:ATZ\n", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        fresh();
        write_file(base + c.lines);
        std::vector<ConfigRemark> remarks;
        ASSERT_EQ(load_config(h_, ConfigPass::StartUp, &remarks), ConfigStatus::Ok);
        EXPECT_EQ(remarks, c.remarks);
    }
}

// A file of junk gets 100 remarks and a count of the rest; the line that
// stopped the reading is always among them.
TEST(ConfigRemarks, AtMostAHundredAndTheStop) {
    std::string text;
    for (int i = 0; i < 150; ++i) text += "JUNK\n";
    text += "PORT:9\n";
    const ConfigReadResult r = read_config(text, HostConfig{}, ConfigPass::StartUp, std::tm{});
    // The first 100 remarks, the one for the stop, and the count of the rest make 102.
    ASSERT_EQ(r.remarks.size(), 102u);
    EXPECT_EQ(r.remarks[99].line, 100);
    EXPECT_EQ(r.remarks[100],
              (ConfigRemark{ConfigRemarkKind::Stopped, 151, 1, "PORT:9", "Invalid COM Port"}));
    // 150 lines of junk less the 100 shown leave 50; the stop is listed by itself and not counted.
    // This remark belongs to no line, so its text has no line number.
    EXPECT_EQ(config_remark_text(r.remarks[101]),
              "FERNGATE.CFG: warning: 50 more lines passed over or at fault, not shown\n");
}

// The kind chooses the wording after the position. The column is left out when it is 1, and the
// line itself follows with four blanks before it unless it is empty.
TEST(ConfigRemarks, TextNamesTheFileLineAndColumn) {
    using K = ConfigRemarkKind;
    EXPECT_EQ(
        config_remark_text({K::Stopped, 4, 1, "INIT:AAA", "Modem Initialization string too long"}),
        "FERNGATE.CFG:4: reading stopped here: Modem Initialization string too long\n"
        "    INIT:AAA\n");
    EXPECT_EQ(config_remark_text({K::Faulty, 7, 1, "EVENT:0100", "Cannot define both"}),
              "FERNGATE.CFG:7: error: Cannot define both\n    EVENT:0100\n");
    EXPECT_EQ(config_remark_text({K::Warning, 8, 76, "", "ignored"}),
              "FERNGATE.CFG:8:76: warning: ignored\n");
}

TEST_F(ConfigTest, LongLinesAreReadInPartsOf75) {
    // The part after the first 75 characters is a line of its own.
    std::string text = std::string(kBase) + std::string(75, 'x') + "LOG:Y\n" + "#" +
                       std::string(74, '-') + "CHAT:N\n";
    ASSERT_EQ(load(text), ConfigStatus::Ok);
    EXPECT_TRUE(h_.cfg.log_enabled);
    // The 75 characters before CHAT:N begin with #, yet the comment ends with its part. CHAT:N is
    // read as a new line and takes effect.
    EXPECT_FALSE(h_.cfg.chat_enabled);
}

// The second file changes nearly everything, and the checks separate what a warm boot takes from
// it (accounts, event time), what it keeps from start-up (port, speed, modem string, start-up
// directory), and what falls back because the new file has no line for it (log, rules, call
// event).
TEST_F(ConfigTest, WarmBootRereadsOnlyItsKeywords) {
    ASSERT_EQ(load(std::string(kBase) + "DBUG\nLOG:Y\nACCESS:C:\\X,4\nEVENT:0100\n"
                                        "CALL:1200 ATDT555 BOB SMITH PW 2\nSEND: A 1\n"),
              ConfigStatus::Ok);
    ASSERT_TRUE(dosfs_.chdir("C:\\"));
    fs::create_directory(dir_ / "SUB");
    ASSERT_TRUE(dosfs_.chdir("C:\\SUB"));  // a session left the host elsewhere
    ASSERT_EQ(warm_boot("PORT:2\nBAUD:9600 LOCK\nINIT:ATX\nDBUG\nCHAT:N\nSTART:C:\\SUB\n"
                        "USER:BOB,SMITH,PW,3\nUSER:CAROL,KING,PW2,4\nTIMEOUT:0010\n"),
              ConfigStatus::Ok)
        << h_.run.error_text;
    const HostConfig& c = h_.cfg;
    EXPECT_EQ(c.port, 1);
    EXPECT_EQ(c.baud, 2400);
    EXPECT_FALSE(c.speed_locked);
    EXPECT_EQ(c.init, "ATZ\r");
    // DBUG stands in both files and is still off: a warm boot clears the setting and does not read
    // the keyword again.
    EXPECT_FALSE(c.debug);
    // CHAT:N in the new file is passed over, so chat stays on.
    EXPECT_TRUE(c.chat_enabled);
    EXPECT_EQ(c.start_dir, "C:\\");
    // The host was left in C:\SUB, and the warm boot has to bring it back, or FERNGATE.CFG would
    // be looked for in the wrong place.
    EXPECT_EQ(dosfs_.getcwd(), "C:\\");
    ASSERT_EQ(c.account_count, 2);
    EXPECT_EQ(c.accounts[0].first_name, "BOB");
    EXPECT_EQ(c.accounts[1].mail_name, "CAROLKIN");
    // A slot past the count has been emptied; -1 is the level of an unused account, which no USER:
    // line can give.
    EXPECT_EQ(c.accounts[2].level, -1);
    EXPECT_EQ(c.rule_count, 0);
    EXPECT_FALSE(c.log_enabled);
    EXPECT_EQ(c.event_count, 0);
    EXPECT_FALSE(c.call_defined);
    EXPECT_TRUE(c.events[0] == CallEvent{}) << "the slot is empty again";
    EXPECT_EQ(c.event_time, (ClockTime{23, 55}));  // 23:45 + 00:10
    EXPECT_EQ(c.event_state, EventTimeState::One);
}

TEST_F(ConfigTest, WarmBootKeepsExternalProtocolsAndMakesNoChecks) {
    ASSERT_EQ(load(std::string(kBase) + "EXTERNAL:Zmodem,DZ,UZ\n"), ConfigStatus::Ok);
    // At start-up this text would fail with "Invalid COM Port". In a warm boot even a file without
    // accounts is accepted and leaves the list empty.
    ASSERT_EQ(warm_boot("LOG:Y\n"), ConfigStatus::Ok);  // no port, speed, user or start-up line
    EXPECT_EQ(h_.cfg.protocol_count, 1);
    EXPECT_EQ(h_.cfg.account_count, 0);
    EXPECT_TRUE(h_.cfg.log_enabled);
}

TEST_F(ConfigTest, WarmBootErrors) {
    struct Case {
        const char* name;
        const char* text;  // null: no file
        const char* error;
    };
    const Case cases[] = {
        {"faulty user", "USER:A,B,C,1\nUSER:D,,F,1\n", "Error in user account #2"},
        {"two events", "EVENT:0100\nEVENT:0200\n", "Cannot define both an Event and a Timeout"},
        {"missing file", nullptr, "Unable to find FERNGATE.CFG"},
    };
    for (const Case& c : cases) {
        fresh();
        // Puts a valid running configuration in place first, as a warm boot follows a successful
        // start-up.
        ASSERT_EQ(load(kBase), ConfigStatus::Ok);
        // The helper warm_boot writes a file before it reads, so the case without one removes the
        // file and calls load_config itself.
        if (c.text == nullptr) {
            fs::remove(dir_ / "FERNGATE.CFG");
            EXPECT_EQ(load_config(h_, ConfigPass::WarmBoot), ConfigStatus::Error) << c.name;
        } else {
            EXPECT_EQ(warm_boot(c.text), ConfigStatus::Error) << c.name;
        }
        EXPECT_EQ(h_.run.error_text, c.error) << c.name;
        EXPECT_TRUE(h_.run.error) << c.name;
    }
}

TEST_F(ConfigTest, WarmBootWithoutItsBootDirectory) {
    ASSERT_EQ(load(kBase), ConfigStatus::Ok);
    // A directory that was never made. The change to it fails before the file is looked at, and
    // the message is about the directory although a valid FERNGATE.CFG was written.
    h_.cfg.boot_dir = "C:\\GONE";
    EXPECT_EQ(warm_boot(kBase), ConfigStatus::Error);
    EXPECT_EQ(h_.run.error_text, "Error accessing Start-up directory!");
    EXPECT_EQ(h_.cfg.account_count, 0);
}

// next_field copies one field and returns the position after its separator, or -1 once the line is
// used up. A position of -1 or one past the end gives an empty field and -1 again, so a caller can
// ask for field after field without checking in between. With a limit of 3, "ABCDEF,G" yields ABC,
// the rest of the field is skipped, and the result is 7, the place of G.
TEST(ConfigLine, NextField) {
    struct Case {
        const char* name;
        const char* line;
        int pos;
        size_t limit;
        // Not zero when a blank also separates fields; with 0 a blank is part of the text, as in a
        // label like "Zmodem batch".
        int spaces;
        const char* field;
        int result;
    };
    const Case cases[] = {
        {"comma", "AB,CD", 0, 10, 0, "AB", 3},
        {"space separates", "AB CD", 0, 10, 1, "AB", 3},
        {"space is text", "AB CD,E", 0, 10, 0, "AB CD", 6},
        {"end of line", "AB", 0, 10, 1, "AB", -1},
        {"newline", "AB\n", 0, 10, 1, "AB", -1},
        {"comment", "AB#,CD", 0, 10, 1, "AB", -1},
        {"limit", "ABCDEF,G", 0, 3, 1, "ABC", 7},
        {"empty field", ",X", 0, 10, 1, "", 1},
        {"used up", "AB", -1, 10, 1, "", -1},
        {"past the end", "AB", 9, 10, 1, "", -1},
    };
    for (const Case& c : cases) {
        // Room for the largest limit in the table, 10, and the closing NUL.
        char dest[16] = {};
        EXPECT_EQ(next_field(c.pos, c.line, dest, c.limit, c.spaces), c.result) << c.name;
        EXPECT_STREQ(dest, c.field) << c.name;
    }
}

TEST(ConfigLine, StringValueAndRestOfLine) {
    char line[kConfigLineSize] = "INIT:  AT Z \t# note\n";
    // The value is moved to the front of the same buffer, over the keyword. The leading blanks
    // stay, the comment and the blanks before it go: two blanks and "AT Z" make 6. The buffer is
    // changed, so it cannot be a literal.
    EXPECT_EQ(string_value(line, 5), 6u);
    EXPECT_STREQ(line, "  AT Z");
    char rest[8];
    rest_of_line(rest, sizeof rest, "EVENT:0123\n", 6);
    // The newline is kept as part of the rest of the line.
    EXPECT_STREQ(rest, "0123\n");
    rest_of_line(rest, sizeof rest, "EVENT:0123456789\n", 6);
    EXPECT_STREQ(rest, "0123456");  // cut at the capacity
}

// Every text field of a read stays within its capacity, whatever the file.
void expect_within_limits(const HostConfig& c) {
    // The counts come first and with ASSERT, which leaves the function on failure: the loops below
    // use them as bounds, and a count that is too large would take them past the end of the
    // arrays.
    ASSERT_LE(c.account_count, kMaxAccounts);
    ASSERT_LE(c.rule_count, kMaxAccessRules);
    ASSERT_LE(c.protocol_count, kMaxProtocols);
    ASSERT_LE(c.event_count, kMaxCallEvents);
    // Room for the carriage return that the reader adds.
    EXPECT_LE(c.init.size(), kInitMax + 1);
    EXPECT_LE(c.reset.size(), kResetMax + 1);
    EXPECT_LE(c.hangup.size(), kHangupMax + 1);
    EXPECT_LE(c.start_dir.size(), kDirMax);
    for (int i = 0; i < c.account_count; ++i) {
        const UserAccount& a = c.accounts[i];
        EXPECT_LE(a.first_name.size(), kFirstNameMax);
        EXPECT_LE(a.last_name.size(), kLastNameMax);
        EXPECT_LE(a.password.size(), kPasswordMax);
        EXPECT_LE(a.mail_name.size(), kMailNameMax);
    }
    for (int i = 0; i < c.rule_count; ++i) EXPECT_LE(c.rules[i].path.size(), kRulePathMax);
    for (int i = 0; i < c.protocol_count; ++i) {
        EXPECT_LE(c.protocols[i].label.size(), kLabelMax + 2);
        EXPECT_LE(c.protocols[i].upload_batch.size(), kBatchMax);
        EXPECT_LE(c.protocols[i].download_batch.size(), kBatchMax);
    }
    for (int i = 0; i < c.event_count; ++i) {
        const CallEvent& e = c.events[i];
        EXPECT_LE(e.dial.size(), kDialMax);
        ASSERT_LE(e.transfer_count, kMaxTransfers);
        for (int t = 0; t < e.transfer_count; ++t)
            EXPECT_LE(e.transfers[t].file_name.size(), kSendNameMax);
    }
}

TEST_F(ConfigTest, HostileFilesNeverOverrunAField) {
    // The text with NUL bytes is given its length, 18, since a plain literal would end at the
    // first NUL. The others overfill one field, consist of separators alone, or put a PORT:9
    // behind the end-of-file character.
    const std::string hostile[] = {
        std::string(kBase) + "USER:" + std::string(10000, 'A') + "\n",
        std::string(kBase) + "INIT:" + std::string(10000, ' ') + "X\n",
        std::string("PORT:1\0\0BAUD:2400\n", 18) + std::string(kBase) + std::string(3, '\0'),
        std::string(kBase) + "CALL:" + std::string(5000, ',') + "\n",
        std::string(kBase) + "\x1a" + "PORT:9\n",  // Ctrl-Z ends a text file
        std::string(10000, '\n'),
    };
    for (const std::string& text : hostile) {
        fresh();
        (void)load(text);
        // Whether such a file is accepted does not matter, so the status is dropped and only the
        // sizes are checked.
        expect_within_limits(h_.cfg);
        EXPECT_LE(h_.run.error_text.size(), kErrorTextMax);
    }
}

TEST_F(ConfigTest, RandomBytesNeverCrash) {
    std::mt19937 rng(20261220);  // seeded: every run sees the same files
    // Random bytes alone would hardly ever form a keyword. With real keywords, separators and
    // comment signs mixed in, the junk also reaches the code that takes the values apart.
    const char* words[] = {"PORT:",    "BAUD:",    "USER:",  "ACCESS:",  "EXTERNAL:", "CALL:",
                           "SEND:",    "RECEIVE:", "EVENT:", "TIMEOUT:", "START:",    "INIT:",
                           "DEFAULT,", ",",        " ",      "\n",       "#",         "\r\n"};
    for (int round = 0; round < 300; ++round) {
        std::string text;
        // Zero pieces is possible and gives an empty file.
        int pieces = std::uniform_int_distribution<int>(0, 60)(rng);
        for (int i = 0; i < pieces; ++i) {
            if (rng() % 2 == 0) {
                text += words[rng() % std::size(words)];
            } else {
                // Up to 90 bytes, so that some runs go over the 75 characters of one part. All 256
                // byte values can occur, NUL and newline among them.
                int n = std::uniform_int_distribution<int>(1, 90)(rng);
                for (int k = 0; k < n; ++k) text += static_cast<char>(rng() % 256);
            }
        }
        fresh();
        // Both passes get the same kind of junk. The warm boot goes through load, so it starts
        // from the state that fresh leaves and not from a configuration read before.
        const ConfigPass pass = rng() % 2 == 0 ? ConfigPass::WarmBoot : ConfigPass::StartUp;
        (void)load(text, pass);
        expect_within_limits(h_.cfg);
        EXPECT_LE(h_.run.error_text.size(), kErrorTextMax);
    }
}

}  // namespace
}  // namespace fg

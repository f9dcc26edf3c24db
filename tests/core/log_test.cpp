// The activity log: entry lines and time text on the simulated clock, the
// merge (newest entry first, a large log passing through unchanged), a merge
// that fails or was cut short, entries kept through a full disk, stale
// entries and an unwritable log.
#include "core/log.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "core/time_text.h"
#include "platform/clock.h"
#include "platform/dosfs.h"
#include "platform/platform.h"
#include "tests/support/small_disk.h"
#include "tests/support/test_console.h"

namespace fg {
namespace {

// The simulated clock's starting time as the log prints it. A test that advances the clock has to
// spell out the later times itself.
constexpr const char* kWhen = "Mon Jan 07 14:05:09 1991";

// Maps a fresh temporary directory as drive C: and makes C:\HOST both the boot directory and the
// current one. Tests drive the log through its own functions on the simulated clock, then look at
// the resulting files from outside, with read() and exists() on the host's file system. Planting
// files with write() before a call sets up the state a crash or an earlier run would leave.
class LogTest : public ::testing::Test {
protected:
    LogTest() {
        char tmpl[] = "/tmp/fg-log-XXXXXX";
        // mkdtemp fills in the X's in place, so the template has to be a writable array; root
        // keeps its own copy of the result.
        root = mkdtemp(tmpl);
        std::filesystem::create_directory(root + "/HOST");
        std::filesystem::create_directory(root + "/START");
        // The order matters: the drive is mapped before it is selected, and selected before its
        // directory is entered.
        EXPECT_TRUE(fs.map_drive(2, root));
        EXPECT_TRUE(fs.set_drive(2));
        EXPECT_TRUE(fs.chdir("C:\\HOST"));
        h.cfg.boot_dir = "C:\\HOST";
        h.cfg.start_dir = "C:\\START";
        h.cfg.start_drive = 2;
        h.cfg.log_enabled = true;
        h.session.connect_speed = 2400;
        // The path is built from boot_dir, so this comes after the configuration is set. A test
        // that changes boot_dir has to call it again.
        log_path_init(h);
    }
    ~LogTest() override {
        // A test may end with an entry still open, as the one for the names' widths does, so the
        // file is closed before its directory is removed.
        h.log.file.close();
        std::filesystem::remove_all(root);
    }
    std::string host(const std::string& name) { return root + "/HOST/" + name; }
    // A missing file reads as an empty string, so a comparison with real text also fails when the
    // file is absent. Use exists() to tell an absent file from an empty one. Binary mode keeps CR
    // LF as it stands on disk.
    std::string read(const std::string& name) {
        std::ifstream in(host(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Replaces what the file held. The temporary stream closes at the end of the statement, so the
    // bytes are in the file before the test goes on.
    void write(const std::string& name, const std::string& text) {
        std::ofstream(host(name), std::ios::binary) << text;
    }
    bool exists(const std::string& name) { return std::filesystem::exists(host(name)); }
    // One remote call by JOHN SMITH with one transfer line.
    void call(const char* first, const char* last, int reason) {
        // The buffers hold 15 and 30 characters and a terminator; snprintf cuts longer names to
        // fit.
        char f[16], l[31];
        snprintf(f, sizeof f, "%s", first);
        snprintf(l, sizeof l, "%s", last);
        log_logon(h, f, l);
        log_download(h, "FILE.ZIP", true);
        log_logoff(h, reason);
    }

    // The whole entry that call() writes at the clock time when.
    static std::string entry(const std::string& names, const std::string& when) {
        // One time serves for both the logon and the closing line, which is right because the
        // clock stands still during call(). The names must be given in upper case, as the log
        // writes them.
        return "\r\n" + names + " on at 2400 on " + when +
               "\r\n\tDownload of FILE.ZIP successful\r\n\tOff normally on " + when + "\r\n";
    }

    std::string root;
    // The same moment as kWhen; the two have to be changed together.
    SimClock clock{local_ms(1991, 1, 7, 14, 5, 9)};
    TestConsole console;
    DosFs fs;
    // Members are initialised in the order they are declared: the platform is built from the
    // clock, console and file system above it, and the host below from the platform. Moving one of
    // them up would hand on an object not yet constructed.
    Platform os{clock, console, fs, {}};
    Host h{os};
};

TEST(TimeText, FormatsDayNamesAndTwoDigitFields) {
    struct Case {
        const char* name;
        int y, mo, d, hh, mm, ss;
        const char* expected;
    };
    const Case cases[] = {
        {"example", 1991, 1, 7, 14, 5, 9, "Mon Jan 07 14:05:09 1991\n"},
        {"midnight", 1992, 4, 7, 0, 0, 0, "Tue Apr 07 00:00:00 1992\n"},
        {"year end", 2026, 12, 31, 23, 59, 59, "Thu Dec 31 23:59:59 2026\n"},
        {"leap day", 2024, 2, 29, 9, 5, 7, "Thu Feb 29 09:05:07 2024\n"},
    };
    for (const Case& c : cases) {
        char out[kTimeTextSize];
        time_text_format(Clock::local(local_ms(c.y, c.mo, c.d, c.hh, c.mm, c.ss)), out);
        EXPECT_STREQ(out, c.expected) << c.name;
        // The length is fixed: 24 characters of text, such as "Mon Jan 07 14:05:09 1991", and the
        // newline. One-digit days and hours keep it by their leading zero.
        EXPECT_EQ(std::string(out).size(), 25u) << c.name;
    }
}

TEST_F(LogTest, PathIsBootDirectoryAndSessionName) {
    EXPECT_EQ(h.log.path, "C:\\HOST\\FERNGATE.TMP");
    // A root directory already ends in a backslash, and the path must not get a second one.
    h.cfg.boot_dir = "C:\\";
    log_path_init(h);
    EXPECT_EQ(h.log.path, "C:\\FERNGATE.TMP");
}

TEST_F(LogTest, FirstCallBecomesTheLogAndTheCurrentDirectoryStays) {
    char first[16] = "john", last[31] = "Smith";
    log_logon(h, first, last);
    // The caller's names are the caller's: the log upper-cases its own copy.
    EXPECT_STREQ(first, "john");
    EXPECT_STREQ(last, "Smith");
    log_download(h, "FILE.ZIP", true);
    // Every line is on disk as soon as it is written.
    EXPECT_EQ(read("FERNGATE.TMP"), std::string("\r\nJOHN SMITH on at 2400 on ") + kWhen +
                                        "\r\n\tDownload of FILE.ZIP successful\r\n");
    // The logoff writes the closing line and then merges. With no log there yet, the session
    // file's text alone becomes the log.
    log_logoff(h, kOffNormal);
    EXPECT_EQ(read("FERNGATE.LOG"),
              std::string("\r\nJOHN SMITH on at 2400 on ") + kWhen +
                  "\r\n\tDownload of FILE.ZIP successful\r\n\tOff normally on " + kWhen + "\r\n");
    EXPECT_FALSE(exists("FERNGATE.TMP"));
    EXPECT_FALSE(h.log.file.is_open());
    EXPECT_EQ(fs.getcwd(), "C:\\HOST");
}

TEST_F(LogTest, LocalLogonAndEventLines) {
    // A local session is logged as "on locally", and the connect speed set by the fixture does not
    // appear.
    h.session.local = true;
    char first[16] = "john", last[31] = "smith";
    log_logon(h, first, last);
    log_logoff(h, kOffNormal);
    clock.advance(60 * 1000);
    // Events are counted from 0 here and from 1 in the log, so 0 is written as "#1". The entry is
    // a minute newer than the call's and therefore stands in front of it.
    log_event(h, 0);
    log_logoff(h, kOffEvent);
    EXPECT_EQ(read("FERNGATE.LOG"),
              "\r\nExecuting Call Event #1 on Mon Jan 07 14:06:09 1991\r\n"
              "\tEvent concluded on Mon Jan 07 14:06:09 1991\r\n"
              "\r\nJOHN SMITH on locally on Mon Jan 07 14:05:09 1991\r\n"
              "\tOff normally on Mon Jan 07 14:05:09 1991\r\n");
}

// Each line of an entry from the values its writer gives: the words, the
// tab in front and the line's end are the log's.
TEST_F(LogTest, EntryLinesFromValues) {
    using Write = std::function<void(Host&)>;
    struct Case {
        const char* line;
        Write write;
    };
    // The protocol names come with their own spaces: " XMODEM" gives a single space after "using",
    // and the trailing space of " ZMODEM " stays in the line. For an event, Receive is logged as a
    // download and Send as an upload, and a failed event transfer ends in "failed!" where a
    // caller's ends in "failed".
    const Case cases[] = {
        {"\tDownload of A.ZIP using XMODEM\r\n",
         [](Host& x) { log_download_start(x, "A.ZIP", " XMODEM"); }},
        {"\tDownload of A.ZIP successful\r\n", [](Host& x) { log_download(x, "A.ZIP", true); }},
        {"\tDownload of A.ZIP failed\r\n", [](Host& x) { log_download(x, "A.ZIP", false); }},
        {"\tUpload of B.TXT using ZMODEM \r\n",
         [](Host& x) { log_upload_start(x, "B.TXT", " ZMODEM "); }},
        {"\tUpload of B.TXT successful\r\n", [](Host& x) { log_upload(x, "B.TXT", true); }},
        {"\tUpload of B.TXT failed\r\n", [](Host& x) { log_upload(x, "B.TXT", false); }},
        {"\tConnect failure!\r\n", [](Host& x) { log_connect_failure(x); }},
        {"\tLogon failure!\r\n", [](Host& x) { log_remote_logon_failure(x); }},
        {"\tDownload of R.DAT successful\r\n",
         [](Host& x) { log_event_transfer(x, TransferDirection::Receive, "R.DAT", true); }},
        {"\tUpload of S.DAT failed!\r\n",
         [](Host& x) { log_event_transfer(x, TransferDirection::Send, "S.DAT", false); }},
        {"\tS.DAT not found\r\n",
         [](Host& x) { log_event_file(x, EventFileTrouble::NotFound, "S.DAT"); }},
        {"\tUnable to open destination file R.DAT\r\n",
         [](Host& x) { log_event_file(x, EventFileTrouble::NoDestination, "R.DAT"); }},
        {"\tUnable to open source file S.DAT\r\n",
         [](Host& x) { log_event_file(x, EventFileTrouble::NoSource, "S.DAT"); }},
        {"\tSource file name too long for the remote S.DAT\r\n",
         [](Host& x) { log_event_file(x, EventFileTrouble::NameTooLong, "S.DAT"); }},
    };
    const std::string logon = std::string("\r\nA B on at 2400 on ") + kWhen + "\r\n";
    for (const Case& c : cases) {
        log_logon(h, "a", "b");
        c.write(h);
        EXPECT_EQ(read("FERNGATE.TMP"), logon + c.line) << c.line;
        // Ends the entry without adding a line and merges it, which takes the session file away.
        // With the log removed as well, the next case starts with neither file.
        log_logoff(h, kOffNoLine);
        std::filesystem::remove(host("FERNGATE.LOG"));
    }
    // Disabled, or with no entry open, no line is written.
    for (const bool enabled : {false, true}) {
        // The second round has the log enabled, but the last logoff above closed its entry, so it
        // covers a writer called with no entry open.
        h.cfg.log_enabled = enabled;
        for (const Case& c : cases) c.write(h);
        EXPECT_FALSE(exists("FERNGATE.TMP"));
    }
}

TEST_F(LogTest, LogonRefusalsCloseTheEntryWithoutAClosingLine) {
    const std::string logon = std::string("\r\nANN LEE on at 2400 on ") + kWhen + "\r\n";
    log_logon(h, "ann", "lee");
    // The refusal ends the entry by itself: it writes its line, closes the session file and merges
    // it, with no log_logoff after it.
    log_logon_refused(h, LogonRefusal::NoSuchUser);
    EXPECT_FALSE(h.log.file.is_open());
    EXPECT_EQ(read("FERNGATE.LOG"), logon + "\tNo such user account!\r\n");
    std::filesystem::remove(host("FERNGATE.LOG"));
    log_logon(h, "ann", "lee");
    log_logon_refused(h, LogonRefusal::Password);
    EXPECT_EQ(read("FERNGATE.LOG"), logon + "\tPassword failure!\r\n");
}

// The names are cut at their account fields' widths (15 and 30).
TEST_F(LogTest, LogonNamesAtTheirAccountWidths) {
    const std::string first(20, 'f'), last(40, 'l');
    log_logon(h, first, last);
    // The entry is still open, so its line is read from the session file and not from the log.
    EXPECT_EQ(read("FERNGATE.TMP"), "\r\n" + std::string(15, 'F') + " " + std::string(30, 'L') +
                                        " on at 2400 on " + kWhen + "\r\n");
}

TEST_F(LogTest, ClosingLineOfEachReason) {
    struct Case {
        int reason;
        const char* line;  // "" for no closing line
    };
    // The bare numbers 5 and -3 are reasons without a text of their own. They still get a closing
    // line with the time, so an unexpected value, even a negative one, leaves a complete entry.
    const Case cases[] = {
        {kOffNormal, "\tOff normally on "},
        {kOffAbnormal, "\tOff abnormally on "},
        {kOffAsleep, "\tFell asleep on "},
        {kOffEvent, "\tEvent concluded on "},
        {kOffNoLine, ""},
        {5, "\tUnknown logoff on "},
        {kOffWarmBoot, "\tWarm Boot executed on "},
        {-3, "\tUnknown logoff on "},
    };
    for (const Case& c : cases) {
        // A merge puts the new entry in front of what is there, so the previous case's log has to
        // go for the comparison of the whole file. On the first pass there is nothing to remove,
        // which is no error.
        std::filesystem::remove(host("FERNGATE.LOG"));
        char first[16] = "A", last[31] = "B";
        log_logon(h, first, last);
        log_logoff(h, c.reason);
        std::string expected = std::string("\r\nA B on at 2400 on ") + kWhen + "\r\n";
        if (*c.line) expected += std::string(c.line) + kWhen + "\r\n";
        EXPECT_EQ(read("FERNGATE.LOG"), expected) << "reason " << c.reason;
    }
}

TEST_F(LogTest, NewestEntryFirstAndALargeLogPassesUnchanged) {
    // 45 lines, some longer than a copy round's line, CR LF and a stray LF.
    std::string old;
    // The padding is (i % 7) * 30 characters, so it runs from 0 to 180 and starts again every
    // seven lines.
    for (int i = 0; i < 45; ++i)
        old += "\tline " + std::to_string(i) + std::string(i % 7 * 30, 'x') + "\r\n";
    // The end of the old log has a bare LF, a 0x1A byte, which DOS text files use as an end mark,
    // and no final line end. A copy that worked in text mode or stopped at the mark would change
    // or lose this part.
    old += "no line end\n\x1a tail";
    write("FERNGATE.LOG", old);
    call("first", "caller", kOffNormal);
    clock.advance(3600 * 1000);
    call("second", "caller", kOffAsleep);
    std::string log = read("FERNGATE.LOG");
    size_t second = log.find("SECOND CALLER on at 2400 on Mon Jan 07 15:05:09 1991");
    size_t first = log.find("FIRST CALLER on at 2400 on Mon Jan 07 14:05:09 1991");
    ASSERT_NE(second, std::string::npos);
    ASSERT_NE(first, std::string::npos);
    EXPECT_LT(second, first);
    // The old log must be the tail of the new one, byte for byte.
    EXPECT_EQ(log.substr(log.size() - old.size()), old);
    // The second entry's closing line must run straight into the first entry. From its tab to the
    // name FIRST there are 16 characters of "\tFell asleep on ", 24 of time, and two CR LF pairs,
    // which makes 44.
    EXPECT_EQ(log.find("\tFell asleep on Mon Jan 07 15:05:09 1991\r\n\r\nFIRST"), first - 44);
}

TEST_F(LogTest, InterruptedRunIsMergedAtStartUpEvenWhenDisabled) {
    // The start-up merge must depend neither on the log being enabled nor on the start-up
    // directory being known, because it handles what an earlier run left behind.
    h.cfg.log_enabled = false;
    h.cfg.start_dir.clear();  // start-up before the configuration was read
    write("FERNGATE.LOG", "\r\nOLD ENTRY\r\n");
    // The entry has no closing line, as after a crash during a call. The merge takes it over as it
    // is and adds none.
    write("FERNGATE.TMP", "\r\nCUT OFF on at 2400 on Sun Jan 06 10:00:00 1991\r\n");
    log_startup_merge(h);
    EXPECT_EQ(read("FERNGATE.LOG"),
              "\r\nCUT OFF on at 2400 on Sun Jan 06 10:00:00 1991\r\n\r\nOLD ENTRY\r\n");
    EXPECT_FALSE(exists("FERNGATE.TMP"));
    EXPECT_EQ(fs.getcwd(), "C:\\HOST");
}

TEST_F(LogTest, DisabledLogWritesNothing) {
    h.cfg.log_enabled = false;
    call("john", "smith", kOffNormal);
    EXPECT_FALSE(exists("FERNGATE.TMP"));
    EXPECT_FALSE(exists("FERNGATE.LOG"));
}

// The count includes the entries "." and ".." and the descriptor opendir itself uses. They are the
// same in two calls, so only the difference between two counts means anything.
int open_fds() {
    int n = 0;
    DIR* d = opendir("/proc/self/fd");
    while (d && readdir(d)) ++n;
    if (d) closedir(d);
    return n;
}

TEST_F(LogTest, AbandonedEntryIsClosedAndMergedByTheNextOpen) {
    int before = open_fds();
    for (int i = 0; i < 50; ++i) {
        char first[16] = "gone", last[31] = "away";
        log_logon(h, first, last);  // a logon abandoned at the password prompt
    }
    // Fifty logons without a logoff may leave one descriptor more than before, that of the last
    // entry. A higher count would mean that a logon opened a new file without closing the one
    // before.
    EXPECT_LE(open_fds(), before + 1);
    char first[16] = "john", last[31] = "smith";
    log_logon(h, first, last);
    log_logoff(h, kOffNormal);
    std::string log = read("FERNGATE.LOG");
    // An entry starts with an empty line, CR LF, so a name at offset 2 belongs to the first entry
    // in the log.
    EXPECT_EQ(log.find("JOHN SMITH"), 2u);
    size_t entries = 0;
    // Counts the abandoned entries. The last of them is still open when JOHN SMITH logs on, so
    // that logon has to take care of it too for the count to reach 50.
    for (size_t at = log.find("GONE AWAY"); at != std::string::npos;
         at = log.find("GONE AWAY", at + 1))
        ++entries;
    EXPECT_EQ(entries, 50u);
}

TEST_F(LogTest, FailedMergeKeepsBothFilesAndTheNextMergeLosesNothing) {
    write("FERNGATE.LOG", "\r\nOLD ENTRY\r\n");
    // The merged copy cannot be created: a directory stands in its place.
    std::filesystem::create_directory(host("FERNGATE.NEW"));
    call("john", "smith", kOffNormal);
    EXPECT_EQ(read("FERNGATE.LOG"), "\r\nOLD ENTRY\r\n");
    // The entry is complete in the session file, closing line included: only the merge failed, and
    // the log was left untouched.
    EXPECT_NE(read("FERNGATE.TMP").find("\tOff normally on"), std::string::npos);
    EXPECT_EQ(fs.getcwd(), "C:\\HOST");

    std::filesystem::remove(host("FERNGATE.NEW"));
    clock.advance(1000);
    call("ann", "lee", kOffNormal);
    std::string log = read("FERNGATE.LOG");
    size_t john = log.find("JOHN SMITH"), ann = log.find("ANN LEE"), old = log.find("OLD ENTRY");
    ASSERT_NE(john, std::string::npos);
    ASSERT_NE(ann, std::string::npos);
    EXPECT_LT(john, old);
    EXPECT_LT(ann, old);
    // Searching again from one past the first hit shows that the entry kept back by the failed
    // merge, and the old text, each went into the log once and not twice.
    EXPECT_EQ(log.find("JOHN SMITH", john + 1), std::string::npos);
    EXPECT_EQ(log.find("OLD ENTRY", old + 1), std::string::npos);
    EXPECT_FALSE(exists("FERNGATE.TMP"));
    EXPECT_FALSE(exists("FERNGATE.NEW"));
}

TEST_F(LogTest, EntriesLeftByFailedMergesReachTheLogNewestFirst) {
    // Three merges fail; each entry stays in the session file behind the one
    // before it, and the merge that works puts them all in front, newest first.
    write("FERNGATE.LOG", "\r\nOLD ENTRY\r\n");
    std::filesystem::create_directory(host("FERNGATE.NEW"));
    const char* names[] = {"ann", "bob", "cid"};
    for (const char* n : names) {
        // The clock moves on after each call, so the entries are dated 14:05:09, :10 and :11, and
        // the later one for DEE LEE :12. The session file collects them oldest first, and the
        // merge has to turn that order round.
        call(n, "lee", kOffNormal);
        clock.advance(1000);
    }
    EXPECT_EQ(read("FERNGATE.LOG"), "\r\nOLD ENTRY\r\n");
    std::filesystem::remove(host("FERNGATE.NEW"));
    call("dee", "lee", kOffNormal);
    EXPECT_EQ(read("FERNGATE.LOG"), entry("DEE LEE", "Mon Jan 07 14:05:12 1991") +
                                        entry("CID LEE", "Mon Jan 07 14:05:11 1991") +
                                        entry("BOB LEE", "Mon Jan 07 14:05:10 1991") +
                                        entry("ANN LEE", kWhen) + "\r\nOLD ENTRY\r\n");
    EXPECT_FALSE(exists("FERNGATE.TMP"));
    EXPECT_FALSE(exists("FERNGATE.NEW"));
}

TEST_F(LogTest, SessionFileOfSeveralEntriesWithoutALogIsPutNewestFirst) {
    struct Case {
        const char* name;
        std::string session;
        std::string log;
    };
    // An entry begins at an empty line. In the last case the session text splits into "stray", the
    // entry of A and the unfinished entry of B. Reversed, B comes first and gets the line end it
    // lacked, so that A's empty line stays a line of its own, and the stray text goes last.
    const Case cases[] = {
        {"two entries", "\r\nA on\r\n\tA text\r\n\r\nB on\r\n\tB off\r\n",
         "\r\nB on\r\n\tB off\r\n\r\nA on\r\n\tA text\r\n"},
        {"one entry stays as it is", "\r\nA on\r\n\tA off\r\n", "\r\nA on\r\n\tA off\r\n"},
        {"text before the first entry, an entry cut short", "stray\r\n\r\nA on\r\n\r\nB cut sh",
         "\r\nB cut sh\r\n\r\nA on\r\nstray\r\n"},
    };
    for (const Case& c : cases) {
        // With the previous case's log gone the session file has no log to go in front of, yet its
        // entries must still be put in order and not just renamed into place.
        std::filesystem::remove(host("FERNGATE.LOG"));
        write("FERNGATE.TMP", c.session);
        log_startup_merge(h);
        EXPECT_EQ(read("FERNGATE.LOG"), c.log) << c.name;
        EXPECT_FALSE(exists("FERNGATE.TMP")) << c.name;
        EXPECT_FALSE(exists("FERNGATE.NEW")) << c.name;
    }
}

TEST_F(LogTest, FullDiskKeepsEveryEntryUntilThereIsRoomThenNewestFirst) {
    SmallDisk disk(root + "/HOST");
    // Notes in the test report which of the two ways of limiting the space this run used.
    RecordProperty("small_disk", disk.mounted() ? "tmpfs" : "file size limit");
    std::string old;
    while (old.size() < 64 * 1024) old += "\tan older line of the log, long enough to fill it\r\n";
    write("FERNGATE.LOG", old);
    // Room for the session file's lines, none for a merged copy of the log.
    disk.leave_room(16 * 1024);
    call("ann", "lee", kOffNormal);
    clock.advance(1000);
    call("bob", "lee", kOffNormal);
    EXPECT_EQ(read("FERNGATE.LOG"), old);
    // The unfinished copy must be removed after the failure, or it would go on taking up the room
    // that the next entry needs.
    EXPECT_FALSE(exists("FERNGATE.NEW"));
    // The session file is still in the order of writing, oldest first; the order is turned round
    // only when a merge succeeds.
    EXPECT_EQ(read("FERNGATE.TMP"),
              entry("ANN LEE", kWhen) + entry("BOB LEE", "Mon Jan 07 14:05:10 1991"));
    EXPECT_EQ(fs.getcwd(), "C:\\HOST");
    disk.free_room();
    clock.advance(1000);
    call("cid", "lee", kOffNormal);
    EXPECT_EQ(read("FERNGATE.LOG"), entry("CID LEE", "Mon Jan 07 14:05:11 1991") +
                                        entry("BOB LEE", "Mon Jan 07 14:05:10 1991") +
                                        entry("ANN LEE", kWhen) + old);
    EXPECT_FALSE(exists("FERNGATE.TMP"));
}

TEST_F(LogTest, LineCutShortByAFullDiskIsTakenBack) {
    // Room for the logon line and half of the next: the half line goes.
    char first[16] = "john", last[31] = "smith";
    log_logon(h, first, last);
    const std::string logon = read("FERNGATE.TMP");
    struct rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    struct rlimit small = saved;
    // Five bytes of the next line, "\tDown", still fit before the limit stops the write. Only the
    // soft limit is lowered, so the process may raise it again afterwards.
    small.rlim_cur = logon.size() + 5;
    // Writing past the limit raises SIGXFSZ, which ends the process by default. Ignored, it lets
    // the write report an error that the log can handle.
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    log_download(h, "A-LONG-FILE-NAME.ZIP", true);
    // An EXPECT and not an ASSERT, so that the signal handler is put back even if this fails.
    EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
    std::signal(SIGXFSZ, old_handler);
    EXPECT_EQ(read("FERNGATE.TMP"), logon);
    // The next line must follow the logon line directly, which shows that the writing position
    // went back along with the file's length.
    log_download(h, "B.ZIP", true);
    EXPECT_EQ(read("FERNGATE.TMP"), logon + "\tDownload of B.ZIP successful\r\n");
}

TEST_F(LogTest, MergeCutShortAfterRemovingTheOldLogIsFinished) {
    // The merged copy was committed and the old log removed; then the power went.
    write("FERNGATE.TMP", "\r\nNEW ENTRY\r\n");
    write("FERNGATE.NEW", "\r\nNEW ENTRY\r\n\r\nOLD ENTRY\r\n");
    // The copy already holds the session file's entry, so it only has to take the log's name and
    // the session file has to go. Merging that file again would log NEW ENTRY twice.
    log_startup_merge(h);
    EXPECT_EQ(read("FERNGATE.LOG"), "\r\nNEW ENTRY\r\n\r\nOLD ENTRY\r\n");
    EXPECT_FALSE(exists("FERNGATE.TMP"));
    EXPECT_FALSE(exists("FERNGATE.NEW"));
}

TEST_F(LogTest, MergeCutShortBeforeRemovingTheOldLogStartsOver) {
    write("FERNGATE.LOG", "\r\nOLD ENTRY\r\n");
    write("FERNGATE.TMP", "\r\nNEW ENTRY\r\n");
    write("FERNGATE.NEW", "\r\nNEW ENTRY\r\n\r\nOL");  // partial copy
    // The old log is removed only after the copy is complete, so a log that is still there means
    // the copy may be cut short. It is dropped and made anew from the log and the session file.
    log_startup_merge(h);
    EXPECT_EQ(read("FERNGATE.LOG"), "\r\nNEW ENTRY\r\n\r\nOLD ENTRY\r\n");
    EXPECT_FALSE(exists("FERNGATE.TMP"));
    EXPECT_FALSE(exists("FERNGATE.NEW"));
}

TEST_F(LogTest, MergeCutShortAtAnyLaterStepLosesNothing) {
    // The old log is gone, so the merged copy is complete; a session file
    // beside it is either the one it holds or one written after it.
    const std::string merged = "\r\nFIRST\r\n\r\nOLD ENTRY\r\n";
    struct Case {
        const char* name;
        const char* session;  // null: none left
        std::string log;
        std::string copy = "";  // the merged copy, when not the one above
    };
    // The session file is dropped only when the copy already holds it. In the fourth case it holds
    // FIRST and a later entry, so it is merged as a whole and FIRST appears twice: a repeated
    // entry is accepted, a lost one is not. In the last case the copy has the two entries in
    // reverse order, so a plain comparison of the bytes would not recognise them.
    const Case cases[] = {
        {"session file already removed", nullptr, merged},
        {"the session file it holds", "\r\nFIRST\r\n", merged},
        {"a newer, shorter session file", "\r\nSECOND\r\n", "\r\nSECOND\r\n" + merged},
        {"the session file grew after the copy",
         "\r\nFIRST\r\n\r\nSECOND ENTRY WITH A LONGER LINE\r\n",
         "\r\nSECOND ENTRY WITH A LONGER LINE\r\n\r\nFIRST\r\n" + merged},
        {"the session file of two entries it holds newest first", "\r\nOLDER\r\n\r\nFIRST\r\n",
         "\r\nFIRST\r\n\r\nOLDER\r\n\r\nOLD ENTRY\r\n",
         "\r\nFIRST\r\n\r\nOLDER\r\n\r\nOLD ENTRY\r\n"},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(host("FERNGATE.LOG"));
        // An empty copy field stands for the common merged text, so a case names its own copy only
        // where it differs.
        write("FERNGATE.NEW", c.copy.empty() ? merged : c.copy);
        if (c.session) write("FERNGATE.TMP", c.session);
        log_startup_merge(h);
        EXPECT_EQ(read("FERNGATE.LOG"), c.log) << c.name;
        EXPECT_FALSE(exists("FERNGATE.TMP")) << c.name;
        EXPECT_FALSE(exists("FERNGATE.NEW")) << c.name;
    }
}

TEST_F(LogTest, UnwritableBootDirectoryIsSilent) {
    h.cfg.boot_dir = "C:\\MISSING";
    log_path_init(h);
    call("john", "smith", kOffNormal);
    // The logon could not open a session file, so these calls find no entry open and have to
    // return without doing anything.
    log_logon_refused(h, LogonRefusal::NoSuchUser);
    log_logoff(h, kOffNormal);
    EXPECT_FALSE(h.log.file.is_open());
    EXPECT_FALSE(std::filesystem::exists(root + "/MISSING"));
}

}  // namespace
}  // namespace fg

// Command U: the OVERWRITE: level, the overwrite and backup
// questions, the backup name, a received file replacing an existing one only
// when complete (the old file kept whole otherwise), a failed upload under a
// new name leaving what was received under that name, the files
// nobody below the SysOp level may replace or create (by name, link or
// dangling link), a file that cannot be created, and the log lines.
#include "files/upload.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "files/xfer_dialog.h"
#include "tests/files/xfer_fixture.h"

namespace fg {
namespace {

namespace fs = std::filesystem;

const std::string kData = "new contents\r\n";
const std::string kLanded = [] {
    std::string d = kData;
    d.resize(128, static_cast<char>(kXferPad));
    return d;
}();

class UploadTest : public XferTest {
protected:
    // The caller's sender: one CRC block and the end, or a cancel.
    void caller_sends(bool cancel = false) {
        s.caller->add(kMenuPrompt, "1\r");
        if (cancel) {
            s.caller->add_later(kBeginUpload + std::string("C"), std::string(8, kXferCan),
                                kProgramStartMs);
            return;
        }
        s.caller->add(kBeginUpload + std::string("C"), xfer_frame(1, kData, 128, true));
        s.caller->add(one_byte(kXferAck), one_byte(kXferEot));
        s.caller->add(one_byte(kXferNak), one_byte(kXferEot));
    }
    // The names in the directory (hidden ones too), sorted.
    std::string names() {
        std::vector<std::string> v;
        for (const auto& e : fs::directory_iterator(s.dir)) v.push_back(e.path().filename());
        std::sort(v.begin(), v.end());
        std::string out;
        for (const std::string& n : v) out += n + " ";
        return out;
    }
};

TEST(UploadBackupName, UpToTheFirstDotThenBak) {
    EXPECT_EQ(upload_backup_name("REPORT.DOC"), "REPORT.BAK");
    EXPECT_EQ(upload_backup_name("README"), "READMEBAK");
    EXPECT_EQ(upload_backup_name("A.B.C"), "A.BAK");
    EXPECT_EQ(upload_backup_name("NOTES."), "NOTES.BAK");
}

// The UPLOAD: level is the command table's (tests/session/command_table_test).
TEST_F(UploadTest, NewFileLandsUnderItsUpperCasedNameAndIsLogged) {
    h.session.expert = false;
    s.caller->add("Enter Filename to Upload : ", "notes.txt\r");
    caller_sends();
    s.caller->add(kPressEnter, "\r");
    upload_file(h, "");
    EXPECT_TRUE(s.caller->script_done());
    const std::string got = caller_saw();
    EXPECT_EQ(got.find("exists"), std::string::npos);
    EXPECT_NE(got.find("\r\n\r\n\n\n\tReady to receive NOTES.TXT using XModem/Xmodem CRC\n\r\n" +
                       std::string(kBeginUpload)),
              std::string::npos)
        << got;
    EXPECT_NE(got.find("\r\n\a\tUpload Complete\r\n" + std::string(kPressEnter)),
              std::string::npos);
    EXPECT_EQ(s.read_file("NOTES.TXT"), kLanded);
    EXPECT_EQ(names(), "FERNGATE.TMP NOTES.TXT ");
    EXPECT_EQ(log(), "\tUpload of NOTES.TXT successful\r\n");
}

TEST_F(UploadTest, OverwriteAndBackup) {
    struct Case {
        const char* name;
        int user;
        const char* file;
        std::string answers;  // to the overwrite and backup questions (E: Enter alone)
        bool transfer;        // the caller gets to send
        bool cancel;          // and cancels
        std::string file_after, bak_after, bak_name;
    };
    const std::string old_data = "old", older_bak = "older backup";
    h.cfg.upload_level = 0;
    const Case cases[] = {
        {"below the overwrite level", kBob, "REPORT.DOC", "", false, false, old_data, older_bak,
         "REPORT.BAK"},
        {"declined", kAlice, "REPORT.DOC", "N", false, false, old_data, older_bak, "REPORT.BAK"},
        {"Enter alone declines", kAlice, "REPORT.DOC", "E", false, false, old_data, older_bak,
         "REPORT.BAK"},
        {"replaced, no backup", kAlice, "REPORT.DOC", "YN", true, false, kLanded, older_bak,
         "REPORT.BAK"},
        {"replaced with a backup", kAlice, "REPORT.DOC", "yy", true, false, kLanded, old_data,
         "REPORT.BAK"},
        {"name without a dot", kAlice, "README", "YY", true, false, kLanded, old_data, "READMEBAK"},
        {"cancelled with a backup", kAlice, "REPORT.DOC", "YY", true, true, old_data, older_bak,
         "REPORT.BAK"},
        {"cancelled, no backup", kAlice, "REPORT.DOC", "YN", true, true, old_data, older_bak,
         "REPORT.BAK"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        h.session.user = c.user;
        s.write_file(c.file, old_data);
        s.write_file(c.bak_name, older_bak);
        const size_t from = caller_saw().size();
        if (!c.answers.empty()) {
            s.caller->add("Overwrite existing file? (Y/N) : ",
                          c.answers == "E" ? "\r" : c.answers.substr(0, 1) + "\r");
            if (c.answers.size() > 1)
                s.caller->add("Make a backup of the existing file? (Y/N) : ",
                              c.answers.substr(1) + "\r");
        }
        if (c.transfer) caller_sends(c.cancel);
        upload_file(h, c.file);
        const std::string got = caller_saw().substr(from);
        EXPECT_EQ(got.find("\r\n\t\tFile already exists!\r\n\r\n"), 0u) << got;
        EXPECT_EQ(got.find("Unable to overwrite") != std::string::npos, c.user == kBob);
        EXPECT_EQ(got.find(kMenuPrompt) != std::string::npos, c.transfer) << got;
        EXPECT_EQ(s.read_file(c.file), c.file_after);
        EXPECT_EQ(s.read_file(c.bak_name), c.bak_after);
        if (c.transfer) {
            EXPECT_NE(got.find(c.cancel ? "\tUpload -- FAILED!! --" : "\tUpload Complete"),
                      std::string::npos);
        }
        // No temporary file is left behind.
        const std::string file = c.file;
        EXPECT_EQ(names(), file < c.bak_name ? "FERNGATE.TMP " + file + " " + c.bak_name + " "
                                             : "FERNGATE.TMP " + c.bak_name + " " + file + " ");
        EXPECT_TRUE(s.caller->script_done());
        fs::remove(s.dir + "/" + c.file);
        fs::remove(s.dir + "/" + c.bak_name);
    }
    EXPECT_EQ(log(),
              "\tUpload of REPORT.DOC successful\r\n\tUpload of REPORT.DOC successful\r\n"
              "\tUpload of README successful\r\n\tUpload of REPORT.DOC failed\r\n"
              "\tUpload of REPORT.DOC failed\r\n");
}

// A failed or cancelled upload under a new name leaves the blocks that were
// written (and acknowledged) under the upper-cased name, and no temporary.
TEST_F(UploadTest, FailedUploadUnderANewNameLeavesWhatCame) {
    s.caller->add(kMenuPrompt, "1\r");
    s.caller->add(kBeginUpload + std::string("C"), xfer_frame(1, kData, 128, true));
    s.caller->add(one_byte(kXferAck), xfer_frame(2, kData, 128, true));
    s.caller->add(one_byte(kXferAck), std::string(8, kXferCan));
    upload_file(h, "new.bin");
    EXPECT_TRUE(s.caller->script_done());
    EXPECT_TRUE(saw("\r\n\a\tUpload -- FAILED!! --"));
    EXPECT_EQ(s.read_file("NEW.BIN"), kLanded + kLanded);
    EXPECT_EQ(names(), "FERNGATE.TMP NEW.BIN ");
    EXPECT_EQ(log(), "\tUpload of NEW.BIN failed\r\n");
}

// Nothing a caller below the SysOp level names or links replaces or creates a
// private file, and a dangling link is no file to replace; the receiver is never started for a
// file that cannot be written.
TEST_F(UploadTest, PrivateFilesAndFilesThatCannotBeCreated) {
    ASSERT_EQ(::mkdir((s.dir + "/FILES").c_str(), 0755), 0);
    s.write_file("FERNGATE.CFG", "USER:SYSOP,OPERATOR,FERN,10\n");
    s.write_file("BOB.FG", "mail");
    s.write_file("FILES/REPORT.DOC", "old");
    ASSERT_EQ(::symlink("../FERNGATE.CFG", (s.dir + "/FILES/CFG.TXT").c_str()), 0);
    ASSERT_EQ(::symlink("../ALICE.FG", (s.dir + "/FILES/NEW.TXT").c_str()), 0);  // dangling
    ASSERT_EQ(::symlink("../FERNGATE.CFG", (s.dir + "/FILES/REPORT.BAK").c_str()), 0);
    struct Case {
        const char* name;
        const char* dir;
        int user;
        const char* file;
        const char* answers;
        bool refused;  // "Unable to overwrite", else the menu and a failed upload
    };
    const Case cases[] = {
        {"configuration", "C:\\", kAlice, "ferngate.cfg", "", true},
        {"mail file", "C:\\", kAlice, "BOB.FG", "", true},
        {"link to the configuration", "C:\\FILES", kAlice, "CFG.TXT", "", true},
        {"new mail file", "C:\\", kAlice, "ALICE.FG", "", false},
        {"dangling link to a new mail file", "C:\\FILES", kAlice, "NEW.TXT", "", true},
        {"backup name links to the configuration", "C:\\FILES", kAlice, "REPORT.DOC", "YY", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(s.fs.chdir(c.dir));
        h.session.user = c.user;
        const size_t from = caller_saw().size();
        if (c.answers[0] != '\0') {
            s.caller->add("Overwrite existing file? (Y/N) : ", "Y\r");
            s.caller->add("Make a backup of the existing file? (Y/N) : ", "Y\r");
        }
        // The backup name is found out after the transfer, the rest before it.
        if (c.answers[0] != '\0')
            caller_sends();
        else if (!c.refused)
            s.caller->add(kMenuPrompt, "1\r");
        upload_file(h, c.file);
        EXPECT_TRUE(s.caller->script_done());
        const std::string got = caller_saw().substr(from);
        EXPECT_EQ(got.find("\tUnable to overwrite existing file.") != std::string::npos, c.refused);
        if (!c.refused) {
            EXPECT_NE(got.find("\r\n\a\tUpload -- FAILED!! --"), std::string::npos) << got;
        }
        // The backup case has received the file before it is found out.
        EXPECT_EQ(got.find(kBeginUpload) != std::string::npos, c.answers[0] != '\0') << got;
    }
    EXPECT_EQ(s.read_file("FERNGATE.CFG"), "USER:SYSOP,OPERATOR,FERN,10\n");
    EXPECT_EQ(s.read_file("BOB.FG"), "mail");
    EXPECT_EQ(s.read_file("FILES/REPORT.DOC"), "old");
    EXPECT_FALSE(s.file_exists("ALICE.FG"));
    EXPECT_EQ(log(), "\tUpload of ALICE.FG failed\r\n\tUpload of REPORT.DOC failed\r\n");
    // The SysOp may replace the configuration.
    ASSERT_TRUE(s.fs.chdir("C:\\"));
    h.session.user = kSysop;
    s.caller->add("Overwrite existing file? (Y/N) : ", "Y\r");
    s.caller->add("Make a backup of the existing file? (Y/N) : ", "N\r");
    caller_sends();
    upload_file(h, "FERNGATE.CFG");
    EXPECT_EQ(s.read_file("FERNGATE.CFG"), kLanded);
}

// The files the host runs (FGREMOTE.BAT anywhere, the protocols' batch files
// of the boot directory) are written by no upload below the SysOp level, by
// name or link, built-in or external; the host key by no upload at all.
TEST_F(UploadTest, FilesTheHostRunsAndTheHostKey) {
    add_protocol("Zmodem", "ZMSEND", "ZMRECV");
    ASSERT_EQ(::mkdir((s.dir + "/FILES").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((s.dir + "/FILES/SUB").c_str(), 0755), 0);
    s.write_file("FILES/SUB/FGREMOTE.BAT", "shell");
    s.write_file("ZMSEND.BAT", "send");
    s.write_file("FERNGATE.KEY", "key");
    ASSERT_EQ(::symlink("../ZMSEND.BAT", (s.dir + "/FILES/SEND.TXT").c_str()), 0);
    ASSERT_EQ(::symlink("SUB/FGREMOTE.BAT", (s.dir + "/FILES/SHELL.TXT").c_str()), 0);
    struct Case {
        const char* name;
        const char* dir;
        int user;
        const char* file;
        const char* choice;  // at the menu, or null: refused before it
    };
    const Case cases[] = {
        {"new remote shell script", "C:\\FILES", kAlice, "fgremote.bat", "1\r"},
        {"new remote shell script, external", "C:\\FILES", kAlice, "FGREMOTE.BAT", "3\r"},
        {"existing remote shell script", "C:\\FILES\\SUB", kAlice, "FGREMOTE.BAT", nullptr},
        {"link to a remote shell script", "C:\\FILES", kAlice, "SHELL.TXT", nullptr},
        {"new protocol batch file", "C:\\", kAlice, "ZMRECV.BAT", "2\r"},
        {"link to a protocol batch file", "C:\\FILES", kAlice, "SEND.TXT", nullptr},
        {"host key, SysOp", "C:\\", kSysop, "ferngate.key", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(s.fs.chdir(c.dir));
        h.session.user = c.user;
        const size_t from = caller_saw().size();
        if (c.choice) s.caller->add(kMenuPrompt, c.choice);
        upload_file(h, c.file);
        EXPECT_TRUE(s.caller->script_done());
        const std::string got = caller_saw().substr(from);
        if (c.choice) {
            EXPECT_NE(got.find("\r\n\a\tUpload -- FAILED!! --"), std::string::npos) << got;
        } else {
            EXPECT_NE(
                got.find("\t\tFile already exists!\r\n\r\n\tUnable to overwrite existing file."),
                std::string::npos)
                << got;
        }
        EXPECT_EQ(got.find("Begin your Upload"), std::string::npos) << got;
        EXPECT_EQ(got.find("Start your Upload"), std::string::npos) << got;
    }
    EXPECT_FALSE(s.file_exists("FILES/FGREMOTE.BAT"));
    EXPECT_FALSE(s.file_exists("ZMRECV.BAT"));
    EXPECT_EQ(s.read_file("FILES/SUB/FGREMOTE.BAT"), "shell");
    EXPECT_EQ(s.read_file("ZMSEND.BAT"), "send");
    EXPECT_EQ(s.read_file("FERNGATE.KEY"), "key");
    EXPECT_EQ(log(),
              "\tUpload of FGREMOTE.BAT failed\r\n\tUpload of FGREMOTE.BAT failed\r\n"
              "\tUpload of ZMRECV.BAT failed\r\n");
    // The SysOp may place a remote shell script.
    ASSERT_TRUE(s.fs.chdir("C:\\FILES"));
    h.session.user = kSysop;
    caller_sends();
    upload_file(h, "FGREMOTE.BAT");
    EXPECT_EQ(s.read_file("FILES/FGREMOTE.BAT"), kLanded);
}

// An upload acts on the directory entry it names: a link there (to a file
// of the caller's directory or of the boot directory) is replaced as a link
// and what it points at stays as it was; so is a backup name that is a link.
// A link to a directory, to a place off the drive or to nothing is no file to
// replace, and the boot directory's lock is refused to every caller, by name
// or through a link, as the file replaced or as the backup name.
TEST_F(UploadTest, LinksAreReplacedAsEntriesNeverFollowed) {
    add_protocol("Zmodem", "ZMSEND", "ZMRECV");
    ASSERT_EQ(::mkdir((s.dir + "/FILES").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((s.dir + "/FILES/SUB").c_str(), 0755), 0);
    const std::string outside = s.dir + "-outside";
    std::ofstream(outside) << "outside";
    s.write_file("ZMRECV.BAT", "recv");
    s.write_file("ZMSEND.BAT", "send");
    s.write_file("FERNGATE.LCK", "1234");
    s.write_file("FILES/NEWS.TXT", "news");
    s.write_file("FILES/DATA.TXT", "data");
    s.write_file("FILES/MINE.TXT", "mine");
    const std::pair<const char*, std::string> links[] = {
        {"LATEST.TXT", "NEWS.TXT"},     {"RUN.TXT", "../ZMRECV.BAT"},
        {"NEWS.BAK", "../ZMSEND.BAT"},  {"DATA.BAK", "../FERNGATE.LCK"},
        {"LCK.TXT", "../FERNGATE.LCK"}, {"DIR.TXT", "SUB"},
        {"OUT.TXT", outside},           {"GONE.TXT", "NOWHERE.TXT"},
        {"MINE.BAK", "../ZMSEND.BAT"},
    };
    for (const auto& [name, target] : links)
        ASSERT_EQ(::symlink(target.c_str(), (s.dir + "/FILES/" + name).c_str()), 0);
    enum Outcome { kRefused, kReplaced, kFailed };
    struct Case {
        const char* name;
        const char* dir;
        int user;
        const char* file;
        const char* answers;  // to the overwrite and backup questions
        Outcome outcome;
    };
    const Case cases[] = {
        {"link in the caller's directory", "C:\\FILES", kAlice, "LATEST.TXT", "YN", kReplaced},
        {"link to a batch file, below the SysOp", "C:\\FILES", kAlice, "RUN.TXT", "", kRefused},
        {"link to a batch file, SysOp", "C:\\FILES", kSysop, "RUN.TXT", "YN", kReplaced},
        {"backup name links to a batch file", "C:\\FILES", kAlice, "MINE.TXT", "YY", kFailed},
        {"backup name links to a batch file, SysOp", "C:\\FILES", kSysop, "NEWS.TXT", "YY",
         kReplaced},
        {"backup name links to the lock, SysOp", "C:\\FILES", kSysop, "DATA.TXT", "YY", kFailed},
        {"link to the lock, SysOp", "C:\\FILES", kSysop, "LCK.TXT", "", kRefused},
        {"the lock by name, SysOp", "C:\\", kSysop, "ferngate.lck", "", kRefused},
        {"link to a directory", "C:\\FILES", kSysop, "DIR.TXT", "", kRefused},
        {"link off the drive", "C:\\FILES", kSysop, "OUT.TXT", "", kRefused},
        {"dangling link", "C:\\FILES", kSysop, "GONE.TXT", "", kRefused},
        {"the parent directory", "C:\\FILES", kSysop, "..", "", kRefused},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(s.fs.chdir(c.dir));
        h.session.user = c.user;
        const size_t from = caller_saw().size();
        if (c.outcome != kRefused) {
            s.caller->add("Overwrite existing file? (Y/N) : ", std::string(c.answers, 1) + "\r");
            s.caller->add("Make a backup of the existing file? (Y/N) : ",
                          std::string(c.answers + 1) + "\r");
            caller_sends();
        }
        upload_file(h, c.file);
        EXPECT_TRUE(s.caller->script_done());
        const std::string got = caller_saw().substr(from);
        EXPECT_EQ(
            got.find("\t\tFile already exists!\r\n\r\n\tUnable to overwrite existing file.") !=
                std::string::npos,
            c.outcome == kRefused)
            << got;
        EXPECT_EQ(got.find("\tUpload Complete") != std::string::npos, c.outcome == kReplaced)
            << got;
        EXPECT_EQ(got.find("\tUpload -- FAILED!! --") != std::string::npos, c.outcome == kFailed)
            << got;
    }
    // What the links pointed at is as it was.
    EXPECT_EQ(s.read_file("ZMRECV.BAT"), "recv");
    EXPECT_EQ(s.read_file("ZMSEND.BAT"), "send");
    EXPECT_EQ(s.read_file("FERNGATE.LCK"), "1234");
    EXPECT_EQ(s.read_file("FILES/OUT.TXT"), "outside");
    // The links replaced are files now; the backup link holds the old file.
    for (const char* name : {"LATEST.TXT", "RUN.TXT", "NEWS.TXT"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(fs::is_symlink(s.dir + "/FILES/" + name));
        EXPECT_EQ(s.read_file(std::string("FILES/") + name), kLanded);
    }
    EXPECT_FALSE(fs::is_symlink(s.dir + "/FILES/NEWS.BAK"));
    EXPECT_EQ(s.read_file("FILES/NEWS.BAK"), "news");
    // The uploads that failed left the file and the backup link alone.
    EXPECT_EQ(s.read_file("FILES/MINE.TXT"), "mine");
    EXPECT_EQ(s.read_file("FILES/DATA.TXT"), "data");
    for (const char* name : {"MINE.BAK", "DATA.BAK", "LCK.TXT", "DIR.TXT", "OUT.TXT", "GONE.TXT"})
        EXPECT_TRUE(fs::is_symlink(s.dir + "/FILES/" + name)) << name;
    fs::remove(outside);
}

TEST_F(UploadTest, NoTemporaryFileMeansNoReceiver) {
    // Every temporary name is taken (by directories), so nothing can be created.
    for (int i = 0; i < 10; ++i)
        ASSERT_EQ(::mkdir((s.dir + "/.FGUPLOAD-" + std::to_string(i) + ".TMP").c_str(), 0755), 0);
    s.caller->add(kMenuPrompt, "2\r");
    upload_file(h, "NEW.BIN");
    const std::string got = caller_saw();
    EXPECT_EQ(got.find("Ready to receive"), std::string::npos);
    EXPECT_EQ(got.find('C', got.find(kMenuPrompt)), std::string::npos) << "the receiver started";
    EXPECT_NE(got.find("2\r\n\r\n\a\tUpload -- FAILED!! --\r\n"), std::string::npos) << got;
    EXPECT_FALSE(s.file_exists("NEW.BIN"));
    EXPECT_EQ(log(), "\tUpload of NEW.BIN failed\r\n");
}

TEST_F(UploadTest, TemporariesLeftByAReceiverThatDiedAreTakenOver) {
    // Every temporary name is left over from uploads that never finished; the
    // first one is still held by a receiver at work (another host's).
    for (int i = 0; i < 10; ++i)
        s.write_file(".FGUPLOAD-" + std::to_string(i) + ".TMP", "half an upload");
    const int busy = ::open((s.dir + "/.FGUPLOAD-0.TMP").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(busy, 0);
    ASSERT_EQ(::flock(busy, LOCK_EX | LOCK_NB), 0);
    caller_sends();
    upload_file(h, "NEW.BIN");
    EXPECT_TRUE(s.caller->script_done());
    EXPECT_EQ(s.read_file("NEW.BIN"), kLanded);
    EXPECT_EQ(s.read_file(".FGUPLOAD-0.TMP"), "half an upload");
    std::string left;
    for (int i = 2; i < 10; ++i) left += ".FGUPLOAD-" + std::to_string(i) + ".TMP ";
    EXPECT_EQ(names(), ".FGUPLOAD-0.TMP " + left + "FERNGATE.TMP NEW.BIN ");
    EXPECT_EQ(log(), "\tUpload of NEW.BIN successful\r\n");
    ::close(busy);
    // Once nobody holds it, the next upload takes that one over too.
    caller_sends();
    upload_file(h, "NEXT.BIN");
    EXPECT_EQ(s.read_file("NEXT.BIN"), kLanded);
    EXPECT_FALSE(s.file_exists(".FGUPLOAD-0.TMP"));
}

TEST_F(UploadTest, ChoiceOfNoTransferWaitsASecondAndLogsNothing) {
    s.caller->add(kMenuPrompt, "9\r");
    const int64_t t0 = s.now();
    upload_file(h, "NEW.BIN");
    EXPECT_GE(s.now() - t0, kXferSettleMs);
    EXPECT_EQ(log(), "");
    EXPECT_FALSE(s.file_exists("NEW.BIN"));
}

}  // namespace
}  // namespace fg

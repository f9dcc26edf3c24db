// External protocols with real batch files on the lent line (real clock):
// the batch file of the boot directory gets the port, the speed and the
// file as it is on disk as three words, runs in the caller's directory with
// the old file set aside (put back when the run brings nothing), its exit
// status goes to the local screen and the journal only, and the log line
// names the protocol.
#include "files/external_protocol.h"

#include <gtest/gtest.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "comm/call.h"
#include "comm/uart.h"
#include "core/log.h"
#include "files/download.h"
#include "files/upload.h"
#include "platform/clock.h"
#include "tests/support/small_disk.h"
#include "tests/support/test_console.h"
#include "tests/support/test_line.h"

namespace fg {
namespace {

namespace fs = std::filesystem;

class ExternalRun : public ::testing::Test {
protected:
    ExternalRun() {
        char tmpl[] = "/tmp/fg-extern-XXXXXX";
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
        c.port = 2;
        c.boot_dir = "C:\\";
        c.log_enabled = true;
        c.upload_level = 0;
        c.overwrite_level = 0;
        c.sysop_level = 10;
        ExternalProtocol& p = c.protocols[static_cast<size_t>(c.protocol_count++)];
        p.label = " Zmodem ";
        p.download_batch = "DZ";
        p.upload_batch = "UZ";
        UserAccount& a = c.accounts[static_cast<size_t>(c.account_count++)];
        a.first_name = "ALICE";
        a.last_name = "JOHNSON";
        a.level = 5;
        h_.port = com_open(h_, 2);
        com_set_line(h_, *h_.port, 9600, 'N', 8, 1);
        h_.session.connect_speed = 9600;
        h_.session.user = 0;
        h_.session.expert = true;
        log_open(h_);
        call_begin(h_);
    }
    ~ExternalRun() override {
        call_finish(h_);
        h_.port.reset();
        (void)::chdir("/");
        fs::remove_all(dir_);
    }
    void write(const fs::path& p, const std::string& text) { std::ofstream(p) << text; }
    std::string read(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    fs::path dir_;
    RealClock clock_;
    TestConsole console_;
    DosFs dosfs_;
    Platform os_{clock_, console_, dosfs_, {}};
    Host h_{os_};
    TestLine* line_ = nullptr;
};

TEST_F(ExternalRun, DownloadBatchGetsItsWordsAndItsStatusIsShownLocally) {
    write(dir_ / "dz.bat", "echo \"words $# $1 $2 $3\"; pwd; exit 3\n");
    write(dir_ / "FILES" / "notes.txt", "abc");
    line_->feed("3\r");
    download_file(h_, "NOTES.TXT");
    const std::string out = line_->take_output();
    EXPECT_NE(out.find("\r\n\r\n\n\n\t\tReady to send NOTES.TXT (3 bytes)\r\n"
                       "\t\t out COM2 at 9600 baud via Zmodem \r\n\r\n\t\tStart your Download\r\n"),
              std::string::npos)
        << out;
    // The name as it is on disk: the batch file's program opens it.
    EXPECT_NE(out.find("words 3 2 9600 notes.txt\r\n"), std::string::npos) << out;
    EXPECT_NE(out.find((dir_ / "FILES").string() + "\r\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("status"), std::string::npos);
    const std::string local = console_.output();
    EXPECT_NE(local.find("\nC:\\DZ.BAT 2 9600 notes.txt\n"), std::string::npos) << local;
    const std::string status = "external download NOTES.TXT: DZ.BAT exited with status 3\n";
    EXPECT_NE(local.find(status), std::string::npos) << local;
    EXPECT_EQ(console_.journal_lines(), status);
    EXPECT_EQ(call_over(h_), CallOver::None);
    EXPECT_TRUE(h_.port->attached);
    EXPECT_EQ(read(dir_ / "FERNGATE.TMP"), "\tDownload of NOTES.TXT using Zmodem \r\n");
}

// Headless, standard output is the journal: the status line goes there once.
TEST_F(ExternalRun, HeadlessTheStatusLineIsAJournalLineOnly) {
    console_.headless_ = true;
    write(dir_ / "DZ.BAT", "exit 0\n");
    write(dir_ / "FILES" / "T10K.BIN", "t");
    line_->feed("3\r");
    download_file(h_, "t10k.bin");
    (void)line_->take_output();
    EXPECT_EQ(console_.journal_lines(),
              "external download T10K.BIN: DZ.BAT exited with status 0\n");
    EXPECT_EQ(console_.output().find("exited with"), std::string::npos);
}

// Each run gets the file where it is on disk, or where the built-in
// receiver would put it: a short name is no name the program can open, and
// a new file has the upper-cased name.
TEST_F(ExternalRun, BatchFilesGetTheFileAsItIsOnDisk) {
    write(dir_ / "DZ.BAT", "printf '[%s]\\n' \"$3\"\n");
    write(dir_ / "UZ.BAT", "echo new > \"$3\"; printf '[%s]\\n' \"$3\"\n");
    struct Case {
        const char* name;
        const char* on_disk;  // the file there before, or null
        const char* command;  // D or U, with the name the caller types
        const char* answers;
        const char* file;  // what the batch file gets
        const char* journal;
    };
    const Case cases[] = {
        {"download by short name", "My File.txt", "D MYFILE~1.TXT", "3\r", "My File.txt",
         "external download MYFILE~1.TXT: DZ.BAT exited with status 0"},
        {"download in another case", "t10k.bin", "D T10K.BIN", "3\r", "t10k.bin",
         "external download T10K.BIN: DZ.BAT exited with status 0"},
        {"upload to a new name", nullptr, "U t10k.bin", "3\r", "T10K.BIN",
         "external upload T10K.BIN: UZ.BAT exited with status 0"},
        {"upload in place of a file", "t10k.bin", "U T10K.BIN", "Y\rN\r3\r", "t10k.bin",
         "external upload T10K.BIN: UZ.BAT exited with status 0"},
        {"upload in place of a long name", "retro-games-collection.zip", "U retro-~1.zip",
         "Y\rN\r3\r", "retro-games-collection.zip",
         "external upload RETRO-~1.ZIP: UZ.BAT exited with status 0"},
        {"upload with a backup", "t10k.bin", "U T10K.BIN", "Y\rY\r3\r", "T10K.BIN",
         "external upload T10K.BIN: UZ.BAT exited with status 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& e : fs::directory_iterator(dir_ / "FILES")) fs::remove_all(e.path());
        if (c.on_disk) write(dir_ / "FILES" / c.on_disk, "old");
        const std::string typed = c.command + 2;
        const size_t journal_from = console_.journal_lines().size();
        line_->feed(c.answers);
        if (c.command[0] == 'D')
            download_file(h_, typed);
        else
            upload_file(h_, typed);
        const std::string out = line_->take_output();
        EXPECT_NE(out.find(std::string("[") + c.file + "]\r\n"), std::string::npos) << out;
        EXPECT_EQ(console_.journal_lines().substr(journal_from), std::string(c.journal) + "\n");
        if (c.command[0] == 'U') {
            EXPECT_EQ(read(dir_ / "FILES" / c.file), "new\n");
        }
    }
}

// The batch file finds the name free and no backup yet: the old file waits
// under a hidden name and becomes the backup once the run has succeeded.
TEST_F(ExternalRun, UploadBatchFindsTheNameFreeAndTheBackupComesAfterIt) {
    write(dir_ / "UZ.BAT",
          "[ -e REPORT.DOC ] || echo free; [ -e REPORT.BAK ] || echo nobak; echo new > \"$3\"\n");
    write(dir_ / "FILES" / "REPORT.DOC", "old");
    line_->feed("Y\rY\r3\r");
    upload_file(h_, "report.doc");
    const std::string out = line_->take_output();
    EXPECT_NE(out.find("\t\tStart your Upload\r\nfree\r\nnobak\r\n"), std::string::npos) << out;
    EXPECT_EQ(read(dir_ / "FILES" / "REPORT.BAK"), "old");
    EXPECT_EQ(read(dir_ / "FILES" / "REPORT.DOC"), "new\n");
    EXPECT_EQ(console_.journal_lines(),
              "external upload REPORT.DOC: UZ.BAT exited with status 0\n");
    EXPECT_EQ(read(dir_ / "FERNGATE.TMP"), "\tUpload of REPORT.DOC using Zmodem \r\n");
}

// A run that fails or brings no file puts the old file back (what the
// program left under the name is dropped) and makes no backup; a good run
// without a backup drops the old file. A link replaced is replaced as a link.
TEST_F(ExternalRun, UploadThatBringsNothingPutsTheOldFileBack) {
    struct Case {
        const char* name;
        const char* batch;
        const char* answers;
        const char* file_after;  // the contents under the name afterwards
        const char* bak_after;   // of REPORT.BAK, or null: none
    };
    const Case cases[] = {
        {"non-zero status, no backup", "echo half > \"$3\"; exit 1\n", "Y\rN\r3\r", "old", nullptr},
        {"non-zero status, backup", "echo half > \"$3\"; exit 2\n", "Y\rY\r3\r", "old", nullptr},
        {"no file left", "exit 0\n", "Y\rY\r3\r", "old", nullptr},
        {"a directory left", "mkdir \"$3\"\n", "Y\rN\r3\r", nullptr, nullptr},
        {"good run, no backup", "echo new > \"$3\"\n", "Y\rN\r3\r", "new\n", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write(dir_ / "UZ.BAT", c.batch);
        write(dir_ / "FILES" / "REPORT.DOC", "old");
        const size_t from = console_.output().size();
        line_->feed(c.answers);
        upload_file(h_, "report.doc");
        (void)line_->take_output();
        if (c.file_after) {
            EXPECT_EQ(read(dir_ / "FILES" / "REPORT.DOC"), c.file_after);
        }
        EXPECT_EQ(fs::exists(dir_ / "FILES" / "REPORT.BAK"), c.bak_after != nullptr);
        // Nothing hidden is left behind, except the old file when it could
        // not go back (a directory took its name), which the console names.
        int hidden = 0;
        for (const auto& e : fs::directory_iterator(dir_ / "FILES"))
            if (e.path().filename().string()[0] == '.') {
                ++hidden;
                if (!c.file_after) {
                    EXPECT_EQ(read(e.path()), "old");
                }
                fs::remove(e.path());
            }
        EXPECT_EQ(hidden, c.file_after ? 0 : 1);
        EXPECT_EQ(
            console_.output().find("Previous file kept as .FGOLD-", from) != std::string::npos,
            c.file_after == nullptr);
        fs::remove_all(dir_ / "FILES" / "REPORT.DOC");
    }
    // The log says only what the upload was, as for any external run.
    std::string expected;
    for (size_t i = 0; i < std::size(cases); ++i)
        expected += "\tUpload of REPORT.DOC using Zmodem \r\n";
    EXPECT_EQ(read(dir_ / "FERNGATE.TMP"), expected);
}

TEST_F(ExternalRun, UploadOntoALinkReplacesTheLinkOnly) {
    write(dir_ / "UZ.BAT", "echo new > \"$3\"\n");
    write(dir_ / "FILES" / "NEWS.TXT", "news");
    fs::create_symlink("NEWS.TXT", dir_ / "FILES" / "LATEST.TXT");
    line_->feed("Y\rY\r3\r");
    upload_file(h_, "LATEST.TXT");
    (void)line_->take_output();
    EXPECT_EQ(read(dir_ / "FILES" / "NEWS.TXT"), "news");
    EXPECT_FALSE(fs::is_symlink(dir_ / "FILES" / "LATEST.TXT"));
    EXPECT_EQ(read(dir_ / "FILES" / "LATEST.TXT"), "new\n");
    // The backup is the link itself.
    EXPECT_TRUE(fs::is_symlink(dir_ / "FILES" / "LATEST.BAK"));
    EXPECT_EQ(fs::read_symlink(dir_ / "FILES" / "LATEST.BAK"), "NEWS.TXT");
}

// An upload program cannot write a file past the disk's reserve, however
// fast it writes: its file may grow only by the room above the reserve when
// it starts, and the writer that passes it is ended (SIGXFSZ), long before
// the host's look at the room each second. The run is a failed upload, as
// when that look ends the program.
TEST_F(ExternalRun, UploadBatchCannotWritePastTheReserve) {
    SmallDisk disk((dir_ / "FILES").string());
    if (!disk.mounted()) GTEST_SKIP() << "needs a tmpfs mount (root)";
    h_.limits.reserve = DiskReserve{int64_t{512} << 10, std::nullopt};
    struct Case {
        const char* name;
        const char* batch;
        bool replacing;
    } cases[] = {
        {"the status passed on",
         "head -c 2000000 /dev/zero > \"$3\"; r=$?; echo \"head $r\"; exit $r\n", false},
        // A file cut at the limit is no upload, whatever the batch file says.
        {"success claimed", "head -c 2000000 /dev/zero > \"$3\"; echo \"head $?\"; exit 0\n", true},
    };
    std::string log;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write(dir_ / "UZ.BAT", c.batch);
        if (c.replacing) write(dir_ / "FILES" / "BIG.BIN", "old");
        line_->feed(c.replacing ? "Y\rN\r3\r" : "3\r");
        upload_file(h_, "big.bin");
        const std::string out = line_->take_output();
        EXPECT_NE(out.find("head 153\r\n"), std::string::npos) << out;
        EXPECT_NE(out.find("Upload -- FAILED!! --"), std::string::npos) << out;
        // A program that failed leaves the caller's sender to be told.
        EXPECT_EQ(out.find(std::string(8, '\x18')) != std::string::npos, !c.replacing);
        log += "\tUpload of BIG.BIN failed\r\n";
        EXPECT_EQ(read(dir_ / "FERNGATE.TMP"), log);
        struct statvfs st {};
        ASSERT_EQ(::statvfs((dir_ / "FILES").c_str(), &st), 0);
        EXPECT_GE(static_cast<int64_t>(st.f_bavail) * static_cast<int64_t>(st.f_frsize),
                  int64_t{512} << 10);
        if (c.replacing) {
            EXPECT_EQ(read(dir_ / "FILES" / "BIG.BIN"), "old");
        } else {
            EXPECT_GT(fs::file_size(dir_ / "FILES" / "BIG.BIN"), 0u)
                << "it wrote up to the reserve";
            fs::remove(dir_ / "FILES" / "BIG.BIN");
        }
    }
}

}  // namespace
}  // namespace fg

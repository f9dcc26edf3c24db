// External protocols with real batch files on the lent line (real clock):
// the batch file of the boot directory gets the port, the speed and the
// upper-cased name as three words, runs in the caller's directory after the
// old file has made room, a non-zero exit status is shown on the local
// screen only, and the log line names the protocol.
#include "files/external_protocol.h"

#include <gtest/gtest.h>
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
    download_file(h_, "notes.txt");
    const std::string out = line_->take_output();
    EXPECT_NE(out.find("\r\n\r\n\n\n\t\tReady to send NOTES.TXT (3 bytes)\r\n"
                       "\t\t out COM2 at 9600 baud via Zmodem \r\n\r\n\t\tStart your Download\r\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("words 3 2 9600 NOTES.TXT\r\n"), std::string::npos) << out;
    EXPECT_NE(out.find((dir_ / "FILES").string() + "\r\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("DOS error"), std::string::npos);
    const std::string local = console_.output();
    EXPECT_NE(local.find("\nC:\\DZ.BAT 2 9600 NOTES.TXT\n"), std::string::npos) << local;
    EXPECT_NE(local.find("DOS error! exit status 3\n"), std::string::npos) << local;
    EXPECT_EQ(call_over(h_), CallOver::None);
    EXPECT_TRUE(h_.port->attached);
    EXPECT_EQ(read(dir_ / "FERNGATE.TMP"), "\tDownload of NOTES.TXT using Zmodem \r\n");
}

TEST_F(ExternalRun, UploadBatchRunsAfterTheOldFileBecameTheBackup) {
    write(dir_ / "UZ.BAT", "ls; echo new > \"$3\"\n");
    write(dir_ / "FILES" / "REPORT.DOC", "old");
    line_->feed("Y\rY\r3\r");
    upload_file(h_, "report.doc");
    const std::string out = line_->take_output();
    // The batch file saw the backup and no file of the name.
    EXPECT_NE(out.find("\t\tStart your Upload\r\nREPORT.BAK\r\n"), std::string::npos) << out;
    EXPECT_EQ(read(dir_ / "FILES" / "REPORT.BAK"), "old");
    EXPECT_EQ(read(dir_ / "FILES" / "REPORT.DOC"), "new\n");
    EXPECT_EQ(console_.output().find("DOS error"), std::string::npos);
    EXPECT_EQ(read(dir_ / "FERNGATE.TMP"), "\tUpload of REPORT.DOC using Zmodem \r\n");
}

}  // namespace
}  // namespace fg

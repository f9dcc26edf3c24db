// Command D: names chained and typed, missing and private files (by any
// name or link), the protocol menu and the choices that transfer nothing,
// block counts, the sender on the line, the result and log lines, and the
// status window.
#include "files/download.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "core/xfer_host.h"
#include "files/xfer_dialog.h"
#include "tests/files/xfer_fixture.h"

namespace fg {
namespace {

class DownloadTest : public XferTest {};

const std::string kMenu =
    "                                                        \r\n"
    "                      Select a File Transfer Protocol : \r\n"
    "                                                        \r\n"
    "                          1) XModem / XModem CRC        \r\n"
    "                          2) 1K-XModem                  \r\n"
    "                          3) Zmodem \r\n"
    "                          4) Kermit (slow) \r\n"
    "                                                        \r\n"
    "                          9) Abort Transfer             \r\n"
    "                                                        \r\n"
    "                      Enter a number : ";

TEST_F(DownloadTest, MenuListsTheExternalProtocolsAndOnlyListedNumbersTransfer) {
    add_protocol("Zmodem", "DZ", "UZ");
    add_protocol("Kermit (slow)", "DK", "UK");
    s.write_file("A.TXT", "abc");
    for (const char* answer : {"5\r", "9\r", "0\r", "x\r", "\r"}) {
        SCOPED_TRACE(answer);
        const size_t from = caller_saw().size();
        s.caller->add(kMenuPrompt, answer);
        const int64_t t0 = s.now();
        download_file(h, "A.TXT");
        // The menu at once (the name was chained), then nothing: no text,
        // no wait, no pause, no log line.
        EXPECT_EQ(caller_saw().substr(from, kMenu.size()), kMenu);
        EXPECT_EQ(caller_saw().find("Ready", from), std::string::npos);
        EXPECT_EQ(caller_saw().find(kPressEnter, from), std::string::npos);
        // A second of quiet before the block and one more in the closing drain,
        // where the start's wait would take a minute.
        EXPECT_LT(s.now() - t0, 2500);  // the drain of the line only
    }
    EXPECT_EQ(log(), "");
}

TEST_F(DownloadTest, NamesChainedOrTypedAndTheFilesNobodyGets) {
    ASSERT_EQ(::mkdir((s.dir + "/FILES").c_str(), 0755), 0);
    s.write_file("FERNGATE.CFG", "USER:SYSOP,OPERATOR,FERN,10\n");
    s.write_file("ALICE.FG", "mail");
    s.write_file("FILES/NOTES.TXT", "notes");
    ASSERT_EQ(::symlink("../FERNGATE.CFG", (s.dir + "/FILES/CFG.TXT").c_str()), 0);
    ASSERT_EQ(::symlink("../ALICE.FG", (s.dir + "/FILES/MAIL.TXT").c_str()), 0);
    s.write_file("FERNGATE.KEY", "-----BEGIN OPENSSH PRIVATE KEY-----\n");
    ASSERT_EQ(::symlink("../FERNGATE.KEY", (s.dir + "/FILES/KEY.TXT").c_str()), 0);
    s.write_file("FILES/FGREMOTE.BAT", "exec /bin/sh -i\n");
    struct Case {
        const char* name;
        const char* dir;
        int user;
        std::string arg;    // chained
        std::string typed;  // typed at the prompt when nothing is chained
        std::string shows;  // what the caller is told after the name
    };
    const std::string menu = "Select a File Transfer Protocol";
    const std::string missing = "\r\n\r\n\t\tFile not found!\r\n\r\n";
    const std::string illegal = "\a\tIllegal path/filename!\r\n\r\n";
    const Case cases[] = {
        {"chained", "C:\\FILES", kAlice, "notes.txt", "", menu},
        {"typed", "C:\\FILES", kAlice, "", "notes.txt\r", menu},
        {"chained, 13 characters", "C:\\FILES", kAlice, "NOTES.TXT.BAK", "", illegal},
        {"chained path", "C:\\FILES", kAlice, "..\\NOTES.TXT", "", illegal},
        {"missing", "C:\\FILES", kAlice, "GONE.TXT", "", missing},
        {"a directory", "C:\\", kAlice, "FILES", "", missing},
        {"configuration", "C:\\", kAlice, "FERNGATE.CFG", "", missing},
        {"mail file", "C:\\", kAlice, "alice.fg", "", missing},
        {"link to the configuration", "C:\\FILES", kAlice, "CFG.TXT", "", missing},
        {"link to mail", "C:\\FILES", kBob, "MAIL.TXT", "", missing},
        {"configuration, SysOp", "C:\\", kSysop, "FERNGATE.CFG", "", menu},
        {"link to mail, SysOp", "C:\\FILES", kSysop, "MAIL.TXT", "", menu},
        {"host key, SysOp", "C:\\", kSysop, "ferngate.key", "", missing},
        {"link to the host key, SysOp", "C:\\FILES", kSysop, "KEY.TXT", "", missing},
        {"the remote shell's script", "C:\\FILES", kBob, "FGREMOTE.BAT", "", menu},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(s.fs.chdir(c.dir));
        h.session.user = c.user;
        const size_t from = caller_saw().size();
        if (!c.typed.empty()) s.caller->add("Enter Filename to Download : ", c.typed);
        s.caller->add(kMenuPrompt, "9\r");
        download_file(h, c.arg);
        const std::string got = caller_saw().substr(from);
        EXPECT_NE(got.find(c.shows), std::string::npos) << got;
        if (c.typed.empty()) {
            EXPECT_EQ(got.find("Enter Filename"), std::string::npos);
        } else {
            EXPECT_EQ(got.find("\r\n\r\n\t\tEnter Filename to Download : "), 0u) << got;
        }
        // A refused private file is told apart from a missing one by nothing.
        if (c.shows == missing) {
            EXPECT_EQ(got, missing);
        }
    }
    EXPECT_EQ(log(), "");
}

TEST_F(DownloadTest, TypedNameNotGivenInTimeEndsSilently) {
    download_file(h, "");
    EXPECT_EQ(caller_saw(), "\r\n\r\n\t\tEnter Filename to Download : \r\n");
    EXPECT_GE(s.now() - test_start_ms(), kXferPromptMs);
}

TEST_F(DownloadTest, MissingFileOutsideExpertModePauses) {
    h.session.expert = false;
    s.caller->add(kPressEnter, "\r");
    download_file(h, "GONE.TXT");
    EXPECT_EQ(caller_saw(),
              std::string("\r\n\r\n\t\tFile not found!\r\n\r\n") + kPressEnter + "\r\n\r\n");
}

// The caller's receiver cancels as soon as it is asked to begin: the texts
// with the counts, the failure and its log line.
TEST_F(DownloadTest, ReadyTextCountsBlocksForEachProtocol) {
    struct Case {
        int size;
        const char* protocol;
        std::string ready;
    };
    const Case cases[] = {
        {0, "1", "\n\n\tReady to send F.BIN : 0 bytes; 0 XModem blocks\n"},
        {128, "1", "\n\n\tReady to send F.BIN : 128 bytes; 1 XModem blocks\n"},
        {129, "1", "\n\n\tReady to send F.BIN : 129 bytes; 2 XModem blocks\n"},
        {1024, "2", "\n\n\tReady to send F.BIN : 1024 bytes; 1 1K-XModem blocks\n"},
        {1025, "2", "\n\n\tReady to send F.BIN : 1025 bytes; 2 1K-XModem blocks\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        s.write_file("f.bin", std::string(static_cast<size_t>(c.size), 'q'));
        const size_t from = caller_saw().size();
        s.caller->add(kMenuPrompt, std::string(c.protocol) + "\r");
        s.caller->add_later(kBeginDownload, std::string(2, static_cast<char>(kXferCan)),
                            kProgramStartMs);
        download_file(h, "f.bin");
        const std::string got = caller_saw().substr(from);
        const std::string expect_text = "\r\n\r\n" + c.ready + "\r\n" + kBeginDownload;
        EXPECT_NE(got.find(expect_text), std::string::npos) << got;
        EXPECT_NE(got.find("\r\n\a\tDownload -- FAILED!! --\r\n"), std::string::npos) << got;
    }
    std::string failed;
    for (int i = 0; i < 5; ++i) failed += "\tDownload of F.BIN failed\r\n";
    EXPECT_EQ(log(), failed);
}

TEST_F(DownloadTest, OneBlockReachesTheCallerAndIsLogged) {
    h.session.expert = false;
    s.write_file("Notes.Txt", "hello, caller");
    s.caller->add("Enter Filename to Download : ", "notes.txt\r");
    s.caller->add(kMenuPrompt, "1\r");
    s.caller->add_later(kBeginDownload, "C", kProgramStartMs);
    s.caller->add(xfer_frame(1, "hello, caller", 128, true), one_byte(kXferAck));
    s.caller->add(one_byte(kXferEot), one_byte(kXferAck));
    s.caller->add(kPressEnter, "\r");
    download_file(h, "");
    EXPECT_TRUE(s.caller->script_done());
    const std::string got = caller_saw();
    EXPECT_NE(got.find("\tReady to send NOTES.TXT : 13 bytes; 1 XModem blocks\n"),
              std::string::npos);
    EXPECT_NE(got.find(one_byte(kXferEot) + "\r\n\a\tDownload Complete.\r\n" + kPressEnter),
              std::string::npos)
        << got;
    EXPECT_EQ(log(), "\tDownload of NOTES.TXT successful\r\n");
}

// A caller's program started on the download text asks at once: its "C" is
// the start, and the block follows a second later. A "C" typed before the
// text is not.
TEST_F(DownloadTest, StartAskedForAtOnceIsTakenButNotOneTypedBefore) {
    s.write_file("NOTES.TXT", "hello, caller");
    s.caller->add(kMenuPrompt, "1\r");
    s.caller->add(kBeginDownload, "C");
    s.caller->add(xfer_frame(1, "hello, caller", 128, true), one_byte(kXferAck));
    s.caller->add(one_byte(kXferEot), one_byte(kXferAck));
    const int64_t t0 = s.now();
    download_file(h, "notes.txt");
    EXPECT_TRUE(s.caller->script_done());
    EXPECT_TRUE(saw("\r\n\a\tDownload Complete."));
    // A second of quiet before the block and one more in the closing drain,
    // where the start's wait would take a minute.
    EXPECT_LT(s.now() - t0, 2500);

    const size_t from = caller_saw().size();
    s.caller->add(kMenuPrompt, "1\rC");
    download_file(h, "notes.txt");
    EXPECT_TRUE(s.caller->script_done());
    const std::string got = caller_saw().substr(from);
    EXPECT_EQ(got.find(one_byte(kXferSoh) + one_byte(1)), std::string::npos) << "a block went out";
    EXPECT_NE(got.find("\r\n\a\tDownload -- FAILED!! --"), std::string::npos);
    EXPECT_EQ(log(), "\tDownload of NOTES.TXT successful\r\n\tDownload of NOTES.TXT failed\r\n");
}

TEST(XferWindow, TitleLabelsAndUser) {
    SessionHost s;
    s.h.session.user = kAlice;
    open_send_window(s.h, "\n\n\tReady\n", " 1K-XModem Download ");
    EXPECT_EQ(s.sent(), std::string("\r\n\r\n\n\n\tReady\n\r\n") + kBeginDownload);
    EXPECT_NE(s.row_text(5, 10, 69).find(" 1K-XModem Download "), std::string::npos);
    EXPECT_EQ(s.row_text(7, 12, 26), "# Blks Sent  : ");
    EXPECT_EQ(s.row_text(8, 12, 26), "# Bytes Sent : ");
    EXPECT_EQ(s.row_text(10, 12, 26), "     Status  : ");
    EXPECT_EQ(s.row_text(12, 12, 39), "        User : Alice Johnson");
    xfer_show_status(s.h, 3, 384, "Sending");
    EXPECT_EQ(s.row_text(7, 27, 29), "3  ");
    xfer_window_close(s.h);
    open_receive_window(s.h, "\n\n\tIn\n", " 1K-XModem Upload ");
    EXPECT_EQ(s.row_text(7, 12, 26), "# Blks Rcvd  : ");
    EXPECT_EQ(s.row_text(8, 12, 26), "# Bytes Rcvd : ");
    xfer_window_close(s.h);
}

}  // namespace
}  // namespace fg

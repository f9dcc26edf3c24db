// The text display: plain and mail paging, line ends of every kind, Ctrl-Z,
// long lines, and the T command with its prompt, its 82-column line count
// and its refusals.
#include "core/text_display.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "core/boot_dir.h"
#include "files/type_file.h"
#include "tests/support/session_host.h"

namespace fg {
namespace {

constexpr const char* kPressEnter = "\t\tPress <ENTER> to Continue...";
constexpr const char* kContinue = "\t\tContinue? ({Y}/[N]) ";

size_t count_of(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

std::string numbered_lines(int n, const char* end = "\r\n") {
    std::string out;
    for (int i = 1; i <= n; ++i) out += "line " + std::to_string(i) + end;
    return out;
}

class TextDisplayTest : public ::testing::Test {
protected:
    TextDisplayTest() : h(s.h) {
        h.cfg.sysop_level = 10;
        h.session.user = 0;  // level 5
    }
    // The menu line of the command under test; arg() is its chained argument.
    void command(const char* line) { line_ = line; }
    std::string_view arg() const {
        return line_.size() >= 3 ? std::string_view(line_).substr(2) : std::string_view();
    }
    std::string line_;
    void say(std::string expect, std::string reply) {
        s.caller->add(std::move(expect), std::move(reply));
    }

    SessionHost s;
    Host& h;
};

TEST_F(TextDisplayTest, MissingFileShowsNothing) {
    EXPECT_EQ(show_text_file(h, "FERNGATE.BUL", kShowPlain), kNotShown);
    EXPECT_EQ(s.sent(), "");
}

TEST_F(TextDisplayTest, PlainLinesOfEveryKind) {
    struct Case {
        const char* name;
        std::string file;
        std::string shown;  // after the opening line break
    };
    const Case cases[] = {
        {"CR LF", "one\r\ntwo\r\n", "one\r\ntwo\r\n"},
        {"LF only", "one\ntwo\n", "one\r\ntwo\r\n"},
        {"no line end at the end", "one\r\ntwo", "one\r\ntwo\r\n"},
        {"stray CR removed", "o\rne\r\n", "one\r\n"},
        {"Ctrl-Z ends the file", "one\r\n\x1atwo\r\n", "one\r\n"},
        {"empty lines kept", "\r\n\r\nx\r\n", "\r\n\r\nx\r\n"},
        {"empty file", "", ""},
        {"a line of exactly 255", std::string(255, 'a') + "\r\nb\r\n",
         std::string(255, 'a') + "\r\nb\r\n"},
        {"a longer line in parts", std::string(300, 'a') + "\r\n",
         std::string(255, 'a') + "\r\n" + std::string(45, 'a') + "\r\n"},
    };
    for (const Case& c : cases) {
        s.write_file("FERNGATE.WEL", c.file);
        size_t before = s.sent().size();
        (void)s.console.take_output();
        EXPECT_EQ(show_text_file(h, "FERNGATE.WEL", kShowPlain), kShown) << c.name;
        // The caller gets long lines broken at 83 columns by the output layer;
        // the console gets them as they were sent.
        if (c.shown.size() <= 83) {
            EXPECT_EQ(s.sent().substr(before), "\r\n" + c.shown) << c.name;
        }
        EXPECT_EQ(s.console.output(), "\n" + c.shown) << c.name;
    }
}

TEST_F(TextDisplayTest, PlainPagingEvery21Lines) {
    struct Case {
        int lines;
        size_t pauses;
    };
    const Case cases[] = {{20, 0}, {21, 1}, {42, 2}, {45, 2}};
    for (const Case& c : cases) {
        s.write_file("FERNGATE.BUL", numbered_lines(c.lines));
        for (size_t i = 0; i < c.pauses; ++i) say(kPressEnter, "\r");
        size_t before = s.sent().size();
        EXPECT_EQ(show_text_file(h, "FERNGATE.BUL", kShowPlain), kShown);
        std::string out = s.sent().substr(before);
        EXPECT_EQ(count_of(out, kPressEnter), c.pauses) << c.lines << " lines";
        if (c.pauses > 0) {
            EXPECT_NE(out.find("line 21\r\n" + std::string(kPressEnter)), std::string::npos);
        }
    }
}

TEST_F(TextDisplayTest, UnansweredPauseEndsTheDisplay) {
    // A long file, plain or one mail message without its end line: a caller
    // who has gone does not hold the line for a pause every 21 lines.
    struct Case {
        const char* name;
        const char* file;
        int mode;
        bool hang_up;  // carrier lost at the pause (carrier watch on); else nobody answers
    };
    const Case cases[] = {
        {"plain, nobody answers", "FERNGATE.BUL", kShowPlain, false},
        {"plain, carrier lost", "FERNGATE.BUL", kShowPlain, true},
        {"mail, nobody answers", "PUBLIC.FG", kShowMail, false},
        {"mail, carrier lost", "PUBLIC.FG", kShowMail, true},
    };
    for (const Case& c : cases) {
        s.write_file(c.file, numbered_lines(5000));
        h.cfg.carrier_watch = c.hang_up;
        if (c.hang_up) s.caller->hang_up_after(kPressEnter);
        size_t before = s.sent().size();
        int64_t start = s.clock.now_ms();
        EXPECT_EQ(show_text_file(h, c.file, c.mode), kShown) << c.name;
        std::string out = s.sent().substr(before);
        EXPECT_EQ(count_of(out, kPressEnter), 1u) << c.name;
        EXPECT_EQ(out.find("line 40\r\n"), std::string::npos) << c.name;
        EXPECT_LE(s.clock.now_ms() - start, 125000) << c.name;
    }
}

TEST_F(TextDisplayTest, MailModeLongMessagePagesWithPressEnter) {
    s.write_file("PUBLIC.FG", "FROM: A B on x\r\n\r\n\r\n" + numbered_lines(20) + ".\r\n");
    say(kPressEnter, "\r");
    EXPECT_EQ(show_text_file(h, "PUBLIC.FG", kShowMail), kShown);
    // Header, two empty lines and 18 lines make 21 shown lines.
    EXPECT_NE(s.sent().find("line 18\r\n" + std::string(kPressEnter)), std::string::npos);
    EXPECT_EQ(count_of(s.sent(), kContinue), 0u);
}

TEST_F(TextDisplayTest, TypeAsksEveryThirdOfTheScreenForLongLines) {
    std::string file;
    for (int i = 0; i < 15; ++i) file += std::string(200, static_cast<char>('a' + i)) + "\r\n";
    s.write_file("LONG.TXT", file);
    command("T LONG.TXT");
    say(kContinue, "\r");
    say(kContinue, "\r");
    say(kPressEnter, "\r");
    type_file(h, arg());
    const std::string& out = s.sent();
    EXPECT_EQ(count_of(out, kContinue), 2u);  // after lines 7 and 14
    size_t ask1 = out.find(kContinue);
    EXPECT_LT(out.rfind(std::string(200, 'g').substr(0, 60)), ask1);
    EXPECT_GT(out.find(std::string(60, 'h')), ask1);
}

TEST_F(TextDisplayTest, TypeStopsOnNo) {
    s.write_file("MANY.TXT", numbered_lines(50));
    command("T MANY.TXT");
    say(kContinue, "n\r");
    say(kPressEnter, "\r");
    type_file(h, arg());
    EXPECT_NE(s.sent().find("line 21\r\n"), std::string::npos);
    EXPECT_EQ(s.sent().find("line 22\r\n"), std::string::npos);
}

TEST_F(TextDisplayTest, TypeScreenLineCount) {
    struct Case {
        int len, lines;
    };
    const Case cases[] = {{2, 1}, {82, 1}, {83, 2}, {163, 2}, {164, 3}, {202, 3}, {257, 4}};
    for (const Case& c : cases) EXPECT_EQ(type_screen_lines(c.len), c.lines) << c.len;
}

TEST_F(TextDisplayTest, TypeDialogues) {
    s.write_file("README.TXT", "hello\r\n");
    s.write_file("FERNGATE.CFG", "USER: Alice Johnson wonder 5\r\n");
    s.write_file("FERNGATE.KEY", "-----BEGIN OPENSSH PRIVATE KEY-----\r\n");
    const std::string intro =
        std::string("\r\n\r\n") +
        "       Enter the name of the file to be displayed. The output will be\r\n"
        "       paused every 21 lines. Attempting to view binary files (.EXE,\r\n"
        "       .COM, .ZIP, etc.) will produce VERY unpredictable results!\r\n\r\n"
        "                Enter Filename : ";
    struct Case {
        const char* name;
        const char* line;
        const char* typed;  // at the prompt, or null
        bool expert;
        int user;
        std::string expected;  // up to the closing pause
    };
    const Case cases[] = {
        {"chained", "T README.TXT", nullptr, false, 0, "\r\n\r\n\r\n\r\nhello\r\n\r\n\r\n"},
        {"prompted", "T", "readme.txt\r", false, 0,
         intro + "readme.txt\r\n\r\n\r\n\r\n\r\nhello\r\n\r\n\r\n"},
        {"prompted in expert mode", "t", "README.TXT\r", true, 0,
         "\r\n                Enter Filename : README.TXT\r\n\r\n\r\n\r\n\r\nhello\r\n\r\n\r\n"},
        {"not found", "T NOPE.TXT", nullptr, false, 0,
         "\r\n\r\n\t\t\aERROR!! NOPE.TXT not found!!\r\n\r\n\r\n"},
        {"private file below SysOp", "T ferngate.cfg", nullptr, false, 0,
         "\r\n\r\n\t\t\aERROR!! ferngate.cfg not found!!\r\n\r\n\r\n"},
        {"private file for the SysOp", "T FERNGATE.CFG", nullptr, false, 2,
         "\r\n\r\n\r\n\r\nUSER: Alice Johnson wonder 5\r\n\r\n\r\n"},
        {"host key, even for the SysOp", "T ferngate.key", nullptr, false, 2,
         "\r\n\r\n\t\t\aERROR!! ferngate.key not found!!\r\n\r\n\r\n"},
    };
    for (const Case& c : cases) {
        h.session.expert = c.expert;
        h.session.user = c.user;
        command(c.line);
        if (c.typed) say("Enter Filename : ", c.typed);
        if (!c.expert) say(kPressEnter, "\r");
        size_t before = s.sent().size();
        type_file(h, arg());
        std::string out = s.sent().substr(before);
        EXPECT_EQ(out.substr(0, c.expected.size()), c.expected) << c.name;
        EXPECT_EQ(out.find(kPressEnter) != std::string::npos, !c.expert) << c.name;
    }
}

// Private files reached through links from a caller's directory: refused by
// the file itself, to T and to the checks the transfer commands call.
class PrivateLinkTest : public TextDisplayTest {
protected:
    PrivateLinkTest() {
        s.write_file("FERNGATE.CFG", "USER: SYSOP OPERATOR fern 10\r\n");
        s.write_file("PUBLIC.FG", "FROM: Alice Johnson\r\n");
        std::filesystem::create_directory(s.dir + "/FILES");
        s.write_file("FILES/README.TXT", "hello\r\n");
        std::filesystem::create_symlink("../FERNGATE.CFG", s.dir + "/FILES/CFGLINK.TXT");
        std::filesystem::create_hard_link(s.dir + "/FERNGATE.CFG", s.dir + "/FILES/CFGHARD.TXT");
        std::filesystem::create_symlink("../PUBLIC.FG", s.dir + "/FILES/MAIL.TXT");
        std::filesystem::create_hard_link(s.dir + "/PUBLIC.FG", s.dir + "/FILES/MAILHARD.TXT");
        EXPECT_TRUE(h.os.fs.chdir("C:\\FILES"));
    }
    static constexpr const char* kLinks[] = {"CFGLINK.TXT", "cfghard.txt", "MAIL.TXT",
                                             "MAILHARD.TXT"};
};

TEST_F(PrivateLinkTest, ChecksDecideByTheFile) {
    for (const char* name : kLinks) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(boot_file_private(h, name));
        DosFile f = h.os.fs.open(name, OpenMode::Read, true);
        ASSERT_TRUE(f.is_open());
        EXPECT_TRUE(boot_file_private(h, f));
    }
    for (const char* name : {"README.TXT", "NEW.TXT", "NEW.FG"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(boot_file_private(h, name));
    }
    DosFile plain = h.os.fs.open("README.TXT", OpenMode::Read, true);
    EXPECT_FALSE(boot_file_private(h, plain));
    // By name in the boot directory, also before the file exists.
    EXPECT_TRUE(h.os.fs.chdir("C:\\"));
    EXPECT_TRUE(boot_file_private(h, "ferngate.cfg"));
    EXPECT_TRUE(boot_file_private(h, "BOBSMITH.FG"));
    EXPECT_TRUE(boot_file_private(h, "FILES\\CFGLINK.TXT"));
}

// The host key by name, link or hard link; the files the host runs by name,
// in any case, by link and before they exist, and nothing else.
TEST_F(PrivateLinkTest, HostKeyAndTheFilesTheHostRuns) {
    s.write_file("FERNGATE.KEY", "key");
    std::filesystem::create_symlink("../FERNGATE.KEY", s.dir + "/FILES/KEY.TXT");
    std::filesystem::create_hard_link(s.dir + "/FERNGATE.KEY", s.dir + "/FILES/KEYHARD.TXT");
    std::filesystem::create_directory(s.dir + "/FILES/SUB");
    s.write_file("FILES/SUB/FGREMOTE.BAT", "exec /bin/sh -i\n");
    s.write_file("ZMRECV.BAT", "rz\n");
    std::filesystem::create_symlink("SUB/FGREMOTE.BAT", s.dir + "/FILES/SHELL.TXT");
    std::filesystem::create_symlink("../ZMRECV.BAT", s.dir + "/FILES/RECV.TXT");
    ExternalProtocol& p = h.cfg.protocols[0];
    p = {" Zmodem ", "ZMRECV", "ZMSEND"};
    h.cfg.protocol_count = 1;
    for (const char* name : {"KEY.TXT", "keyhard.txt", "..\\FERNGATE.KEY"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(host_key_file(h, name));
        DosFile f = h.os.fs.open(name, OpenMode::Read, true);
        ASSERT_TRUE(f.is_open());
        EXPECT_TRUE(host_key_file(h, f));
        EXPECT_FALSE(host_run_file(h, name));
    }
    DosFile cfg = h.os.fs.open("CFGLINK.TXT", OpenMode::Read, true);
    EXPECT_FALSE(host_key_file(h, cfg));
    for (const char* name : {"fgremote.bat", "SUB\\FGREMOTE.BAT", "SHELL.TXT", "RECV.TXT",
                             "..\\zmsend.bat", "..\\ZMRECV.BAT"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(host_run_file(h, name));
        EXPECT_FALSE(host_key_file(h, name));
    }
    for (const char* name : {"README.TXT", "ZMSEND.BAT", "FGREMOTE.BAK", "..\\OTHER.BAT"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(host_run_file(h, name));
        EXPECT_FALSE(host_key_file(h, name));
    }
    // A new host key by its name in the boot directory, for when SSH is not on yet.
    std::filesystem::remove(s.dir + "/FERNGATE.KEY");
    EXPECT_TRUE(host_key_file(h, "..\\Ferngate.Key"));
    EXPECT_FALSE(host_key_file(h, "FERNGATE.KEY"));  // in C:\FILES
}

TEST_F(PrivateLinkTest, TypeRefusesLinksBelowTheSysOpLevel) {
    for (const char* name : kLinks) {
        for (int user : {0, 2}) {  // level 5, and the SysOp
            SCOPED_TRACE(std::string(name) + (user == 2 ? " as SysOp" : ""));
            h.session.user = user;
            command((std::string("T ") + name).c_str());
            say(kPressEnter, "\r");
            size_t before = s.sent().size();
            type_file(h, arg());
            std::string out = s.sent().substr(before);
            const bool secret = out.find("SYSOP OPERATOR fern") != std::string::npos ||
                                out.find("FROM: Alice") != std::string::npos;
            EXPECT_EQ(secret, user == 2);
            EXPECT_EQ(out.find(" not found!!") != std::string::npos, user != 2);
        }
    }
}

TEST_F(TextDisplayTest, TypeRefusesIllegalNamesAndEndsOnTimeout) {
    command("T ABCDEFGHIJKLMNOPQRST");
    say(kPressEnter, "\r");
    type_file(h, arg());
    EXPECT_NE(s.sent().find("\tIllegal path/filename!"), std::string::npos);
    EXPECT_EQ(s.sent().find("ERROR!!"), std::string::npos);

    size_t before = s.sent().size();
    command("T");
    type_file(h, arg());  // nobody types: 60 s on the simulated clock
    std::string out = s.sent().substr(before);
    EXPECT_NE(out.find("Enter Filename : "), std::string::npos);
    EXPECT_EQ(out.find(kPressEnter), std::string::npos);
}

TEST_F(TextDisplayTest, TypeInALocalSessionReadsTheKeyboard) {
    s.write_file("README.TXT", "local hello\r\n");
    h.session.local = true;
    h.session.expert = true;
    command("T");
    s.console.push_keys("README.TXT\r");
    type_file(h, arg());
    EXPECT_NE(s.console.output().find("local hello"), std::string::npos);
    EXPECT_EQ(s.sent(), "");
}

}  // namespace
}  // namespace fg

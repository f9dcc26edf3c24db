// The T command: its prompt, its pauses for long lines, its refusals (private
// files, also through links, and illegal names) and the local keyboard.
#include "files/type_file.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/private_links.h"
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

class TypeFileTest : public ::testing::Test {
protected:
    TypeFileTest() : h(s.h) {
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

TEST_F(TypeFileTest, TypeAsksEveryThirdOfTheScreenForLongLines) {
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

TEST_F(TypeFileTest, TypeStopsOnNo) {
    s.write_file("MANY.TXT", numbered_lines(50));
    command("T MANY.TXT");
    say(kContinue, "n\r");
    say(kPressEnter, "\r");
    type_file(h, arg());
    EXPECT_NE(s.sent().find("line 21\r\n"), std::string::npos);
    EXPECT_EQ(s.sent().find("line 22\r\n"), std::string::npos);
}

TEST_F(TypeFileTest, TypeDialogues) {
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

// Private files reached through links from a caller's directory are refused
// below the SysOp level.
TEST_F(TypeFileTest, TypeRefusesLinksBelowTheSysOpLevel) {
    plant_private_links(s);
    for (const char* name : kPrivateLinks) {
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

TEST_F(TypeFileTest, TypeRefusesIllegalNamesAndEndsOnTimeout) {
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

TEST_F(TypeFileTest, TypeInALocalSessionReadsTheKeyboard) {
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

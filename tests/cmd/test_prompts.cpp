// The common caller prompts: command chaining, the file-name check, the
// Continue question and the Enter pause, the menu in both modes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "services/prompts.h"
#include "tests/support/session_host.h"

namespace fg {
namespace {

// Exercises the prompt helpers mostly through tables of cases, each named by SCOPED_TRACE so that
// a failure tells its row. Where a host is needed, a new SessionHost is built for each case, so no
// output, script or clock time carries over. The caller's side is scripted as pairs of awaited
// text and reply, and waits are measured on the host's own clock.
TEST(Prompts, NextArgumentTakesTheRestOnceAfterTheSeparator) {
    struct Case {
        const char* name;
        const char* line;
        int max;
        const char* arg;
    };
    const Case cases[] = {
        {"space separator", "D X", 12, "X"},
        {"any separator", "DXY", 12, "Y"},
        {"spaces kept", "T my file", 40, "my file"},
        {"cut at the maximum", "R PUBLIC", 1, "P"},
        {"long name cut at 12", "D ABCDEFGHIJKLMNOP", 12, "ABCDEFGHIJKL"},
        {"nothing after the separator", "D ", 12, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        char line[256] = {};
        std::strcpy(line, c.line);
        char dest[80] = {};
        // The 2 is the index where the argument starts, after the letter and its separator.
        next_argument(line, dest, 2, c.max);
        EXPECT_STREQ(dest, c.arg);
        // Looks at all 256 bytes, not just the first, so text left behind an early terminator
        // fails too.
        for (char ch : line) ASSERT_EQ(ch, '\0');  // the command line is used up
    }
}

TEST(Prompts, CheckFileNameKeepsNamesInTheCurrentDirectory) {
    struct Case {
        const char* name;
        bool legal;
    };
    // The length limit is tested from both sides: eight characters before the dot pass in
    // ABCDEFGH.TXT, nine fail in ABCDEFGHI.TXT. The other refused names are empty or hold a drive,
    // a path, a space or a special character.
    const Case cases[] = {
        {"README.TXT", true},     {"a", true},
        {"ABCDEFGH.TXT", true},   {"!#$%&'()-@^_", true},
        {"`{}~.X", true},         {"", false},
        {"ABCDEFGHI.TXT", false}, {"C:AUTO.BAT", false},
        {"..\\X", false},         {"/etc/passwd", false},
        {"A B", false},           {"A<B", false},
        {"A>B", false},           {"A|B", false},
        {"A;B", false},           {"A*", false},
        {"A\"B", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SessionHost s;
        s.h.session.expert = true;  // no pause after the message
        EXPECT_EQ(check_file_name(s.h, c.name), c.legal ? 0 : 1);
        const bool shown = s.console.output().find("\tIllegal path/filename!") != std::string::npos;
        // The message must appear exactly when the name is refused, so a silent refusal fails as
        // well as a needless message.
        EXPECT_EQ(shown, !c.legal);
    }
}

TEST(Prompts, AskContinueRemote) {
    struct Case {
        const char* name;
        const char* reply;  // nullptr: no answer (timeout)
        bool hang_up;
        int result;
    };
    const Case cases[] = {
        {"Enter alone goes on", "\r", false, kGoOn},
        {"Y goes on", "Y\r", false, kGoOn},
        {"other key goes on", "q\r", false, kGoOn},
        {"N stops", "N\r", false, kStop},
        {"n stops", "n\r", false, kStop},
        {"timeout stops", nullptr, false, kStop},
        {"carrier loss stops", nullptr, true, kStop},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SessionHost s;
        // The carrier loss row depends on this, since a lost carrier ends a wait only under
        // carrier watch.
        s.h.cfg.carrier_watch = true;
        if (c.reply) s.caller->add("Continue? ({Y}/[N]) ", c.reply);
        if (c.hang_up) s.caller->hang_up_after("Continue? ({Y}/[N]) ");
        const int64_t start = s.clock.now_ms();
        EXPECT_EQ(ask_continue(s.h), c.result);
        // Timeout and carrier loss both give kStop, so the result alone cannot show that the full
        // wait of 300000 ms, five minutes, took place. Only the row with neither reply nor hang-up
        // is timed.
        if (!c.reply && !c.hang_up) {
            EXPECT_GE(s.clock.now_ms() - start, 300000);
        }
    }
}

TEST(Prompts, AskContinueLocalWaitsForTheKeyboard) {
    for (const char* keys : {"\r", "n\r", "N\r", "y\r"}) {
        SCOPED_TRACE(keys);
        SessionHost s;
        s.h.session.local = true;
        // A key long after the remote timeout: the local question has none.
        s.console.schedule_keys(s.clock.now_ms() + 3600000, keys);
        // Only n or N as the first key stops; Enter alone and y both go on.
        const int expect = (keys[0] == 'n' || keys[0] == 'N') ? kStop : kGoOn;
        EXPECT_EQ(ask_continue(s.h), expect);
        // The question belongs to the local screen, so nothing may go out on the caller's line.
        EXPECT_TRUE(s.sent().empty());
    }
}

TEST(Prompts, PressEnterIgnoresTypedAheadKeys) {
    SessionHost s;
    // This reply is triggered by the menu text, so it is sent before press_enter is called; the
    // pause must be ended by the second reply instead.
    s.caller->add("Select", "\r");  // typed before the pause appears
    s.caller->add("Press <ENTER> to Continue...", "\r");
    show_menu(s.h);
    const int64_t start = s.clock.now_ms();
    press_enter(s.h, 60000);
    // A pause that ran out would take the full 60000 ms, so a shorter time shows that a key ended
    // it.
    EXPECT_LT(s.clock.now_ms() - start, 60000);
    EXPECT_TRUE(s.caller->script_done());
}

TEST(Prompts, MenuAndScreensInExpertMode) {
    SessionHost s;
    s.h.session.expert = true;
    show_menu(s.h);
    EXPECT_EQ(s.sent(), "\r\n  D,U,C,L,T,R,E,K,V,I,H,X,B,G,S,O  Select One (? for Help) : ");
    show_help(s.h);
    show_info(s.h);
    // The output accumulates, so this one search covers the menu, the help and the info screens.
    EXPECT_EQ(s.sent().find("Press <ENTER>"), std::string::npos);
    s.h.session.expert = false;
    // Marks where the earlier expert-mode output ends, so that the checks below see only the full
    // menu.
    const size_t from = s.sent().size();
    show_menu(s.h);
    const std::string menu = s.sent().substr(from);
    // The prompt is 16 spaces and the 9 characters of "Select : ", 25 in all, so a match at size
    // minus 25 means that nothing follows it.
    EXPECT_EQ(menu.rfind("                Select : "), menu.size() - 25);
    EXPECT_EQ(
        menu.find(
            "\r\n\r\n\r\n\r\n\r\n                        Ferngate Plus V1.00 - Main Menu\r\n"),
        0u);
}

TEST(Prompts, UpperCaseLettersOnly) {
    // A writable array, because upper_case changes the text in place.
    char text[] = "abc.txt-1~";
    upper_case(text);
    EXPECT_STREQ(text, "ABC.TXT-1~");
}

}  // namespace
}  // namespace fg

// The common caller prompts: the file-name check, the Continue question and
// upper-casing.
#include "core/prompts.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/support/session_host.h"

namespace fg {
namespace {

// The legal names fit an 8.3 form with no drive or path: ABCDEFGH.TXT passes with eight characters
// before the dot, ABCDEFGHI.TXT fails with nine. Much punctuation is allowed, but blanks,
// wildcards, redirection signs and separators are not, and an empty name is refused too.
TEST(Prompts, CheckFileNameKeepsNamesInTheCurrentDirectory) {
    struct Case {
        const char* name;
        bool legal;
    };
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
        // The message must go with the refusal: a result of 1 without it, or the text after a
        // legal name, fails.
        const bool shown = s.console.output().find("\tIllegal path/filename!") != std::string::npos;
        EXPECT_EQ(shown, !c.legal);
    }
}

// Only N in either case is a no; Enter or another key goes on. Silence and a lost carrier count as
// a stop, so an absent caller does not keep the session going.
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
        s.h.cfg.carrier_watch = true;
        if (c.reply) s.caller->add("Continue? ({Y}/[N]) ", c.reply);
        if (c.hang_up) s.caller->hang_up_after("Continue? ({Y}/[N]) ");
        const int64_t start = s.clock.now_ms();
        EXPECT_EQ(ask_continue(s.h), c.result);
        // The 300000 ms, five minutes, are checked for silence alone; a hang-up need not wait for
        // them.
        if (!c.reply && !c.hang_up) {
            EXPECT_GE(s.clock.now_ms() - start, 300000);
        }
    }
}

// The keys come after an hour, twelve times the remote limit. Nothing may go out on the line,
// since the question belongs to the local console.
TEST(Prompts, AskContinueLocalWaitsForTheKeyboard) {
    for (const char* keys : {"\r", "n\r", "N\r", "y\r"}) {
        SCOPED_TRACE(keys);
        SessionHost s;
        s.h.session.local = true;
        // A key long after the remote timeout: the local question has none.
        s.console.schedule_keys(s.clock.now_ms() + 3600000, keys);
        const int expect = (keys[0] == 'n' || keys[0] == 'N') ? kStop : kGoOn;
        EXPECT_EQ(ask_continue(s.h), expect);
        EXPECT_TRUE(s.sent().empty());
    }
}

TEST(Prompts, UpperCaseLettersOnly) { EXPECT_EQ(upper_case("abc.txt-1~"), "ABC.TXT-1~"); }

}  // namespace
}  // namespace fg

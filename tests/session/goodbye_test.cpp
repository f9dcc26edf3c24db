// Goodbye: the comment offer, the return to the menu, the goodbye file.
#include "session/goodbye.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/session_host.h"

namespace fg {
namespace {

constexpr const char* kPrompt =
    "    Leave a comment to the SysOp ([Y]/{N}) or [R]eturn to Ferngate?  ";

// Each case checks two results that belong together: the value returned, and whether the goodbye
// file was shown.
TEST(Goodbye, Answers) {
    struct Case {
        const char* name;
        const char* reply;  // nullptr: no answer within 60 s
        bool hang_up;
        int result;
        bool bye_shown;
    };
    const Case cases[] = {
        {"Enter alone ends the call", "\r", false, kGoodbyeEnd, true},
        {"N ends the call", "N\r", false, kGoodbyeEnd, true},
        {"another key ends the call", "q\r", false, kGoodbyeEnd, true},
        {"r returns to the menu", "r\r", false, kGoodbyeReturn, false},
        {"R returns to the menu", "R\r", false, kGoodbyeReturn, false},
        {"timeout ends the call", nullptr, false, kGoodbyeEnd, true},
        {"carrier loss ends the call", nullptr, true, kGoodbyeEnd, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new host for each case keeps the output, the script and the clock of one case out of
        // the next.
        SessionHost s;
        s.h.cfg.carrier_watch = true;
        s.write_file("FERNGATE.BYE", "Come again!\r\n");
        // The user is an index into the accounts, so 0 is the first account and not "nobody".
        s.h.session.user = 0;
        // Without a reply the script has no step for the prompt, and the case ends by the timeout
        // or by the hang-up.
        if (c.reply) s.caller->add(kPrompt, c.reply);
        if (c.hang_up) s.caller->hang_up_after(kPrompt);
        EXPECT_EQ(goodbye(s.h), c.result);
        EXPECT_EQ(s.sent().find("Come again!") != std::string::npos, c.bye_shown);
        if (!c.bye_shown) {
            // On a return to the menu just three bytes may follow the prompt, room for the
            // one-letter answer and its line end. More output than that would mean something else
            // was shown.
            EXPECT_EQ(s.sent().size(), s.sent().find(kPrompt) + std::string(kPrompt).size() + 3);
        }
    }
}

TEST(Goodbye, YesOpensTheCommentEditorAtOnce) {
    SessionHost s;
    s.h.session.user = 0;
    s.write_file("FERNGATE.BYE", "Come again!\r\n");
    s.caller->add(kPrompt, "y\r");
    s.caller->add(" 1[", "Nice host.\r");
    // The empty second line ends the text and brings the editor's prompt, which the next step
    // answers with save.
    s.caller->add(" 2[", "\r");
    s.caller->add("line? : ", "s\r");
    EXPECT_EQ(goodbye(s.h), kGoodbyeEnd);
    // A comment has a fixed addressee, so the question that mail entry asks about the type of
    // message must not appear.
    EXPECT_EQ(s.sent().find("Select a mail message type"), std::string::npos);
    EXPECT_NE(s.read_file("COMMENTS.FG").find("Nice host."), std::string::npos);
    EXPECT_NE(s.sent().find("Come again!"), std::string::npos);
}

TEST(Goodbye, MissingFileIsSkipped) {
    SessionHost s;
    s.caller->add(kPrompt, "\r");
    EXPECT_EQ(goodbye(s.h), kGoodbyeEnd);
}

}  // namespace
}  // namespace fg

// F1 at the console during a remote caller's prompt opens the SysOp chat
// through the session's hook and comes back to the same prompt: at the menu,
// and at the message editor's prompt, whose message the chat leaves intact.
// The O command pages the SysOp from the menu.
#include <gtest/gtest.h>

#include <string>

#include "session/session.h"
#include "tests/support/session_host.h"

namespace fg {
namespace {

// The second half of an extended key: f1_at queues a 0 and then this code, so the value means F1
// only when the 0 comes first.
constexpr int kF1 = 59;
constexpr const char* kLogon = "First Name : ";
constexpr const char* kSelect = "Select : ";
constexpr const char* kGoodbye = "[R]eturn to Ferngate?  ";
// Only the tail of the editor's prompt. After the chat the prompt is shown again from "[S]ave" on,
// so the test that checks this adds the missing front part itself.
constexpr const char* kEditPrompt = "[I]nsert / [E]dit / [D]elete line? : ";
// Both banners are kept with their blank lines because they are joined into longer expected
// strings. The scripts wait for the short "Chat Active" and "Chat Ended" instead.
constexpr const char* kActive = "\r\n\r\n        SysOp Chat Active\r\n\r\n";
constexpr const char* kEnded = "\r\n\r\n        SysOp Chat Ended\r\n\r\n";

struct ChatHookTest : ::testing::Test {
    ChatHookTest() { s.h.console.chat_available = true; }
    // The time counts from the creation of the fixture, not from the logon or a prompt. Both
    // halves of the key fall due at the same moment, so the order of the two calls has to stay.
    void f1_at(int64_t after_ms) {
        s.console.schedule_key(t0 + after_ms, 0);
        s.console.schedule_key(t0 + after_ms, kF1);
    }
    // Appends the closing steps of a call: G at the menu, Enter at the goodbye, and the OK for the
    // modem test after the hang-up. Call it after the test's own steps, since the script runs in
    // order.
    void end_call() {
        s.caller->add(kSelect, "G\r");
        s.caller->add(kGoodbye, "\r");
        s.caller->add("AT\r", "OK\r\n");
    }
    SessionHost s;
    // Must stay below s: members are initialized in the order of declaration, and this one reads
    // its clock.
    const int64_t t0 = s.clock.now_ms();
};

TEST_F(ChatHookTest, F1AtTheMenuChatsAndComesBackToTheMenu) {
    s.caller->add(kLogon, "alice johnson wonder\r");
    s.caller->add(kSelect, "");  // the SysOp breaks in at the menu
    s.caller->add("Chat Active", "hello sysop\r");
    // One key both opens and closes the chat: open at 30 s, the SysOp types at 31 s, closed at 32
    // s. The caller answers the banner at once, so that line comes first in the expected text.
    f1_at(30000);
    s.console.schedule_keys(t0 + 31000, "hi alice\r");
    f1_at(32000);
    s.caller->add("Chat Ended", "");
    end_call();
    run_session(s.h);
    EXPECT_TRUE(s.caller->script_done());
    // Compared as one unbroken string, so stray output between the prompt, the bell, the chat and
    // the menu title would fail the test.
    const std::string chat = std::string(kSelect) + "\a" + kActive + "hello sysop\r\nhi alice\r\n" +
                             kEnded + "\r\n\r\n\r\n\r\n\r\n" +
                             "                        Ferngate Plus V1.00 - Main Menu";
    EXPECT_NE(s.sent().find(chat), std::string::npos) << s.sent();
}

TEST_F(ChatHookTest, ChatAtTheEditorPromptLeavesTheMessageIntact) {
    s.caller->add(kLogon, "alice johnson wonder\r");
    s.caller->add(kSelect, "E C\r");
    s.caller->add(" 1[", "first line of the comment\r");
    s.caller->add(" 2[", "second line\r");
    s.caller->add(" 3[", "\r");
    s.caller->add(kEditPrompt, "");  // the SysOp breaks in here
    s.caller->add("Chat Active", "one chat line\r");
    f1_at(20000);
    f1_at(25000);
    s.caller->add("Chat Ended", "");
    // L makes the editor print the message it still holds once the chat is over; S then writes it
    // to the comment file.
    s.caller->add(kEditPrompt, "L\r");
    s.caller->add(kEditPrompt, "S\r");
    end_call();
    run_session(s.h);
    EXPECT_TRUE(s.caller->script_done());
    const std::string out = s.sent();
    EXPECT_NE(out.find(std::string(kEditPrompt) + "\a" + kActive + "one chat line\r\n" + kEnded +
                       "\r\n    [S]ave, [A]bort, [L]ist, " + kEditPrompt),
              std::string::npos)
        << out;
    EXPECT_NE(out.find(" 1[first line of the comment\r\n 2[second line\r\n"), std::string::npos)
        << "the listing after the chat: " << out;
    const std::string saved = s.read_file("COMMENTS.FG");
    EXPECT_NE(saved.find("first line of the comment"), std::string::npos) << saved;
    EXPECT_NE(saved.find("second line"), std::string::npos) << saved;
    // The line typed in the chat contains "chat" and neither message line does, so a chat line
    // that slipped into the message would be found here.
    EXPECT_EQ(saved.find("chat"), std::string::npos) << saved;
}

TEST_F(ChatHookTest, PageFromTheMenuIsAnsweredWithF1) {
    s.caller->add(kLogon, "alice johnson wonder\r");
    s.caller->add(kSelect, "o\r");
    s.caller->add("Chat Active", "are you there?\r");
    f1_at(5000);
    f1_at(9000);
    s.caller->add("Chat Ended", "");
    end_call();
    run_session(s.h);
    EXPECT_TRUE(s.caller->script_done());
    const std::string out = s.sent();
    const size_t page = out.find("Press any key to cancel.\r\n\a");
    const size_t chat = out.find(kActive);
    ASSERT_NE(page, std::string::npos) << out;
    ASSERT_NE(chat, std::string::npos) << out;
    // F1 came 5 s into the call: a few bells, then the chat instead of the rest.
    const std::string bells = out.substr(page + 26, chat - page - 26);
    EXPECT_GE(bells.size(), 1u);
    EXPECT_LE(bells.size(), 3u);
    EXPECT_EQ(bells.find_first_not_of('\a'), std::string::npos) << bells;
    EXPECT_NE(out.find(std::string(kActive) + "are you there?\r\n" + kEnded), std::string::npos);
    EXPECT_NE(s.console.output().find("Alice Johnson is Paging..."), std::string::npos)
        << "the local screen names the caller";
    EXPECT_EQ(out.find("is Paging"), std::string::npos) << "the caller does not see it";
}

}  // namespace
}  // namespace fg

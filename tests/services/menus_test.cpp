// The menu in both modes, and the Enter pause after it.
#include "services/menus.h"

#include <gtest/gtest.h>

#include <string>

#include "core/prompts.h"
#include "tests/support/session_host.h"

namespace fg {
namespace {

// Sends the menu and the pause to a scripted caller and checks what reaches the line. One test
// ends the pause with an Enter before its time-out; the other shows the menu twice on one host,
// first as the short expert line and then as the full page.
TEST(Prompts, PressEnterIgnoresTypedAheadKeys) {
    SessionHost s;
    s.caller->add("Select", "\r");  // typed before the pause appears
    s.caller->add("Press <ENTER> to Continue...", "\r");
    show_menu(s.h);
    const int64_t start = s.clock.now_ms();
    press_enter(s.h, 60000);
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
    EXPECT_EQ(s.sent().find("Press <ENTER>"), std::string::npos);
    s.h.session.expert = false;
    const size_t from = s.sent().size();
    show_menu(s.h);
    const std::string menu = s.sent().substr(from);
    // The prompt is 16 spaces and 9 characters, so a last match at size - 25 means nothing follows
    // it.
    EXPECT_EQ(menu.rfind("                Select : "), menu.size() - 25);
    EXPECT_EQ(
        menu.find(
            "\r\n\r\n\r\n\r\n\r\n                        Ferngate Plus V1.00 - Main Menu\r\n"),
        0u);
}

}  // namespace
}  // namespace fg

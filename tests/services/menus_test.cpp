// The menu screens drawn from the rows given (the session's command table
// gives its own, tested with it), and the Enter pause after them.
#include "services/menus.h"

#include <gtest/gtest.h>

#include <string>

#include "core/prompts.h"
#include "tests/support/session_host.h"

namespace fg {
namespace {

TEST(Prompts, PressEnterIgnoresTypedAheadKeys) {
    SessionHost s;
    s.caller->add("Select", "\r");  // typed before the pause appears
    s.caller->add("Press <ENTER> to Continue...", "\r");
    show_menu(s.h, {});
    const int64_t start = s.clock.now_ms();
    press_enter(s.h, 60000);
    EXPECT_LT(s.clock.now_ms() - start, 60000);
    EXPECT_TRUE(s.caller->script_done());
}

// Each row at its place: the columns at 6, 30 and 52, an empty row as a bare
// line break, the expert list in its own order, the help lines in the rows'
// order with '*' for a chained argument, and no line for a hidden row.
TEST(Prompts, ScreensFromTheRowsGiven) {
    const MenuEntry rows[] = {
        {'B', 0, 2, "[B]ee", false, "Bee line.", 1},
        {'A', 0, 0, "[A]ay", true, "Ay line.", 0},
        {'Q', 2, 1, "[Q]ue", false, nullptr, -1},
        {'W'},
    };
    SessionHost s;
    s.h.session.expert = true;
    show_menu(s.h, rows);
    EXPECT_EQ(s.sent(), "\r\n  A,B  Select One (? for Help) : ");
    show_help(s.h, rows);
    EXPECT_NE(s.sent().find("Help\r\n\r\n       B - Bee line.\r\n      *A - Ay line.\r\n"
                            "               * Command"),
              std::string::npos)
        << s.sent();
    s.h.session.expert = false;
    const size_t from = s.sent().size();
    show_menu(s.h, rows);
    EXPECT_NE(s.sent().find("~\r\n\r\n      [A]ay" + std::string(41, ' ') + "[B]ee\r\n\r\n" +
                                std::string(30, ' ') + "[Q]ue\r\n\r\n\r\n\r\n\r\n",
                            from),
              std::string::npos)
        << s.sent().substr(from);
}

}  // namespace
}  // namespace fg

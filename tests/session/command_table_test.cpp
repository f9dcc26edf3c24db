// The command table: the menu screens drawn from its rows, as callers see
// them, and each level the table guards with the refusal it gives (or none,
// for the hidden warm boot), before the command would run.
#include <gtest/gtest.h>

#include <string>

#include "comm/call.h"
#include "services/menus.h"
#include "session/dispatch.h"
#include "tests/support/session_host.h"

namespace fg {
namespace {

// Compares the exact bytes a caller receives with fixed strings, driving the menu and the
// dispatcher directly instead of logging on. Output piles up in a SessionHost, so a check either
// starts on a fresh host or skips what was already sent. The level cases share one path: set the
// user, one configured level and expert mode, begin the call, dispatch a single line, then
// compare. The pause text below serves both as expected output and as the prompt on which the
// scripted caller presses Enter.
constexpr const char* kPause = "\t\tPress <ENTER> to Continue...";

TEST(CommandTable, MenuScreensFromTheTable) {
    SessionHost s;
    s.h.session.expert = true;
    show_menu(s.h, dispatch_menu());
    // W is absent from these letters. Their order is not that of the help: S comes after G here,
    // but after V there.
    EXPECT_EQ(s.sent(), "\r\n  D,U,C,L,T,R,E,K,V,I,H,X,B,G,S,O  Select One (? for Help) : ");
    // The sent text keeps growing, so this offset makes the next comparison cover only what
    // show_help adds.
    size_t from = s.sent().size();
    show_help(s.h, dispatch_menu());
    // The blank before the line break on the Goodbye line is part of the expected text; trimming
    // it fails the test.
    EXPECT_EQ(s.sent().substr(from),
              "\r\n\r\n"
              "                               Ferngate Plus Help\r\n\r\n"
              "      *D - Download a file from Ferngate Plus to you.\r\n"
              "      *U - Upload a file from you to Ferngate Plus.\r\n"
              "      *C - Change the current Ferngate Plus directory.\r\n"
              "       L - List the contents of the current directory.\r\n"
              "      *T - Type out a file from the current directory to the screen.\r\n"
              "           The file should be a text (ASCII) file.\r\n"
              "      *R - Read Personal or Public mail.\r\n"
              "      *E - Enter a Personal or Public message or SysOp Comment.\r\n"
              "      *K - Kill (delete) Personal mail messages.\r\n"
              "       V - View Ferngate Plus User list.\r\n"
              "       S - Shell-to-DOS.\r\n"
              "       I - Information display about Ferngate Plus.\r\n"
              "       H - Displays this message.\r\n"
              "       X - Toggles Expert mode (full menus) on and off.\r\n"
              "       B - Display the logon Bulletin again.\r\n"
              "       G - Goodbye (Logoff). Exit from Ferngate Plus. \r\n"
              "       O - Page the SysOp for Operator chat.\r\n"
              "               * Command chaining is permitted. Secondary command\r\n"
              "                 or information may be appended, separated by a space.\r\n"
              "              {} Denote default action (<RETURN> selects default).\r\n");
    // The same call with expert mode off must draw the full screen in place of the one-line
    // prompt.
    s.h.session.expert = false;
    from = s.sent().size();
    show_menu(s.h, dispatch_menu());
    EXPECT_EQ(s.sent().substr(from),
              "\r\n\r\n\r\n\r\n\r\n"
              "                        Ferngate Plus V1.00 - Main Menu\r\n"
              "                       ~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~\r\n"
              "\r\n"
              "      [D]ownload file         [R]ead mail           [I]nfo on Ferngate Plus\r\n"
              "      [U]pload file           [E]nter a message     [H]elp\r\n"
              "      [C]hange directory      [K]ill messages       [X]pert mode on/off\r\n"
              "      [L]ist directory        [V]iew userlist       [B]ulletin display\r\n"
              "      [T]ype file                                   [G]oodbye (log off)\r\n"
              "                              [S]hell-to-DOS        [O]perator chat\r\n"
              "\r\n"
              "                Select : ");
}

// Each guarded letter below its level and at it: the refusal's text and line
// breaks, the pause outside expert mode, and the command only at the level.
TEST(CommandTable, LevelsAndTheirRefusals) {
    struct Case {
        const char* name;
        const char* line;
        // A pointer to member lets one loop set a different level field in each row.
        int HostConfig::*level;
        // Measured against the caller's level 5: 6 is just out of reach, 5 just enough, 11 refuses
        // and -1 admits.
        int value;
        bool expert;
        std::string shown;  // the start of what the caller gets
    };
    // The refusals differ in leading and trailing line breaks, and the shell one has no bell, so
    // they cannot share one format.
    const std::string upload = "\r\n\a\tSorry! Insufficient security to upload a file.\r\n";
    const std::string users =
        "\r\n\r\n\r\n\a\tSorry! Insufficient security to view User list.\r\n\r\n";
    const std::string shell = "\r\n\r\n\tInsufficient security to execute a DOS Shell.\r\n\r\n";
    const std::string chdir =
        "\r\n\r\n\r\n\r\n\a\tSorry - You do not have permission to Change Directories\r\n\r\n";
    // Level 11 gives C this text of its own, while U and S at 11 keep their ordinary refusal.
    const std::string closed =
        "\r\n\r\n\r\n\r\n\a\t\tChange Directory function not enabled by SysOp\r\n\r\n";
    const Case cases[] = {
        {"U one above", "U", &HostConfig::upload_level, 6, true, upload},
        {"U nobody", "u x", &HostConfig::upload_level, 11, false, upload + kPause + "\r\n\r\n"},
        {"U at the level", "U", &HostConfig::upload_level, 5, true,
         "\r\n\r\n\t\tEnter Filename to Upload : "},
        {"V one above", "V", &HostConfig::view_level, 6, false, users + kPause + "\r\n\r\n"},
        {"V at the level", "v", &HostConfig::view_level, 5, true,
         "\r\n\r\n\r\n\t\tCurrent User list"},
        {"S one above", "S", &HostConfig::shell_level, 6, false, shell + kPause + "\r\n\r\n"},
        {"S nobody, expert", "s", &HostConfig::shell_level, 11, true, shell},
        {"S at the level", "S", &HostConfig::shell_level, 5, true,
         "\r\n\r\n\tCould not find FGREMOTE.BAT\r\n\r\n"},
        {"S everybody", "S", &HostConfig::shell_level, -1, true,
         "\r\n\r\n\tCould not find FGREMOTE.BAT\r\n\r\n"},
        {"C one above", "C SUB", &HostConfig::chdir_level, 6, false, chdir + kPause + "\r\n\r\n"},
        {"C switched off", "C SUB", &HostConfig::chdir_level, 11, true, closed},
        {"C at the level", "C", &HostConfig::chdir_level, 5, true,
         "\r\n\r\n\r\n Enter new path : "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SessionHost s;
        s.h.session.user = 0;  // ALICE JOHNSON, level 5
        // Member access binds before the pointer to member, so this reads as (s.h.cfg).*(c.level).
        s.h.cfg.*c.level = c.value;
        s.h.session.expert = c.expert;
        call_begin(s.h);
        // The Enter must be scripted before the dispatch, which runs through the pause before it
        // returns.
        if (!c.expert) s.caller->add(kPause, "\r");
        SessionControl ctl;
        dispatch_line(s.h, c.line, ctl);
        // Only the start is compared, because an admitted command may send more after its first
        // prompt. If less was sent, substr returns what there is and the check fails with the full
        // output.
        EXPECT_EQ(s.sent().substr(0, c.shown.size()), c.shown) << s.sent();
        if (!c.expert) {
            // The rows without expert mode are all refusals, so here the whole output must match:
            // nothing may follow the pause and its line breaks.
            EXPECT_EQ(s.sent(), c.shown);
        }
        EXPECT_FALSE(ctl.end);
        call_finish(s.h);
    }
}

// The warm boot has no refusal: below its level the letter is unknown.
TEST(CommandTable, WarmBootBelowItsLevelSaysNothing) {
    SessionHost s;
    s.h.session.user = 0;
    // One above the caller's level 5, the nearest value that still shuts the letter out.
    s.h.cfg.boot_level = 6;
    s.h.session.expert = true;
    SessionControl ctl;
    dispatch_line(s.h, "W", ctl);
    // Unlike the refusals above, not even a line break may be sent, so the reply does not reveal
    // that the letter exists.
    EXPECT_EQ(s.sent(), "");
    EXPECT_FALSE(ctl.end);
}

}  // namespace
}  // namespace fg

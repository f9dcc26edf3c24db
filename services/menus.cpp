// The main menu and the help and information screens.
#include "services/menus.h"

#include "comm/output.h"
#include "core/prompts.h"

namespace fg {
namespace {

// Prints the three fixed screens: the main menu, the help and the product information. Their texts
// are constant tables of string pieces, and put_lines hands a table to put_both piece by piece.
// The session's expert flag shapes the result: it replaces the full menu by a single prompt line
// and leaves out the Enter pause after help and information. The menu function only prints the
// choices; the answer has to be read by its caller.
constexpr long kScreenPauseMs = 120000;

// Lists the same sixteen letters as kMenu, so a command added to one has to be added to the other.
// The text ends without a line break, which keeps the cursor behind the question.
constexpr const char* kExpertPrompt =
    "  D,U,C,L,T,R,E,K,V,I,H,X,B,G,S,O  Select One (? for Help) : ";

constexpr const char* kMenu[] = {
    "                        Ferngate Plus V1.00 - Main Menu\r\n",
    "                       ~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~\r\n",
    "\r\n",
    "      [D]ownload file         [R]ead mail           [I]nfo on Ferngate Plus\r\n",
    "      [U]pload file           [E]nter a message     [H]elp\r\n",
    "      [C]hange directory      [K]ill messages       [X]pert mode on/off\r\n",
    "      [L]ist directory        [V]iew userlist       [B]ulletin display\r\n",
    "      [T]ype file                                   [G]oodbye (log off)\r\n",
    "                              [S]hell-to-DOS        [O]perator chat\r\n",
    "\r\n",
    "                Select : ",
};

// Pieces are joined as they stand: the line about {} has no line break and takes it from the piece
// after it.
constexpr const char* kHelp[] = {
    "\r\n\r\n",
    "                               Ferngate Plus Help\r\n\r\n",
    "      *D - Download a file from Ferngate Plus to you.\r\n",
    "      *U - Upload a file from you to Ferngate Plus.\r\n",
    "      *C - Change the current Ferngate Plus directory.\r\n",
    "       L - List the contents of the current directory.\r\n",
    "      *T - Type out a file from the current directory to the screen.\r\n",
    "           The file should be a text (ASCII) file.\r\n",
    "      *R - Read Personal or Public mail.\r\n",
    "      *E - Enter a Personal or Public message or SysOp Comment.\r\n",
    "      *K - Kill (delete) Personal mail messages.\r\n",
    "       V - View Ferngate Plus User list.\r\n",
    "       S - Shell-to-DOS.\r\n",
    "       I - Information display about Ferngate Plus.\r\n",
    "       H - Displays this message.\r\n",
    "       X - Toggles Expert mode (full menus) on and off.\r\n",
    "       B - Display the logon Bulletin again.\r\n",
    "       G - Goodbye (Logoff). Exit from Ferngate Plus. \r\n",
    "       O - Page the SysOp for Operator chat.\r\n",
    "               * Command chaining is permitted. Secondary command\r\n",
    "                 or information may be appended, separated by a space.\r\n",
    "              {} Denote default action (<RETURN> selects default).",
    "\r\n",
};

constexpr const char* kInfo[] = {
    "\r\n\r\n\r\n\r\n",
    "                            Ferngate Plus   V1.00\r\n\r\n",
    "      Ferngate Plus is a Shareware package I have developed to provide\r\n",
    "      easy file transfer capability between computers without the\r\n",
    "      overhead of the typical Bulletin Board programs. Ferngate Plus\r\n",
    "      adds the ability to have files transferred automatically between\r\n",
    "      Ferngate and Ferngate Plus systems. I hope you enjoy Ferngate\r\n",
    "      Plus and find it to be of use.\r\n\r\n",
};

// Taking the array by reference lets N be deduced, so a table can grow or shrink with no count or
// end marker to maintain.
template <size_t N>
void put_lines(Host& h, const char* const (&lines)[N]) {
    for (const char* line : lines) put_both(h, line);
}

}  // namespace

void show_menu(Host& h) {
    if (h.session.expert) {
        put_newlines(h, 1, 0);
        put_both(h, kExpertPrompt);
        return;
    }
    put_newlines(h, 5, 0);
    put_lines(h, kMenu);
}

void show_help(Host& h) {
    put_lines(h, kHelp);
    // The result of the pause is dropped, so show_help returns the same way however the wait of up
    // to two minutes ended.
    if (!h.session.expert) (void)press_enter(h, kScreenPauseMs);
}

void show_info(Host& h) {
    put_lines(h, kInfo);
    if (!h.session.expert) (void)press_enter(h, kScreenPauseMs);
}

}  // namespace fg

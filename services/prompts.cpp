// The main menu, the help and information screens, and the small prompts that
// every caller command uses: the Enter pause, the Continue question of paged
// listings, command chaining, upper-casing and the file-name check.
#include "services/prompts.h"

#include <cctype>
#include <cstring>

#include "comm/line_input.h"
#include "comm/modem.h"
#include "comm/output.h"
#include "console/console_prompts.h"

namespace fg {
namespace {

// Prints the menu, help and information screens and holds the small dialogues and text helpers
// that commands share. The questions treat the two kinds of session differently: for a remote
// caller, pending input is drained before the question, while a local session skips that step.
// Answers go into zeroed two-byte buffers, so an empty answer reads as the default. The text
// helpers work in place on buffers owned by the caller, and the file-name check reports a
// rejection itself before returning it.
constexpr long kScreenPauseMs = 120000;
constexpr long kContinueTimeoutMs = 300000;
constexpr long kSendMs = 1000;
constexpr int kCommandLineBytes = 128;  // what next_argument clears
constexpr size_t kMaxFileName = 12;

// Must offer the same letters as kMenu, since expert callers see this line instead of the table.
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

template <size_t N>
void put_lines(Host& h, const char* const (&lines)[N]) {
    for (const char* line : lines) put_both(h, line);
}

// The parameter is unsigned because isalnum is undefined for negative values, which a plain char
// above 127 can be. The test for '\0' is needed because strchr also finds the terminator of its
// string and would accept it. Slash, backslash, colon, space and the wildcards are not in the set,
// so a name with a path or a pattern is refused.
bool legal_name_char(unsigned char c) {
    return std::isalnum(c) || (c != '\0' && std::strchr(".!#$%&'()-@^_`{}~", c) != nullptr);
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
    if (!h.session.expert) press_enter(h, kScreenPauseMs);
}

void show_info(Host& h) {
    put_lines(h, kInfo);
    if (!h.session.expert) press_enter(h, kScreenPauseMs);
}

void press_enter(Host& h, long timeout_ms) {
    // Keys a remote caller typed ahead are dropped first, or one of them could end the pause
    // before the text was read.
    if (!h.session.local) drain_input(h);
    put_both(h, "\t\tPress <ENTER> to Continue...");
    // One character plus its terminator; neither the answer nor the result is looked at, so the
    // pause only delays and cannot report a lost call.
    char answer[2] = {};
    (void)input_line(h, 1, answer, 0, timeout_ms);
    put_newlines(h, 1, 0);
}

int ask_continue(Host& h) {
    char answer[2] = {};
    if (h.session.local) {
        put_both(h, "\t\tContinue? ({Y}/[N]) ");
        // No time limit is passed here, unlike the remote branch with its five minutes.
        console_input_line(h, 1, answer);
        h.os.console.out("\r\n");
        // Only N or n stops. An empty answer leaves answer[0] at zero and goes on, as the {Y}
        // default in the question promises.
        return (answer[0] == 'N' || answer[0] == 'n') ? kStop : kGoOn;
    }
    drain_input(h);
    put_both(h, "\t\tContinue? ({Y}/[N]) ");
    const int rc = input_line(h, 1, answer, kEchoOn, kContinueTimeoutMs);
    send_string(h, "\r\n", kSendMs);
    // The result is tested before the answer: a failed read also leaves the buffer empty, which
    // would otherwise count as yes and keep a listing running.
    if (rc != kInputOk) return kStop;
    return (answer[0] == 'N' || answer[0] == 'n') ? kStop : kGoOn;
}

// With line "T readme.txt", start 2 and max 12, the length is 12, so indexes 2 to 11 are copied,
// dest becomes "readme.txt" and 12 bytes of line are cleared. A start at or beyond the length
// gives an empty dest, and an argument longer than max is cut. The copy must come before the
// clearing, so dest may not overlap line; start may not be negative.
void next_argument(char* line, char* dest, int start, int max) {
    int n = 0;
    const int len = static_cast<int>(strnlen(line, kCommandLineBytes));
    for (int i = start; i < len && n < max; ++i) dest[n++] = line[i];
    dest[n] = '\0';
    // Clearing up to the terminator has the effect of clearing the whole
    // command line without reaching past a shorter buffer.
    std::memset(line, 0, static_cast<size_t>(len));
}

// Changes the text in place up to its terminator. The cast to unsigned char keeps toupper defined
// for characters above 127.
void upper_case(char* text) {
    for (; *text; ++text)
        *text = static_cast<char>(std::toupper(static_cast<unsigned char>(*text)));
}

int check_file_name(Host& h, const char* name) {
    // Looking one past the limit is enough to tell a long name from a fitting one: any name of 13
    // or more characters yields 13 and fails the test below, while "readme.txt" yields 10.
    const size_t len = strnlen(name, kMaxFileName + 1);
    bool legal = len > 0 && len <= kMaxFileName;
    // The loop stops at the first illegal character, and an empty or overlong name never enters
    // it.
    for (size_t i = 0; legal && i < len; ++i)
        legal = legal_name_char(static_cast<unsigned char>(name[i]));
    if (legal) return 0;
    put_newlines(h, 1, 1);
    put_both(h, "\tIllegal path/filename!");
    put_newlines(h, 2, 0);
    if (!h.session.expert) press_enter(h, kScreenPauseMs);
    return 1;
}

}  // namespace fg

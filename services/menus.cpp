// The main menu and the help and information screens.
#include "services/menus.h"

#include <iterator>
#include <string>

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

// The full menu: its heading, the six command rows with their columns, and
// the prompt; the expert prompt around its list of letters.
constexpr const char* kMenuHead[] = {
    "                        Ferngate Plus V1.00 - Main Menu\r\n",
    "                       ~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~\r\n",
    "\r\n",
};
constexpr int kMenuRows = 6;
constexpr size_t kMenuColumn[] = {6, 30, 52};
constexpr const char* kMenuTail[] = {
    "\r\n",
    "                Select : ",
};
constexpr const char* kExpertHead = "  ";
constexpr const char* kExpertTail = "  Select One (? for Help) : ";

constexpr const char* kHelpHead[] = {
    "\r\n\r\n",
    "                               Ferngate Plus Help\r\n\r\n",
};
constexpr const char* kHelpTail[] = {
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

void show_menu(Host& h, std::span<const MenuEntry> entries) {
    if (h.session.expert) {
        put_newlines(h, 1, 0);
        std::string prompt = kExpertHead;
        for (int place = 0; place < static_cast<int>(entries.size()); ++place)
            for (const MenuEntry& e : entries)
                if (e.expert == place) {
                    if (place > 0) prompt += ',';
                    prompt += e.letter;
                }
        put_both(h, (prompt + kExpertTail).c_str());
        return;
    }
    put_newlines(h, 5, 0);
    put_lines(h, kMenuHead);
    for (int row = 0; row < kMenuRows; ++row) {
        std::string line;
        for (size_t column = 0; column < std::size(kMenuColumn); ++column)
            for (const MenuEntry& e : entries)
                if (e.row == row && e.column == static_cast<int>(column)) {
                    line.resize(kMenuColumn[column], ' ');
                    line += e.label;
                }
        put_both(h, (line + "\r\n").c_str());
    }
    put_lines(h, kMenuTail);
}

void show_help(Host& h, std::span<const MenuEntry> entries) {
    put_lines(h, kHelpHead);
    for (const MenuEntry& e : entries)
        if (e.help != nullptr)
            put_both(h, (std::string("      ") + (e.chained ? '*' : ' ') + e.letter + " - " +
                         e.help + "\r\n")
                            .c_str());
    put_lines(h, kHelpTail);
    if (!h.session.expert) (void)press_enter(h, kScreenPauseMs);
}

void show_info(Host& h) {
    put_lines(h, kInfo);
    if (!h.session.expert) (void)press_enter(h, kScreenPauseMs);
}

}  // namespace fg

// The main menu (full, or the one-line prompt of expert mode) and the help
// and information screens, which pause for Enter outside expert mode. The
// menu and the help are drawn from the command table's rows that the session
// passes down (session/dispatch.cpp holds the table).
#pragma once

#include <span>

#include "host/host.h"

namespace fg {

// How one command shows on the menu screens.
struct MenuEntry {
    char letter = '\0';  // upper case; '\0' in a row that no screen shows
    // Its place in the full menu: one of the six command rows and one of the
    // three columns; row -1 for a command the menu does not list.
    int row = -1;
    int column = 0;
    const char* label = nullptr;  // "[D]ownload file"
    bool chained = false;         // takes a chained argument: '*' in the help
    const char* help = nullptr;   // its help line after "D - "; null: not in the help
    int expert = -1;              // its place in the expert prompt's list; -1: not listed
};

// The help screen lists the entries in their order.
void show_menu(Host& h, std::span<const MenuEntry> entries);
void show_help(Host& h, std::span<const MenuEntry> entries);
void show_info(Host& h);

}  // namespace fg

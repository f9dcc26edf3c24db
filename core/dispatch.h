// The command dispatch of a caller session: which operation a command line
// selects, in the order the lines are tested.
#pragma once

#include "core/host.h"

namespace fg {

// What a command tells the command loop.
struct SessionControl {
    bool end = false;  // ends the command loop
    int logoff = -1;   // the logoff reason to log at the end, -1 for none
};

using CommandRun = void (*)(Host&, SessionControl&);

enum class CommandWhere { Any, RemoteOnly, LocalOnly };

struct Command {
    char letter;  // upper case
    CommandWhere where;
    CommandRun run;
};

// True when the whole line is the word TIME in any case.
[[nodiscard]] bool dispatch_is_time(const char* line);
// The command that serves letter in this session, or null when the letter
// does nothing here (unknown, or not open to this session).
[[nodiscard]] const Command* dispatch_find(const Host& h, char letter);
// Runs the command line held in h.buf.response: at most one command.
void dispatch_line(Host& h, SessionControl& ctl);

}  // namespace fg

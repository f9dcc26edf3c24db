// The command dispatch of a caller session: the command table and the split
// of a command line into its letter and chained argument.
#pragma once

#include <optional>
#include <string_view>

#include "host/host.h"

namespace fg {

// What a command tells the command loop.
struct SessionControl {
    bool end = false;           // ends the command loop
    std::optional<int> logoff;  // the logoff reason (kOff...) to log at the end, if any
};

// A command line of the menu: the letter at index 0, a separator at index 1
// (any character), and the rest, the chained argument.
struct CommandLine {
    char letter = '\0';
    std::string_view arg;
};

using CommandRun = void (*)(Host&, std::string_view arg, SessionControl&);

enum class CommandWhere { Any, RemoteOnly, LocalOnly };

struct Command {
    char letter;  // upper case
    CommandWhere where;
    // The level a caller needs, or null when the command checks (and tells
    // of) its own levels. A caller below it does not see the command at all.
    int HostConfig::*level;
    CommandRun run;
};

[[nodiscard]] CommandLine dispatch_split(std::string_view line);
// True when the whole line is the word TIME in any case.
[[nodiscard]] bool dispatch_is_time(std::string_view line);
// The command that serves letter in this session, or null when the letter
// does nothing here (unknown, or not open to this session).
[[nodiscard]] const Command* dispatch_find(const Host& h, char letter);
// Runs the command of one menu line: at most one command.
void dispatch_line(Host& h, std::string_view line, SessionControl& ctl);

}  // namespace fg

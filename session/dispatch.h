// The command dispatch of a caller session: the command table and the split
// of a command line into its letter and chained argument.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "host/host.h"
#include "services/menus.h"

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

// How a caller below a command's level is told so, instead of the command
// running: the text between line breaks (the bell with the first), then the
// Enter pause outside expert mode. A command without a text is, below its
// level, a letter that does nothing.
struct Refusal {
    const char* text = nullptr;
    // The text when the level is above 10 (the SysOp closed it to all);
    // null: the text above.
    const char* closed = nullptr;
    int before = 0;  // line breaks before the text
    bool bell = false;
    int after = 0;  // line breaks after it
    long pause_ms = 0;
    bool drain_first = false;  // first wait until the caller has all that was sent
};

// One row of the command table: the letter as the menu screens show it, the
// sessions it serves, the level it needs with its refusal, and what runs.
struct Command {
    MenuEntry menu{};
    char also = '\0';  // a second letter for the same command ('?' for H)
    CommandWhere where = CommandWhere::Any;
    int HostConfig::*level = nullptr;  // null: open to every caller
    Refusal refusal{};
    CommandRun run = nullptr;
    // Runs after the command, and after its refusal too (the remote shell
    // gives the line back its call's speed and framing either way).
    void (*after)(Host&) = nullptr;
};

// The command table, in the order of the help screen.
[[nodiscard]] std::span<const Command> dispatch_commands();
// The rows of the table as the menu screens take them.
[[nodiscard]] std::span<const MenuEntry> dispatch_menu();

[[nodiscard]] CommandLine dispatch_split(std::string_view line);
// True when the whole line is the word TIME in any case.
[[nodiscard]] bool dispatch_is_time(std::string_view line);
// The command that serves letter in this session, or null when the letter
// does nothing here (unknown, not open to this session, or hidden below its
// level). A command that refuses a caller below its level is found.
[[nodiscard]] const Command* dispatch_find(const Host& h, char letter);
// Runs the command of one menu line: at most one command.
void dispatch_line(Host& h, std::string_view line, SessionControl& ctl);

}  // namespace fg

// The command table of the session: one row per command gives its menu
// place, help line and expert-prompt place (the menu screens are drawn from
// these rows), the sessions it serves, and the level it needs with the
// refusal a caller below it gets; the commands themselves check no level of
// their own. A letter in either case selects its command whatever follows
// it; the rest of the line may be the command's chained argument.
#include "session/dispatch.h"

#include <strings.h>

#include <array>
#include <cctype>
#include <iterator>

#include "comm/output.h"
#include "comm/uart.h"
#include "console/local_shell.h"
#include "core/accounts.h"
#include "core/log.h"
#include "core/prompts.h"
#include "core/text_display.h"
#include "files/dir_change.h"
#include "files/dir_list.h"
#include "files/download.h"
#include "files/type_file.h"
#include "files/upload.h"
#include "mail/editor.h"
#include "mail/mail_read.h"
#include "services/chat.h"
#include "services/menus.h"
#include "services/remote_shell.h"
#include "services/time_show.h"
#include "services/user_list.h"
#include "session/goodbye.h"
#include "session/warm_boot.h"

namespace fg {
namespace {

// Turns one typed menu line into at most one handler call. dispatch_line first tests for the whole
// word TIME, then splits the line, looks the letter up in kCommands and runs the row's function.
// The handlers share one signature, so those that need no argument or control leave that parameter
// unnamed. A handler ends the session only through SessionControl, which the command loop reads
// after the handler has returned.
constexpr long kBulletinPauseMs = 60000;

void cmd_bulletin(Host& h, std::string_view, SessionControl&) {
    // A negative result from show_text_file skips the pause, so the caller is not asked to confirm
    // a text that was not shown. How the pause ended makes no difference here.
    if (show_text_file(h, "FERNGATE.BUL", kShowPlain) >= 0) (void)press_enter(h, kBulletinPauseMs);
}

void cmd_message(Host& h, std::string_view arg, SessionControl&) {
    enter_message(h, kEditorAskKind, arg);
}

void cmd_goodbye(Host& h, std::string_view, SessionControl& ctl) {
    ctl.end = true;
    if (goodbye(h) == kGoodbyeReturn) {
        ctl.end = false;
        return;
    }
    ctl.logoff = kOffNormal;
}

void cmd_change(Host& h, std::string_view arg, SessionControl&) { change_directory(h, arg); }
void cmd_local_shell(Host& h, std::string_view, SessionControl&) { local_shell(h); }
void cmd_remote_shell(Host& h, std::string_view, SessionControl&) { remote_shell(h); }
// After the remote shell (or its refusal) the line gets the call's speed and
// framing again.
void line_back(Host& h) {
    if (SerialPort* p = host_line(h)) com_set_line(h, *p, h.session.connect_speed, 'N', 8, 1);
}

void cmd_download(Host& h, std::string_view arg, SessionControl&) { download_file(h, arg); }
void cmd_upload(Host& h, std::string_view arg, SessionControl&) { upload_file(h, arg); }
void cmd_help(Host& h, std::string_view, SessionControl&) { show_help(h, dispatch_menu()); }
void cmd_info(Host& h, std::string_view, SessionControl&) { show_info(h); }
void cmd_kill(Host& h, std::string_view arg, SessionControl&) { kill_mail(h, arg); }
void cmd_page(Host& h, std::string_view, SessionControl&) { (void)page_operator(h); }
void cmd_list(Host& h, std::string_view, SessionControl&) { list_directory(h); }
void cmd_read(Host& h, std::string_view arg, SessionControl&) { read_mail(h, arg); }
void cmd_type(Host& h, std::string_view arg, SessionControl&) { type_file(h, arg); }
void cmd_users(Host& h, std::string_view, SessionControl&) { list_users(h); }
void cmd_warm_boot(Host& h, std::string_view, SessionControl& ctl) { warm_boot(h, ctl); }
void cmd_expert(Host& h, std::string_view, SessionControl&) {
    h.session.expert = !h.session.expert;
}

constexpr long kPause60 = 60000;
constexpr long kPause120 = 120000;

// Every command: where the menu shows it (row, column, label), its help line
// ('*' when it takes a chained argument) and its place in the expert
// prompt, the sessions it serves, the level it needs and how a caller below
// that level is refused. In the order of the help screen.
constexpr Command kCommands[] = {
    {.menu = {'D', 0, 0, "[D]ownload file", true, "Download a file from Ferngate Plus to you.", 0},
     .where = CommandWhere::RemoteOnly,
     .run = cmd_download},
    {.menu = {'U', 1, 0, "[U]pload file", true, "Upload a file from you to Ferngate Plus.", 1},
     .where = CommandWhere::RemoteOnly,
     .level = &HostConfig::upload_level,
     .refusal = {.text = "\tSorry! Insufficient security to upload a file.",
                 .before = 1,
                 .bell = true,
                 .after = 1,
                 .pause_ms = kPause60},
     .run = cmd_upload},
    {.menu = {'C', 2, 0, "[C]hange directory", true, "Change the current Ferngate Plus directory.",
              2},
     .level = &HostConfig::chdir_level,
     .refusal = {.text = "\tSorry - You do not have permission to Change Directories",
                 .closed = "\t\tChange Directory function not enabled by SysOp",
                 .before = 4,
                 .bell = true,
                 .after = 2,
                 .pause_ms = kPause120},
     .run = cmd_change},
    {.menu = {'L', 3, 0, "[L]ist directory", false, "List the contents of the current directory.",
              3},
     .run = cmd_list},
    {.menu = {'T', 4, 0, "[T]ype file", true,
              "Type out a file from the current directory to the screen.\r\n"
              "           The file should be a text (ASCII) file.",
              4},
     .run = cmd_type},
    {.menu = {'R', 0, 1, "[R]ead mail", true, "Read Personal or Public mail.", 5}, .run = cmd_read},
    {.menu = {'E', 1, 1, "[E]nter a message", true,
              "Enter a Personal or Public message or SysOp Comment.", 6},
     .run = cmd_message},
    {.menu = {'K', 2, 1, "[K]ill messages", true, "Kill (delete) Personal mail messages.", 7},
     .run = cmd_kill},
    {.menu = {'V', 3, 1, "[V]iew userlist", false, "View Ferngate Plus User list.", 8},
     .level = &HostConfig::view_level,
     .refusal = {.text = "\tSorry! Insufficient security to view User list.",
                 .before = 3,
                 .bell = true,
                 .after = 2,
                 .pause_ms = kPause60},
     .run = cmd_users},
    {.menu = {'S', 5, 1, "[S]hell-to-DOS", false, "Shell-to-DOS.", 14},
     .where = CommandWhere::RemoteOnly,
     .level = &HostConfig::shell_level,
     .refusal = {.text = "\tInsufficient security to execute a DOS Shell.",
                 .before = 2,
                 .after = 2,
                 .pause_ms = kPause60,
                 .drain_first = true},
     .run = cmd_remote_shell,
     .after = line_back},
    {.menu = {'I', 0, 2, "[I]nfo on Ferngate Plus", false,
              "Information display about Ferngate Plus.", 9},
     .run = cmd_info},
    {.menu = {'H', 1, 2, "[H]elp", false, "Displays this message.", 10},
     .also = '?',
     .run = cmd_help},
    {.menu = {'X', 2, 2, "[X]pert mode on/off", false,
              "Toggles Expert mode (full menus) on and off.", 11},
     .run = cmd_expert},
    {.menu = {'B', 3, 2, "[B]ulletin display", false, "Display the logon Bulletin again.", 12},
     .run = cmd_bulletin},
    {.menu = {'G', 4, 2, "[G]oodbye (log off)", false,
              "Goodbye (Logoff). Exit from Ferngate Plus. ", 13},
     .run = cmd_goodbye},
    {.menu = {'O', 5, 2, "[O]perator chat", false, "Page the SysOp for Operator chat.", 15},
     .run = cmd_page},
    // The local session's S: the menu and help lines are the remote one's.
    {.menu = {.letter = 'S'}, .where = CommandWhere::LocalOnly, .run = cmd_local_shell},
    // The warm boot is hidden: below its level the letter does nothing.
    {.menu = {.letter = 'W'},
     .where = CommandWhere::RemoteOnly,
     .level = &HostConfig::boot_level,
     .run = cmd_warm_boot},
};

constexpr auto kMenuEntries = [] {
    std::array<MenuEntry, std::size(kCommands)> entries{};
    for (size_t i = 0; i < entries.size(); ++i) entries[i] = kCommands[i].menu;
    return entries;
}();

bool serves(const Host& h, const Command& c) {
    if (c.where == CommandWhere::RemoteOnly && h.session.local) return false;
    return c.where != CommandWhere::LocalOnly || h.session.local;
}

bool level_allows(const Host& h, const Command& c) {
    return c.level == nullptr || account_allows(h, h.cfg.*c.level);
}

void refuse(Host& h, const Command& c) {
    const Refusal& r = c.refusal;
    if (r.drain_first)
        if (SerialPort* p = host_line(h)) com_tx_drain(h, *p);
    const bool closed = r.closed != nullptr && h.cfg.*c.level >= kLevelNobody;
    put_newlines(h, r.before, r.bell ? 1 : 0);
    put_both(h, closed ? r.closed : r.text);
    put_newlines(h, r.after, 0);
    if (!h.session.expert) (void)press_enter(h, r.pause_ms);
}

}  // namespace

// The returned arg is a view into line, not a copy, so the text behind line must outlive it.
CommandLine dispatch_split(std::string_view line) {
    CommandLine c;
    if (line.empty()) return c;
    c.letter = line[0];
    // "D X" has size 3 and gives "X"; "DXY" gives "Y". "D " and "D" leave arg empty, and the size
    // test also keeps substr from throwing on a one-character line.
    if (line.size() >= 3) c.arg = line.substr(2);
    return c;
}

bool dispatch_is_time(std::string_view line) {
    // The length is tested first because a string_view need not end in a null; "TIMES" and "TIM"
    // both fail here and go on as the letter T.
    return line.size() == 4 && strncasecmp(line.data(), "TIME", 4) == 0;
}

std::span<const Command> dispatch_commands() { return kCommands; }

std::span<const MenuEntry> dispatch_menu() { return kMenuEntries; }

const Command* dispatch_find(const Host& h, char letter) {
    const char up = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
    if (up == '\0') return nullptr;
    for (const Command& c : kCommands) {
        if ((c.menu.letter != up && c.also != up) || !serves(h, c)) continue;
        return level_allows(h, c) || c.refusal.text != nullptr ? &c : nullptr;
    }
    return nullptr;
}

void dispatch_line(Host& h, std::string_view line, SessionControl& ctl) {
    // The whole word TIME is its own command, not T with an argument.
    if (dispatch_is_time(line)) {
        show_time(h);
        return;
    }
    const CommandLine c = dispatch_split(line);
    const Command* cmd = dispatch_find(h, c.letter);
    if (cmd == nullptr) return;
    if (level_allows(h, *cmd))
        cmd->run(h, c.arg, ctl);
    else
        refuse(h, *cmd);
    if (cmd->after != nullptr) cmd->after(h);
}

}  // namespace fg

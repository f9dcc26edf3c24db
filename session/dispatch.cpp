// The command table of the session: a letter in either case selects its
// command whatever follows it; the rest of the line may be the command's
// chained argument.
#include "session/dispatch.h"

#include <strings.h>

#include <cctype>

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

constexpr long kBulletinPauseMs = 60000;

void cmd_bulletin(Host& h, std::string_view, SessionControl&) {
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
// The local shell for the SysOp at the keyboard, the remote shell for a
// caller, after which the line gets the call's speed and framing again.
void cmd_shell(Host& h, std::string_view, SessionControl&) {
    if (h.session.local) {
        local_shell(h);
        return;
    }
    remote_shell(h);
    if (SerialPort* p = host_line(h)) com_set_line(h, *p, h.session.connect_speed, 'N', 8, 1);
}

void cmd_download(Host& h, std::string_view arg, SessionControl&) { download_file(h, arg); }
void cmd_upload(Host& h, std::string_view arg, SessionControl&) { upload_file(h, arg); }
void cmd_help(Host& h, std::string_view, SessionControl&) { show_help(h); }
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

// In the order the letters are tested.
constexpr Command kCommands[] = {
    {'B', CommandWhere::Any, nullptr, cmd_bulletin},
    {'C', CommandWhere::Any, nullptr, cmd_change},
    {'D', CommandWhere::RemoteOnly, nullptr, cmd_download},
    {'E', CommandWhere::Any, nullptr, cmd_message},
    {'G', CommandWhere::Any, nullptr, cmd_goodbye},
    {'H', CommandWhere::Any, nullptr, cmd_help},
    {'?', CommandWhere::Any, nullptr, cmd_help},
    {'I', CommandWhere::Any, nullptr, cmd_info},
    {'K', CommandWhere::Any, nullptr, cmd_kill},
    {'L', CommandWhere::Any, nullptr, cmd_list},
    {'O', CommandWhere::Any, nullptr, cmd_page},
    {'R', CommandWhere::Any, nullptr, cmd_read},
    {'S', CommandWhere::Any, nullptr, cmd_shell},
    {'T', CommandWhere::Any, nullptr, cmd_type},
    {'U', CommandWhere::RemoteOnly, nullptr, cmd_upload},
    {'V', CommandWhere::Any, nullptr, cmd_users},
    // The warm boot is hidden: below its level the letter does nothing.
    {'W', CommandWhere::RemoteOnly, &HostConfig::boot_level, cmd_warm_boot},
    {'X', CommandWhere::Any, nullptr, cmd_expert},
};

bool open_here(const Host& h, const Command& c) {
    if (c.where == CommandWhere::RemoteOnly && h.session.local) return false;
    if (c.where == CommandWhere::LocalOnly && !h.session.local) return false;
    return c.level == nullptr || account_allows(h, h.cfg.*c.level);
}

}  // namespace

CommandLine dispatch_split(std::string_view line) {
    CommandLine c;
    if (line.empty()) return c;
    c.letter = line[0];
    if (line.size() >= 3) c.arg = line.substr(2);
    return c;
}

bool dispatch_is_time(std::string_view line) {
    return line.size() == 4 && strncasecmp(line.data(), "TIME", 4) == 0;
}

const Command* dispatch_find(const Host& h, char letter) {
    const char up = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
    for (const Command& c : kCommands)
        if (c.letter == up) return open_here(h, c) ? &c : nullptr;
    return nullptr;
}

void dispatch_line(Host& h, std::string_view line, SessionControl& ctl) {
    // The whole word TIME is its own command, not T with an argument.
    if (dispatch_is_time(line)) {
        show_time(h);
        return;
    }
    const CommandLine c = dispatch_split(line);
    if (const Command* cmd = dispatch_find(h, c.letter)) cmd->run(h, c.arg, ctl);
}

}  // namespace fg

// The dispatch table of the session: a letter in either case selects its
// command whatever follows it; the rest of the line may be the command's
// chained argument, which the command itself reads from h.buf.response.
#include "core/dispatch.h"

#include <strings.h>

#include <cctype>
#include <cstring>
#include <iterator>

#include "console/local_shell.h"
#include "core/log.h"
#include "core/warm_boot.h"
#include "files/text_display.h"
#include "mail/editor.h"
#include "mail/mail_read.h"
#include "services/goodbye.h"
#include "services/prompts.h"
#include "services/user_list.h"

namespace fg {
namespace {

constexpr long kBulletinPauseMs = 60000;

void cmd_bulletin(Host& h, SessionControl&) {
    if (show_text_file(h, "FERNGATE.BUL", kShowPlain) >= 0) press_enter(h, kBulletinPauseMs);
}

void cmd_message(Host& h, SessionControl&) { enter_message(h, kEditorAskKind); }

void cmd_goodbye(Host& h, SessionControl& ctl) {
    ctl.end = true;
    if (goodbye(h) == kGoodbyeReturn) {
        ctl.end = false;
        return;
    }
    if (h.cfg.log_enabled) ctl.logoff = kOffNormal;
}

void cmd_help(Host& h, SessionControl&) { show_help(h); }
void cmd_info(Host& h, SessionControl&) { show_info(h); }
void cmd_kill(Host& h, SessionControl&) { kill_mail(h); }
void cmd_read(Host& h, SessionControl&) { read_mail(h); }
void cmd_shell(Host& h, SessionControl&) { local_shell(h); }
void cmd_type(Host& h, SessionControl&) { type_file(h); }
void cmd_users(Host& h, SessionControl&) { list_users(h); }
void cmd_expert(Host& h, SessionControl&) { h.session.expert = !h.session.expert; }

// In the order the letters are tested.
constexpr Command kCommands[] = {
    {'B', CommandWhere::Any, cmd_bulletin},    {'E', CommandWhere::Any, cmd_message},
    {'G', CommandWhere::Any, cmd_goodbye},     {'H', CommandWhere::Any, cmd_help},
    {'?', CommandWhere::Any, cmd_help},        {'I', CommandWhere::Any, cmd_info},
    {'K', CommandWhere::Any, cmd_kill},        {'R', CommandWhere::Any, cmd_read},
    {'S', CommandWhere::LocalOnly, cmd_shell}, {'T', CommandWhere::Any, cmd_type},
    {'V', CommandWhere::Any, cmd_users},       {'W', CommandWhere::RemoteOnly, warm_boot},
    {'X', CommandWhere::Any, cmd_expert},
};

bool open_here(const Host& h, const Command& c) {
    if (c.where == CommandWhere::RemoteOnly && h.session.local) return false;
    if (c.where == CommandWhere::LocalOnly && !h.session.local) return false;
    if (c.letter == 'W') return warm_boot_allowed(h);
    return true;
}

}  // namespace

bool dispatch_is_time(const char* line) { return strcasecmp(line, "TIME") == 0; }

const Command* dispatch_find(const Host& h, char letter) {
    const char up = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
    for (const Command& c : kCommands)
        if (c.letter == up) return open_here(h, c) ? &c : nullptr;
    return nullptr;
}

void dispatch_line(Host& h, SessionControl& ctl) {
    char* line = h.buf.response.data();
    if (dispatch_is_time(line)) {
        // The whole word TIME is not the T command: the line is used up and
        // the menu comes again.
        std::memset(line, 0, std::strlen(line));
        return;
    }
    if (const Command* c = dispatch_find(h, line[0])) c->run(h, ctl);
}

}  // namespace fg

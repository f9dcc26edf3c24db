// Command T. The host's private files of the boot directory (configuration,
// log, other callers' mail), by whatever name or link they are reached, are
// shown only to the SysOp level, the SSH host key to nobody; others get "not
// found".
#include "files/type_file.h"

#include <string>

#include "comm/line_input.h"
#include "comm/output.h"
#include "console/console_prompts.h"
#include "core/accounts.h"
#include "core/boot_dir.h"
#include "core/prompts.h"
#include "core/text_display.h"

namespace fg {

namespace {

constexpr int kPageLines = 20;         // a Continue question once the count passes this
constexpr long kPagePauseMs = 120000;  // the Enter pause after the file
constexpr long kNameTimeoutMs = 60000;
constexpr size_t kTypeNameMax = 40;  // chained T argument
constexpr int kTypeInputMax = 12;    // typed T file name

// The T command's file name, chained or asked for; false when the input
// ended by timeout or the call is over.
bool type_file_name(Host& h, std::string_view arg, std::string& name) {
    if (!arg.empty()) {
        name = arg.substr(0, kTypeNameMax);
        return true;
    }
    if (h.session.expert) {
        put_newlines(h, 1, 0);
    } else {
        put_both(h, "\r\n\r\n");
        put_both(h, "       Enter the name of the file to be displayed. The output will be\r\n");
        put_both(h, "       paused every 21 lines. Attempting to view binary files (.EXE,\r\n");
        put_both(h, "       .COM, .ZIP, etc.) will produce VERY unpredictable results!\r\n\r\n");
    }
    put_both(h, "                Enter Filename : ");
    if (h.session.local) {
        char typed[kTypeInputMax + 1] = {};
        console_input_line(h, kTypeInputMax, typed);
        name = typed;
        return true;
    }
    LineInput in = input_line(h, kTypeInputMax, kEchoOn, kNameTimeoutMs);
    name = in.text;
    return in.ok();
}

void type_lines(Host& h, DosFile& f) {
    LineReader in(f);
    int count = 0;
    put_newlines(h, 4, 0);
    while (in.next()) {
        std::string shown = display_line(in.text());
        put_both(h, shown.c_str());
        count += type_screen_lines(static_cast<int>(shown.size()));
        if (count > kPageLines) {
            if (ask_continue(h) == kStop) break;
            count = 0;
        }
    }
}

}  // namespace

void type_file(Host& h, std::string_view arg) {
    std::string name;
    // An illegal name ends the command after check_file_name's own message and
    // pause; a timeout or the end of the call ends it without a pause.
    if (!type_file_name(h, arg, name) || check_file_name(h, name) != 0) return;
    // The file opened is checked, not the name typed: a link to a private
    // file is refused like the file itself.
    DosFile f = h.os.fs.open(name, OpenMode::Read, true);
    if (f.is_open() &&
        (host_key_file(h, f) || (boot_file_private(h, f) && !account_allows(h, h.cfg.sysop_level))))
        (void)f.close();
    if (f.is_open()) {
        type_lines(h, f);
        (void)f.close();
    } else {
        put_newlines(h, 2, 0);
        put_bothf(h, "\t\t%cERROR!! %s%s", 7, name.c_str(), " not found!!\r\n");
    }
    put_newlines(h, 2, 0);
    if (!h.session.expert) (void)press_enter(h, kPagePauseMs);
}

}  // namespace fg

// The remote shell: the level check, FGREMOTE.BAT looked for in the session's
// current directory (not the boot directory), its command line on the local
// screen, and the script run on a pseudo-terminal bridged to the caller's
// line while the port is suspended. The host reads nothing from the line
// meanwhile; a carrier lost or a stop request ends the script and the call.
#include "services/remote_shell.h"

#include <optional>

#include "comm/output.h"
#include "comm/uart.h"
#include "core/lend_call.h"
#include "core/prompts.h"
#include "platform/line_lend.h"

namespace fg {
namespace {

// Two line breaks, the text, two line breaks and, unless in expert mode, the
// Enter pause.
void shell_refused(Host& h, const char* text) {
    put_newlines(h, 2, 0);
    put_both(h, text);
    put_newlines(h, 2, 0);
    if (!h.session.expert) (void)press_enter(h, kShellPauseMs);
}

}  // namespace

std::string remote_shell_command(const Host& h) {
    return std::string(kShellScript) + " " + std::to_string(h.cfg.port) + " " +
           std::to_string(lend_call_speed(h));
}

void remote_shell(Host& h) {
    SerialPort* const port = host_line(h);
    if (port == nullptr) return;
    com_tx_drain(h, *port);
    DosFs& fs = h.os.fs;
    const std::optional<std::string> script = fs.to_host(kShellScript);
    const std::optional<std::string> dir = fs.to_host(fs.getcwd());
    if (!fs.open(kShellScript, OpenMode::Read, false).is_open() || !script || !dir) {
        shell_refused(h, "\tCould not find FGREMOTE.BAT");
        return;
    }
    h.os.console.out(remote_shell_command(h) + "\n");
    h.os.console.present();
    const LendResult r = lend_call_run(
        h, *port, *script, {std::to_string(h.cfg.port), std::to_string(lend_call_speed(h))}, *dir);
    // The reason a script did not start can name host paths: the console only.
    if (r.end == LendEnd::kNotStarted) h.os.console.out(r.error + "\n");
}

}  // namespace fg

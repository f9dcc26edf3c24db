// External protocols on the lent line. The batch file gets the port, the
// speed and the file name as three words of its own: no command line is
// handed to a shell to split, and the name has passed check_file_name.
#include "files/external_protocol.h"

#include <optional>

#include "comm/modem.h"
#include "comm/output.h"
#include "comm/uart.h"
#include "core/boot_dir.h"
#include "core/lend_call.h"
#include "platform/line_lend.h"

namespace fg {

namespace {

constexpr long kCallerTextMs = 1000;  // longest wait per try for room in the transmit ring

std::string batch_file(const std::string& batch) { return batch + ".BAT"; }

// What the local screen shows of how the batch file ended (the call's over
// state is lend_call_run's business), and what that makes of the run.
ExternalEnd external_ended(Host& h, const LendResult& r) {
    if (r.end == LendEnd::kNotStarted) h.os.console.out(r.error + "\n");
    if (r.end == LendEnd::kChildEnded && r.status != 0)
        h.os.console.out("DOS error! exit status " + std::to_string(r.status) + "\n");
    if (r.end == LendEnd::kNoRoom)
        h.os.console.out("Upload ended: the disk keeps its reserve free\n");
    h.os.console.present();
    if (r.end == LendEnd::kNoRoom) return ExternalEnd::NoRoom;
    return r.end == LendEnd::kChildEnded && r.status == 0 ? ExternalEnd::Succeeded
                                                          : ExternalEnd::Failed;
}

}  // namespace

long external_speed(const Host& h) { return lend_call_speed(h); }

std::string external_command(const Host& h, const std::string& batch, const std::string& name) {
    return boot_file(h.cfg, batch_file(batch)) + " " + std::to_string(h.cfg.port) + " " +
           std::to_string(external_speed(h)) + " " + name;
}

ExternalEnd external_run(Host& h, int protocol, bool download, const std::string& name,
                         const ExternalTexts& texts, const XferRoom& room) {
    const ExternalProtocol& p = h.cfg.protocols[static_cast<size_t>(protocol - 3)];
    const std::string& batch = download ? p.download_batch : p.upload_batch;
    const std::string command = external_command(h, batch, name);
    put_newlines(h, 2, 0);
    put_both(h, texts.ready.c_str());
    put_both(h, texts.line.c_str());
    h.os.console.out(texts.start);
    h.os.console.out("\n" + command + "\n");
    const CallOver why = h.session.local
                             ? CallOver::None
                             : send_string(h, texts.start.c_str(), kCallerTextMs, Scope::Call);
    h.os.console.present();
    // A call that is over lends no line (lend_call_run asks a local session's).
    SerialPort* const port = host_line(h);
    if (port == nullptr || why != CallOver::None) return ExternalEnd::Failed;

    DosFs& fs = h.os.fs;
    const std::optional<std::string> script = fs.to_host(boot_file(h.cfg, batch_file(batch)));
    const std::optional<std::string> dir = fs.to_host(fs.getcwd());
    if (!script) {
        // The boot directory's batch file lies on no drive: nothing to run.
        return external_ended(
            h, {LendEnd::kNotStarted, kChildNotStarted,
                "cannot run " + boot_file(h.cfg, batch_file(batch)) + ": no such drive or path"});
    }
    const LendResult r = lend_call_run(
        h, *port, *script, {std::to_string(h.cfg.port), std::to_string(external_speed(h)), name},
        dir ? *dir : std::string(),
        room ? std::function<bool()>([room] { return room(0); }) : nullptr);
    com_set_line(h, *port, h.session.connect_speed, 'N', 8, 1);
    // The caller's program still sends: it is told to stop, as a receiver
    // that gives up tells it.
    if (r.end == LendEnd::kNoRoom)
        xfer_cancel([&h](uint8_t b) { return put_byte_wait(h, b) == CallOver::None ? 0 : 1; });
    return external_ended(h, r);
}

}  // namespace fg

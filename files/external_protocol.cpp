// External protocols on the lent line. The batch file gets the port, the
// speed and the file name as three words of its own: no command line is
// handed to a shell to split, and the name is a plain entry of the current
// directory (the caller's has passed check_file_name).
#include "files/external_protocol.h"

#include <signal.h>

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

// How the run ended, as the local screen and the journal tell it.
std::string run_outcome(const LendResult& r) {
    const std::string status = " (status " + std::to_string(r.status) + ")";
    switch (r.end) {
        case LendEnd::kNotStarted:
            return "not started: " + r.error;
        case LendEnd::kChildEnded:
            return "exited with status " + std::to_string(r.status);
        case LendEnd::kCarrierLost:
            return "ended: the carrier was lost" + status;
        case LendEnd::kStopped:
            return "ended: the host stops" + status;
        case LendEnd::kNoRoom:
            return "ended: the disk keeps its reserve free" + status;
    }
    return "ended" + status;
}

// What the local screen and the journal are told of how the batch file
// ended (the call's over state is lend_call_run's business), and what that
// makes of the run. The caller learns nothing of it.
ExternalEnd external_ended(Host& h, const ExternalRun& run, const std::string& batch,
                           const LendResult& r) {
    const std::string line = std::string("external ") + (run.download ? "download " : "upload ") +
                             run.name + ": " + batch + " " + run_outcome(r);
    h.os.journal(line);
    // Headless, standard output is the journal, which has the line already.
    if (!h.os.console.headless()) h.os.console.out(line + "\n");
    if (r.end == LendEnd::kNoRoom)
        h.os.console.mirror("Upload ended: the disk keeps its reserve free\n");
    h.os.console.present();
    if (r.end == LendEnd::kNoRoom) return ExternalEnd::NoRoom;
    return r.end == LendEnd::kChildEnded && r.status == 0 ? ExternalEnd::Succeeded
                                                          : ExternalEnd::Failed;
}

}  // namespace

long external_speed(const Host& h) { return lend_call_speed(h); }

std::string external_command(const Host& h, const std::string& batch, const std::string& name) {
    return boot_file(h.cfg, batch) + " " + std::to_string(h.cfg.port) + " " +
           std::to_string(external_speed(h)) + " " + name;
}

ExternalEnd external_run(Host& h, const ExternalRun& run, const ExternalTexts& texts,
                         const XferRoom& room, std::optional<int64_t> file_size_limit) {
    const ExternalProtocol& p = h.cfg.protocols[static_cast<size_t>(run.protocol - 3)];
    const std::string batch = batch_file(run.download ? p.download_batch : p.upload_batch);
    const std::string command = external_command(h, batch, run.file);
    put_newlines(h, 2, 0);
    put_both(h, texts.ready.c_str());
    put_both(h, texts.line.c_str());
    h.os.console.mirror(texts.start);
    h.os.console.mirror("\n" + command + "\n");
    const CallOver why = h.session.local
                             ? CallOver::None
                             : send_string(h, texts.start.c_str(), kCallerTextMs, Scope::Call);
    h.os.console.present();
    // A call that is over lends no line (lend_call_run asks a local session's).
    SerialPort* const port = host_line(h);
    if (port == nullptr || why != CallOver::None) return ExternalEnd::Failed;

    DosFs& fs = h.os.fs;
    const std::optional<std::string> script = fs.to_host(boot_file(h.cfg, batch));
    const std::optional<std::string> dir = fs.to_host(fs.getcwd());
    if (!script) {
        // The boot directory's batch file lies on no drive: nothing to run.
        return external_ended(
            h, run, batch,
            {LendEnd::kNotStarted, kChildNotStarted,
             "cannot run " + boot_file(h.cfg, batch) + ": no such drive or path"});
    }
    LendResult r = lend_call_run(
        h, *port, *script,
        {std::to_string(h.cfg.port), std::to_string(external_speed(h)), run.file},
        dir ? *dir : std::string(),
        room ? std::function<bool()>([room] { return room(0); }) : nullptr, file_size_limit);
    // A program that ran into its file size limit (ended by SIGXFSZ, or
    // failing with the disk at its reserve) was stopped by the reserve before
    // the room watch saw it: it ends as one the watch ends.
    if (r.end == LendEnd::kChildEnded && file_size_limit &&
        (r.status == kChildSignalBase + SIGXFSZ || (r.status != 0 && room && !room(kFileChunk))))
        r.end = LendEnd::kNoRoom;
    com_set_line(h, *port, h.session.connect_speed, 'N', 8, 1);
    // The caller's program still sends: it is told to stop, as a receiver
    // that gives up tells it.
    if (r.end == LendEnd::kNoRoom)
        xfer_cancel([&h](uint8_t b) { return put_byte_wait(h, b) == CallOver::None ? 0 : 1; });
    return external_ended(h, run, batch, r);
}

}  // namespace fg

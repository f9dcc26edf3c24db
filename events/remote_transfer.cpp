// Call-event transfers in the status window.
#include "events/remote_transfer.h"

#include "comm/modem.h"
#include "comm/xmodem.h"
#include "core/log.h"
#include "core/xfer_host.h"
#include "events/remote_script.h"
#include "platform/dos_dir.h"

namespace fg {

namespace {

constexpr const char* kTempName = "FERNGATE.RCV";

// The directory of a local name (links on the way followed within the drive)
// and the name's own entry in it.
struct LocalPlace {
    DosDir dir;
    std::string entry;
};

LocalPlace local_place(Host& h, const std::string& local) {
    const size_t cut = local.find_last_of("\\:");
    const size_t from = cut == std::string::npos ? 0 : cut + 1;
    return {DosDir::open(h.os.fs, std::string_view(local).substr(0, from)), local.substr(from)};
}

// A new, empty temporary file of the directory. A leftover entry of its name
// (a file, or a link, which is removed as a link) is removed first; a
// directory of that name is not, and nothing is created.
DosFile open_temp(const DosDir& dir) {
    if (dir.kind(kTempName) != EntryKind::None) (void)dir.remove(kTempName);
    return dir.create(kTempName);
}

// The host's link, cancelled from this side once the event's time is up.
XferLink event_link(Host& h, const EventRun& run) {
    XferLink link = xfer_host_link(h);
    link.abort_check = [&h, end = run.end] { return passed(h, end) ? 1 : 0; };
    return link;
}

// A transfer that ended so that asking for it again is no use: the disk's
// reserve (or the disk itself) refused the file, or the event's time is up.
bool final_failure(XferResult r) {
    return r == XferResult::WriteError || r == XferResult::UserCancelled;
}

// Runs the receiver into file, which the disk's reserve bounds.
XferResult receive_into(Host& h, const EventRun& run, const CallTransfer& t, DosFile& file) {
    xfer_window_open(h, " Receiving " + t.file_name + " ", "# Blks Rcvd  : ", "# Bytes Rcvd : ");
    const XferBinaryLine binary(h);
    XferLink link = event_link(h, run);
    link.room = xfer_host_room(h, file);
    const XferResult r = xmodem_receive(file, link);
    xfer_window_close(h);
    return r;
}

// After a transfer: the remote's prompt, then the log line. A final failure
// is logged whether the prompt comes back or not, and ends the step.
StepEnd transfer_end(Host& h, const EventRun& run, const CallTransfer& t, bool ok, bool final) {
    if (final) {
        log_event_transfer(h, t.direction, t.file_name, false);
        (void)await_menu_prompt(h, run.end);  // the remote back at its prompt for the next step
        return StepEnd::Failed;
    }
    if (!await_menu_prompt(h, run.end)) return StepEnd::Again;
    log_event_transfer(h, t.direction, t.file_name, ok);
    return ok ? StepEnd::Done : StepEnd::Again;
}

}  // namespace

bool receive_check(Host& h, const std::string& local) {
    const LocalPlace place = local_place(h, local);
    DosFile f = open_temp(place.dir);
    if (!f.is_open()) return false;
    (void)f.close();
    (void)place.dir.remove(kTempName);
    return true;
}

StepEnd receive_remote_file(Host& h, const EventRun& run, int j) {
    const CallTransfer& t = event_step(h, run.k, j);
    const LocalPlace place = local_place(h, t.file_name);
    DosFile file = open_temp(place.dir);
    bool ok = false;
    bool final = false;
    if (!file.is_open()) {
        // The check before the request passed, so the disk changed since:
        // the remote is told to stop at once.
        xfer_cancel([&h](uint8_t b) { return put_byte_wait(h, b) == CallOver::None ? 0 : 1; });
        h.os.console.out("Unable to open destination file\n");
        log_event_file(h, EventFileTrouble::NoDestination, t.file_name);
    } else {
        const XferResult r = receive_into(h, run, t, file);
        final = final_failure(r);
        // On the disk before it takes the local name: a power loss after the
        // rename must not leave the name on a file whose data never got there.
        const bool committed = r == XferResult::Success && file.commit();
        ok = file.close() && committed;
        // The local name's entry is replaced: a link there is replaced as a
        // link, what it points at stays as it was.
        ok = ok &&
             place.dir.rename(kTempName, place.dir.entry_name(place.entry), RenameMode::Replace);
        if (!ok) (void)place.dir.remove(kTempName);
    }
    return transfer_end(h, run, t, ok, final);
}

StepEnd send_remote_file(Host& h, const EventRun& run, int j, const std::string& remote_name) {
    const CallTransfer& t = event_step(h, run.k, j);
    DosFile file = h.os.fs.open(t.file_name, OpenMode::Read, false);
    bool ok = false;
    bool final = false;
    if (file.is_open()) {
        const bool big = t.protocol == RemoteProtocol::Xmodem1K;
        const std::string title =
            " Sending " + remote_name + (big ? " via 1K-XModem " : " via XModem/Xmodem CRC ");
        xfer_window_open(h, title, "# Blks Sent  : ", "# Bytes Sent : ");
        const XferBinaryLine binary(h);
        XferLink link = event_link(h, run);
        const XferResult r = xmodem_send(big ? 1024 : 128, file, link);
        ok = r == XferResult::Success;
        final = r == XferResult::UserCancelled;
        xfer_window_close(h);
    }
    (void)file.close();
    return transfer_end(h, run, t, ok, final);
}

}  // namespace fg

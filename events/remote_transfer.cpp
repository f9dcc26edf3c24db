// Call-event transfers in the status window.
#include "events/remote_transfer.h"

#include "comm/modem.h"
#include "comm/xmodem.h"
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

// Runs the receiver into file: true on success (the file closed whole).
bool receive_into(Host& h, const CallTransfer& t, DosFile& file) {
    xfer_window_open(h, " Receiving " + t.file_name + " ", "# Blks Rcvd  : ", "# Bytes Rcvd : ");
    const XferBinaryLine binary(h);
    XferLink link = xfer_host_link(h);
    const XferResult r = xmodem_receive(file, link);
    xfer_window_close(h);
    return r == XferResult::Success;
}

}  // namespace

std::string receive_temp_name(const std::string& local) {
    const size_t cut = local.find_last_of("\\:");
    return (cut == std::string::npos ? std::string() : local.substr(0, cut + 1)) + kTempName;
}

bool receive_check(Host& h, const std::string& local) {
    const LocalPlace place = local_place(h, local);
    DosFile f = open_temp(place.dir);
    if (!f.is_open()) return false;
    (void)f.close();
    (void)place.dir.remove(kTempName);
    return true;
}

bool receive_remote_file(Host& h, int k, int j) {
    const CallTransfer& t = event_step(h, k, j);
    const LocalPlace place = local_place(h, t.file_name);
    DosFile file = open_temp(place.dir);
    bool ok = false;
    if (!file.is_open()) {
        // The check before the request passed, so the disk changed since:
        // the remote is told to stop at once.
        xfer_cancel([&h](uint8_t b) { return put_byte_wait(h, b) == CallOver::None ? 0 : 1; });
        h.os.console.out("Unable to open destination file\n");
        event_log_line(h, "\tUnable to open destination file " + t.file_name + "\n");
    } else {
        ok = receive_into(h, t, file);
        ok = file.close() && ok;
        // The local name's entry is replaced: a link there is replaced as a
        // link, what it points at stays as it was.
        ok = ok &&
             place.dir.rename(kTempName, place.dir.entry_name(place.entry), RenameMode::Replace);
        if (!ok) (void)place.dir.remove(kTempName);
    }
    if (!await_menu_prompt(h)) return false;
    event_log_line(h, "\tDownload of " + t.file_name + (ok ? " successful\n" : " failed!\n"));
    return ok;
}

bool send_remote_file(Host& h, int k, int j, const std::string& remote_name) {
    const CallTransfer& t = event_step(h, k, j);
    DosFile file = h.os.fs.open(t.file_name, OpenMode::Read, false);
    bool ok = false;
    if (file.is_open()) {
        const bool big = t.protocol == RemoteProtocol::Xmodem1K;
        const std::string title =
            " Sending " + remote_name + (big ? " via 1K-XModem " : " via XModem/Xmodem CRC ");
        xfer_window_open(h, title, "# Blks Sent  : ", "# Bytes Sent : ");
        const XferBinaryLine binary(h);
        XferLink link = xfer_host_link(h);
        ok = xmodem_send(big ? 1024 : 128, file, link) == XferResult::Success;
        xfer_window_close(h);
    }
    (void)file.close();
    if (!await_menu_prompt(h)) return false;
    event_log_line(h, "\tUpload of " + t.file_name + (ok ? " successful\n" : " failed!\n"));
    return ok;
}

}  // namespace fg

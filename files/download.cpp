// Command D: the name, the file, the protocol menu and the transfer.
#include "files/download.h"

#include <cstdio>
#include <string>

#include "comm/modem.h"
#include "comm/output.h"
#include "comm/uart.h"
#include "comm/xmodem.h"
#include "core/accounts.h"
#include "core/boot_dir.h"
#include "core/log.h"
#include "core/prompts.h"
#include "core/xfer_host.h"
#include "files/external_protocol.h"
#include "files/xfer_dialog.h"
#include "platform/dos_dir.h"

namespace fg {

namespace {

// The built-in sender with its window; true when the file went over whole.
bool send_builtin(Host& h, int protocol, DosFile& f, const std::string& name, long size) {
    const bool big = protocol == kProtocol1k;
    const long block = big ? kXferLongBlock : kXferShortBlock;
    const long blocks = size / block + (size % block != 0 ? 1 : 0);
    char text[160];
    std::snprintf(text, sizeof text, "\n\n\tReady to send %s : %ld bytes; %ld %s blocks\n",
                  name.c_str(), size, blocks, big ? "1K-XModem" : "XModem");
    // What the caller typed before the download text goes now: a NAK or "C"
    // that comes after the text is the caller's program asking for the start.
    if (SerialPort* p = host_line(h)) com_flush_rx(*p);
    open_send_window(h, text, big ? " 1K-XModem Download " : " XModem / XModem CRC Download ");
    const XferBinaryLine binary(h);
    XferLink link = xfer_host_link(h);
    link.early_start = true;
    const bool ok = xmodem_send(static_cast<int>(block), f, link) == XferResult::Success;
    xfer_window_close(h);
    return ok;
}

// The external sender for the entry named, as it is spelled on disk.
void send_external(Host& h, int protocol, const std::string& name, const std::string& entry,
                   long size) {
    const std::string& label = h.cfg.protocols[static_cast<size_t>(protocol - 3)].label;
    ExternalTexts t;
    t.ready = "\n\n\t\tReady to send " + name + " (" + std::to_string(size) + " bytes)\r\n";
    t.line = "\t\t out COM" + std::to_string(h.cfg.port) + " at " +
             std::to_string(external_speed(h)) + " baud via" + label + "\r\n\r\n";
    t.start = "\t\tStart your Download\r\n";
    (void)external_run(h, {protocol, true, name, entry}, t);
    log_download_start(h, name, label);
    xfer_wait(h, kXferSettleMs);
}

}  // namespace

void download_file(Host& h, std::string_view arg) {
    std::string name;
    if (!xfer_file_name(h, arg, "\t\tEnter Filename to Download : ", name)) return;
    if (check_file_name(h, name) != 0) return;
    // The file opened is checked, not the name typed: a link to a private
    // file is refused like the file itself.
    DosFile f = h.os.fs.open(name, OpenMode::Read, false);
    if (f.is_open() &&
        (host_key_file(h, f) || (boot_file_private(h, f) && !account_allows(h, h.cfg.sysop_level))))
        (void)f.close();
    if (!f.is_open()) {
        put_newlines(h, 2, 0);
        put_both(h, "\t\tFile not found!");
        put_newlines(h, 2, 0);
        if (!h.session.expert) (void)press_enter(h, kXferPromptMs);
        return;
    }
    const long size = static_cast<long>(f.size());
    const ProtocolChoice c = protocol_choice(h);
    if (!c.answered || !protocol_selects(h, c.number)) {
        (void)f.close();
        drain_input(h);
        return;
    }
    // The name as it is on disk: the case the caller typed, or the short
    // name, is no name the batch file's program could open.
    const std::string entry = DosDir::open(h.os.fs, "").entry_name(name);
    name = upper_case(name);
    if (c.number >= kProtocolFirstExternal) {
        send_external(h, c.number, name, entry, size);
    } else {
        const bool ok = send_builtin(h, c.number, f, name, size);
        xfer_result(h, ok, "\tDownload Complete.", "\tDownload -- FAILED!! --");
        log_download(h, name, ok);
    }
    xfer_close(h);
    (void)f.close();
    drain_input(h);
}

}  // namespace fg

// Command U: the level checks, the name, the overwrite and backup questions,
// the protocol menu and the transfer.
#include "files/upload.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <string>

#include "comm/line_input.h"
#include "comm/modem.h"
#include "comm/output.h"
#include "comm/xmodem.h"
#include "core/accounts.h"
#include "core/boot_dir.h"
#include "core/prompts.h"
#include "core/xfer_host.h"
#include "files/external_protocol.h"
#include "files/xfer_dialog.h"

namespace fg {

namespace {

// Longer than any name a caller may give (check_file_name), so no caller's
// file is ever taken for one; a leading "." keeps it out of listings.
constexpr const char* kTempPrefix = ".FGUPLOAD-";
constexpr int kTempTries = 10;

// The lock of an upload's temporary file: an flock on a descriptor of its
// own, so that it outlives the file's close and is let go only once the file
// has its name. A temporary nobody holds was left by a receiver that never
// finished (a host killed mid-upload) and is taken over by the next upload.
class TempLock {
public:
    TempLock() = default;
    TempLock(const TempLock&) = delete;
    TempLock& operator=(const TempLock&) = delete;
    ~TempLock() { release(); }
    // True when this process now holds the file open at fd.
    [[nodiscard]] bool take(int fd) {
        release();
        fd_ = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
        if (fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) == 0) return true;
        release();
        return false;
    }
    void release() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

struct UploadPlan {
    std::string name;      // upper-cased once a transfer is chosen
    bool replace = false;  // an existing file is to be replaced
    bool backup = false;   // and kept under its backup name
};

bool yes(const LineInput& in) { return in.ok() && (in.text == "Y" || in.text == "y"); }

bool sysop(const Host& h) { return account_allows(h, h.cfg.sysop_level); }

// True when no upload of this caller may write name, existing or to be
// created: the SSH host key, and below the SysOp level the host's private
// files and the files it runs.
bool locked(Host& h, const std::string& name) {
    if (host_key_file(h, name)) return true;
    return !sysop(h) && (boot_file_private(h, name) || host_run_file(h, name));
}

// True when the upload may write name: it lies on the drive (a dangling link
// does not) and is not locked.
bool target_usable(Host& h, const std::string& name) {
    return h.os.fs.to_host(name) && !locked(h, name);
}

// The existing file moved to its backup name (an older backup deleted
// first), or deleted. False, with the file still in place, when that cannot
// be done: the backup name is the file itself or a file locked for this
// caller, or the file system refuses.
bool make_room(Host& h, const UploadPlan& p) {
    const DosFs& fs = h.os.fs;
    if (!fs.exists(p.name)) return true;  // gone since the question
    if (!p.backup) return fs.remove(p.name);
    const std::string bak = upload_backup_name(p.name);
    const auto old_id = fs.identity(p.name);
    const auto bak_id = fs.identity(bak);
    if (!fs.to_host(bak) || (bak_id && bak_id == old_id)) return false;
    if (locked(h, bak)) return false;
    if (bak_id && !fs.remove(bak)) return false;
    return fs.rename(p.name, bak);
}

// The new file (the received temporary) in place of the old one.
bool install(Host& h, const UploadPlan& p, const std::string& temp) {
    const DosFs& fs = h.os.fs;
    // A new file never replaces one that has appeared since the question.
    if (!p.replace) return fs.rename(temp, p.name);
    if (!p.backup || !fs.exists(p.name)) return fs.replace(temp, p.name);
    if (!make_room(h, p)) return false;
    if (fs.replace(temp, p.name)) return true;
    (void)fs.rename(upload_backup_name(p.name), p.name);  // the old file back
    return false;
}

// A new temporary file in the current directory, held by lock; name says
// which. One left behind by a receiver that did not finish is emptied and
// used again, so that such leftovers never use up the names.
DosFile open_temp(Host& h, std::string& name, TempLock& lock) {
    for (int i = 0; i < kTempTries; ++i) {
        name = kTempPrefix + std::to_string(i) + ".TMP";
        const bool left = h.os.fs.exists(name);
        DosFile f = h.os.fs.open(name, left ? OpenMode::ReadWrite : OpenMode::Write, false);
        if (!f.is_open() || !lock.take(f.fd())) continue;
        if (left && ::ftruncate(f.fd(), 0) != 0) {
            lock.release();
            continue;
        }
        return f;
    }
    return {};
}

// The built-in receiver into a temporary file; true when the file is in place.
// A failed upload under a new name leaves what was received under that name
// (the blocks written, each of them acknowledged); one that was to replace a
// file leaves the old file as it was.
bool receive_builtin(Host& h, int protocol, const UploadPlan& p) {
    std::string temp;
    TempLock lock;
    DosFile f = open_temp(h, temp, lock);
    if (!f.is_open()) return false;  // the receiver is never started without a file
    const bool big = protocol == kProtocol1k;
    open_receive_window(h,
                        "\n\n\tReady to receive " + p.name +
                            (big ? " using 1K-XModem\n" : " using XModem/Xmodem CRC\n"),
                        big ? " 1K-XModem Upload " : " XModem / XModem CRC Upload ");
    const XferBinaryLine binary(h);
    XferLink link = xfer_host_link(h);
    link.room = xfer_host_room(h, f);  // the log and the mail keep their room
    const bool received = xmodem_receive(f, link) == XferResult::Success;
    xfer_window_close(h);
    const bool closed = f.close();
    const bool ok = received && closed && install(h, p, temp);
    // The partly received file gets its name as a new file would, never
    // in place of one that has appeared since.
    const bool kept = !ok && !received && closed && !p.replace && h.os.fs.rename(temp, p.name);
    if (!ok && !kept) (void)h.os.fs.remove(temp);
    return ok;
}

// The external protocol, after the old file has made room for the new one;
// false when it could not be run.
bool receive_external(Host& h, int protocol, const UploadPlan& p) {
    if (!target_usable(h, p.name) || (p.replace && !make_room(h, p))) return false;
    const std::string& label = h.cfg.protocols[static_cast<size_t>(protocol - 3)].label;
    ExternalTexts t;
    t.ready = "\t\tReady to receive " + p.name + " \r\n";
    t.line = "\t\t from COM" + std::to_string(h.cfg.port) + " at " +
             std::to_string(external_speed(h)) + " baud using" + label + "\r\n\r\n";
    t.start = "\t\tStart your Upload\r\n";
    external_run(h, protocol, false, p.name, t);
    xfer_log(h, "\tUpload of " + p.name + " using" + label + "\n");
    return true;
}

// The overwrite question and the backup question for an existing file;
// false when no transfer follows.
bool agree_replace(Host& h, UploadPlan& p) {
    put_newlines(h, 1, 0);
    put_both(h, "\t\tFile already exists!");
    put_newlines(h, 2, 0);
    // Nobody replaces a directory or a file locked for this caller.
    if (h.os.fs.is_dir(p.name) || locked(h, p.name) || !account_allows(h, h.cfg.overwrite_level)) {
        put_both(h, "\tUnable to overwrite existing file.");
        put_newlines(h, 1, 0);
        if (!h.session.expert) (void)press_enter(h, kXferPromptMs);
        return false;
    }
    put_both(h, "\t\tOverwrite existing file? (Y/N) : ");
    p.replace = yes(input_line(h, 1, kEchoOn, kXferPromptMs));
    if (p.replace) {
        put_newlines(h, 1, 0);
        put_both(h, "\t\tMake a backup of the existing file? (Y/N) : ");
        p.backup = yes(input_line(h, 1, kEchoOn, kXferPromptMs));
    }
    put_newlines(h, 1, 0);
    if (!p.replace) drain_input(h);
    return p.replace;
}

void upload_failed(Host& h, const std::string& name) {
    xfer_result(h, false, "", "\tUpload -- FAILED!! --");
    xfer_log(h, "\tUpload of " + name + " failed\n");
}

}  // namespace

std::string upload_backup_name(std::string_view name) {
    const size_t dot = name.find('.');
    std::string bak(name.substr(0, dot == std::string_view::npos ? name.size() : dot + 1));
    return bak + "BAK";
}

void upload_file(Host& h, std::string_view arg) {
    if (!account_allows(h, h.cfg.upload_level)) {
        put_newlines(h, 1, 1);
        put_both(h, "\tSorry! Insufficient security to upload a file.");
        put_newlines(h, 1, 0);
        if (!h.session.expert) (void)press_enter(h, kXferPromptMs);
        return;
    }
    UploadPlan p;
    if (!xfer_file_name(h, arg, "\t\tEnter Filename to Upload : ", p.name)) return;
    if (check_file_name(h, p.name) != 0) return;
    if (h.os.fs.exists(p.name) && !agree_replace(h, p)) return;
    const ProtocolChoice c = protocol_choice(h);
    if (!c.answered) {
        drain_input(h);
        return;
    }
    if (protocol_selects(h, c.number)) {
        p.name = upper_case(p.name);
        if (c.number >= kProtocolFirstExternal) {
            if (!receive_external(h, c.number, p)) upload_failed(h, p.name);
        } else if (!target_usable(h, p.name)) {
            upload_failed(h, p.name);
        } else {
            const bool ok = receive_builtin(h, c.number, p);
            xfer_result(h, ok, "\tUpload Complete", "\tUpload -- FAILED!! --");
            xfer_log(h, "\tUpload of " + p.name + (ok ? " successful\n" : " failed\n"));
        }
    }
    if (c.number >= kProtocolFirstExternal || !protocol_selects(h, c.number))
        xfer_wait(h, kXferSettleMs);
    xfer_close(h);
    drain_input(h);
}

}  // namespace fg

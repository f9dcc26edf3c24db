// Command U: the OVERWRITE: and SysOp levels, the name, the overwrite and backup questions,
// the protocol menu and the transfer.
#include "files/upload.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>

#include "comm/line_input.h"
#include "comm/modem.h"
#include "comm/output.h"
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

// Longer than any name a caller may give (check_file_name), so no caller's
// file is ever taken for one; a leading "." keeps it out of listings.
constexpr const char* kTempPrefix = ".FGUPLOAD-";
constexpr int kTempTries = 10;
// Where an external upload keeps the file it replaces while the program
// runs; followed by the process id, so leftovers of a host that was killed
// meanwhile are never taken for a file of this run (nor emptied as the
// receiver's leftovers are).
constexpr const char* kAsidePrefix = ".FGOLD-";

// The lock of an upload's temporary file: an flock on a descriptor of its
// own, so that it outlives the file's close and is let go only once the file
// has its name. A temporary nobody holds was left by a receiver that never
// finished (a host killed mid-upload) and is taken over by the next upload.
class TempLock {
public:
    explicit TempLock(FileOps& ops) : ops_(ops) {}
    TempLock(const TempLock&) = delete;
    TempLock& operator=(const TempLock&) = delete;
    ~TempLock() { release(); }
    // True when this process now holds the file open at fd.
    [[nodiscard]] bool take(int fd) {
        release();
        fd_ = ops_.fcntl(fd, F_DUPFD_CLOEXEC, 0);
        if (fd_ >= 0 && ops_.flock(fd_, LOCK_EX | LOCK_NB) == 0) return true;
        release();
        return false;
    }
    void release() {
        if (fd_ >= 0) (void)file_close(ops_, fd_);
        fd_ = -1;
    }

private:
    FileOps& ops_;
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
// created: the SSH host key and the boot directory's lock, and below the
// SysOp level the host's private files and the files it runs.
bool locked(Host& h, const std::string& name) {
    if (host_key_file(h, name) || host_lock_file(h, name)) return true;
    return !sysop(h) && (boot_file_private(h, name) || host_run_file(h, name));
}

// True when the upload may write name: the directory is open, the name lies
// on the drive and is not locked.
bool target_usable(Host& h, const DosDir& dir, const std::string& name) {
    return dir.is_open() && h.os.fs.to_host(name) && !locked(h, name);
}

// The entry the old file of entry moves to: the backup name as spelled on
// disk. Nothing when no backup may be made there: the backup name is the file
// itself, a file locked for this caller, or an entry that is neither a file
// nor a link to one (which is replaced as a link, never followed).
std::optional<std::string> backup_entry(Host& h, const DosDir& dir, const std::string& name,
                                        const std::string& entry) {
    const std::string bak = dir.entry_name(upload_backup_name(name));
    if (bak == entry || dir.kind(bak) == EntryKind::Other || locked(h, bak)) return std::nullopt;
    return bak;
}

// The old file of an external upload while the program runs: moved aside to
// a hidden name of the same directory, so that the program finds the name
// free and a run that brings nothing costs nothing.
struct SetAside {
    std::string entry;  // where it was, spelled as on disk
    std::string aside;  // where it is meanwhile
    std::string bak;    // where it goes after a good run; empty: deleted
};

// Moves entry to a free hidden name; false, the file still in place, when
// no name could be had.
bool set_aside(const DosDir& dir, const std::string& entry, SetAside& a) {
    a.entry = entry;
    const std::string prefix = kAsidePrefix + std::to_string(::getpid()) + "-";
    for (int i = 0; i < kTempTries; ++i) {
        a.aside = prefix + std::to_string(i) + ".TMP";
        if (dir.rename(entry, a.aside, RenameMode::NoReplace)) return true;
        if (dir.kind(entry) == EntryKind::None) return false;  // gone, or cannot be moved
    }
    return false;
}

// After the external program, which was to leave the file under the entry
// file: the old file goes back to its place when the program failed or left
// no such file (what it left there is dropped); otherwise it becomes the
// backup or is deleted. Where that cannot be done, the local screen says
// where the old file stays. The file is looked for under that entry alone:
// with the old file aside, another file may have its short name meanwhile.
void settle_aside(Host& h, const DosDir& dir, const SetAside& a, const std::string& file,
                  bool ran) {
    bool done = false;
    if (ran && dir.kind(file) == EntryKind::File) {
        done =
            a.bak.empty() ? dir.remove(a.aside) : dir.rename(a.aside, a.bak, RenameMode::Replace);
    } else {
        done = dir.rename(a.aside, a.entry, RenameMode::Replace);
        // What the run left goes, also when the old file could not take its
        // place again: a failed upload leaves nothing of its own under the
        // name.
        if ((!done || file != a.entry) && dir.kind(file) != EntryKind::None) (void)dir.remove(file);
    }
    if (!done) h.os.console.mirror("Previous file kept as " + a.aside + "\n");
}

// Gives the old file at entry a second, hidden name (a hard link), so that
// the name keeps reaching it until the new file takes its place; where the
// file system has no hard links, moves it there. False, nothing changed,
// when neither can be done. linked says which was done.
bool keep_aside(const DosDir& dir, const std::string& entry, SetAside& a, bool& linked) {
    const std::string prefix = kAsidePrefix + std::to_string(::getpid()) + "-";
    linked = false;
    for (int i = 0; i < kTempTries; ++i) {
        a.aside = prefix + std::to_string(i) + ".TMP";
        if (dir.link(entry, a.aside)) {
            linked = true;
            return true;
        }
        if (errno != EEXIST) break;
    }
    return set_aside(dir, entry, a);
}

// A replacement that keeps the old file as the backup: the old file is kept
// aside, the new one takes the name, and only then does the old one become
// the backup (in place of an older backup). A failure before the new file
// has its name leaves the old file and the older backup as they were; one
// after it leaves the old file under its hidden name, which the local
// screen gives.
bool install_with_backup(Host& h, const DosDir& dir, const UploadPlan& p, const std::string& entry,
                         const std::string& temp) {
    const std::optional<std::string> bak = backup_entry(h, dir, p.name, entry);
    SetAside a;
    bool linked = false;
    if (!bak || !keep_aside(dir, entry, a, linked)) return false;
    if (!dir.rename(temp, entry, RenameMode::Replace)) {
        if (linked)
            (void)dir.remove(a.aside);
        else
            (void)dir.rename(a.aside, entry, RenameMode::NoReplace);  // the old file back
        return false;
    }
    if (!dir.rename(a.aside, *bak, RenameMode::Replace))
        h.os.console.mirror("Previous file kept as " + a.aside + "\n");
    return true;
}

// The new file (the received temporary) in place of the old one: a new name
// never replaces a file that has appeared since the question, a
// replacement takes the name in one step. Every step renames entries of the
// directory: a link in the way is replaced, never followed.
bool install(Host& h, const DosDir& dir, const UploadPlan& p, const std::string& temp) {
    const std::string entry = dir.entry_name(p.name);
    if (!p.replace) return dir.rename(temp, entry, RenameMode::NoReplace);
    const EntryKind kind = dir.kind(entry);
    if (kind == EntryKind::Other) return false;
    if (!p.backup || kind == EntryKind::None) return dir.rename(temp, entry, RenameMode::Replace);
    return install_with_backup(h, dir, p, entry, temp);
}

// A new temporary file in the directory, held by lock; name says which. One
// left behind by a receiver that did not finish is emptied and used again,
// so that such leftovers never use up the names. A name taken by anything
// but a regular file (a link, a directory) is passed over.
DosFile open_temp(const DosDir& dir, std::string& name, TempLock& lock) {
    for (int i = 0; i < kTempTries; ++i) {
        name = kTempPrefix + std::to_string(i) + ".TMP";
        const EntryKind kind = dir.kind(name);
        if (kind != EntryKind::None && kind != EntryKind::File) continue;
        const bool left = kind == EntryKind::File;
        DosFile f = left ? dir.open_existing(name) : dir.create(name);
        if (!f.is_open() || !lock.take(f.fd())) continue;
        if (left && !f.truncate(0)) {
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
bool receive_builtin(Host& h, const DosDir& dir, int protocol, const UploadPlan& p) {
    std::string temp;
    TempLock lock(h.os.fs.ops());
    DosFile f = open_temp(dir, temp, lock);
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
    // On the disk before it takes a name: a power loss after the rename
    // must not leave the name on a file whose data never got there.
    const bool committed = f.commit();
    const bool closed = f.close() && committed;
    const bool ok = received && closed && install(h, dir, p, temp);
    // The partly received file gets its name as a new file would, never
    // in place of one that has appeared since.
    const bool kept = !ok && !received && closed && !p.replace &&
                      dir.rename(temp, dir.entry_name(p.name), RenameMode::NoReplace);
    if (!ok && !kept) (void)dir.remove(temp);
    return ok;
}

// The external protocol, the old file set aside meanwhile; false when it
// could not be run, or the disk's reserve stopped it (a failed upload).
bool receive_external(Host& h, const DosDir& dir, int protocol, const UploadPlan& p) {
    if (!target_usable(h, dir, p.name)) return false;
    SetAside a;
    const std::string entry = dir.entry_name(p.name);
    const EntryKind kind = dir.kind(entry);
    const bool replacing = p.replace && kind != EntryKind::None;
    // A new file never replaces one that has appeared since the question.
    if (!p.replace && kind != EntryKind::None) return false;
    if (replacing) {
        if (kind == EntryKind::Other) return false;
        if (p.backup) {
            const std::optional<std::string> bak = backup_entry(h, dir, p.name, entry);
            if (!bak) return false;
            a.bak = *bak;
        }
        if (!set_aside(dir, entry, a)) return false;
    }
    const std::string& label = h.cfg.protocols[static_cast<size_t>(protocol - 3)].label;
    ExternalTexts t;
    t.ready = "\t\tReady to receive " + p.name + " \r\n";
    t.line = "\t\t from COM" + std::to_string(h.cfg.port) + " at " +
             std::to_string(external_speed(h)) + " baud using" + label + "\r\n\r\n";
    t.start = "\t\tStart your Upload\r\n";
    // The program leaves the file where the built-in receiver would: in
    // place of the old entry, or under the upper-cased name when that is new
    // or the old file becomes the backup.
    const std::string file = replacing && !p.backup ? entry : p.name;
    // No file the program writes may outgrow the room above the reserve.
    const std::optional<int64_t> limit = xfer_host_room_bytes(h, dir.fd());
    ExternalEnd end =
        external_run(h, {protocol, false, p.name, file}, t, xfer_host_room_at(h, dir.fd()), limit);
    // A file as large as that was cut there, whatever the program said: the
    // upload failed (a file it was to replace comes back).
    bool cut = false;
    if (end == ExternalEnd::Succeeded && limit &&
        dir.kind(dir.entry_name(file)) == EntryKind::File) {
        DosFile left = dir.open_existing(dir.entry_name(file));
        cut = left.is_open() && left.size() >= *limit;
    }
    if (cut) end = ExternalEnd::NoRoom;
    if (replacing) settle_aside(h, dir, a, file, end == ExternalEnd::Succeeded);
    // Stopped at the disk's reserve, it is a failed upload to the caller and
    // in the log.
    if (end == ExternalEnd::NoRoom) return false;
    log_upload_start(h, p.name, label);
    return true;
}

// The overwrite question and the backup question for an existing entry of
// that kind; false when no transfer follows.
bool agree_replace(Host& h, EntryKind kind, UploadPlan& p) {
    put_newlines(h, 1, 0);
    put_both(h, "\t\tFile already exists!");
    put_newlines(h, 2, 0);
    // Nobody replaces what is not a file on the drive (a directory, a
    // device, a link that leads elsewhere) or a file locked for this caller.
    if (kind == EntryKind::Other || locked(h, p.name) ||
        !account_allows(h, h.cfg.overwrite_level)) {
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
    log_upload(h, name, false);
}

}  // namespace

std::string upload_backup_name(std::string_view name) {
    const size_t dot = name.find('.');
    std::string bak(name.substr(0, dot == std::string_view::npos ? name.size() : dot + 1));
    return bak + "BAK";
}

void upload_file(Host& h, std::string_view arg) {
    UploadPlan p;
    if (!xfer_file_name(h, arg, "\t\tEnter Filename to Upload : ", p.name)) return;
    if (check_file_name(h, p.name) != 0) return;
    // Every step acts on entries of the current directory as it is now.
    const DosDir dir = DosDir::open(h.os.fs, "");
    const EntryKind kind = dir.kind(dir.entry_name(p.name));
    if (kind != EntryKind::None && !agree_replace(h, kind, p)) return;
    const ProtocolChoice c = protocol_choice(h);
    if (!c.answered) {
        drain_input(h);
        return;
    }
    if (protocol_selects(h, c.number)) {
        p.name = upper_case(p.name);
        if (c.number >= kProtocolFirstExternal) {
            if (!receive_external(h, dir, c.number, p)) upload_failed(h, p.name);
        } else if (!target_usable(h, dir, p.name)) {
            upload_failed(h, p.name);
        } else {
            const bool ok = receive_builtin(h, dir, c.number, p);
            xfer_result(h, ok, "\tUpload Complete", "\tUpload -- FAILED!! --");
            log_upload(h, p.name, ok);
        }
    }
    if (c.number >= kProtocolFirstExternal || !protocol_selects(h, c.number))
        xfer_wait(h, kXferSettleMs);
    xfer_close(h);
    drain_input(h);
}

}  // namespace fg

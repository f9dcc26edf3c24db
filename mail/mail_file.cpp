// Mail file names and the appending of one message.
#include "mail/mail_file.h"

#include <algorithm>
#include <string>

#include "core/accounts.h"
#include "core/boot_dir.h"
#include "core/time_text.h"
#include "platform/disk_space.h"

namespace fg {

namespace {
constexpr const char* kPublicName = "PUBLIC";
constexpr const char* kCommentsName = "COMMENTS";
constexpr const char* kMailExtension = ".FG";

// A message line as stored: never something the mail reader takes for more
// than a line of this message. The reader ends a message at a line that
// begins with "." (the next line then reads as the header of another
// message), ends a line at LF (a CR before it is dropped) and the whole file
// at Ctrl-Z; so a leading "." gets a space before it and control characters
// become spaces. Every other line is stored as typed.
std::string stored_line(const char* line) {
    std::string out = line;
    for (char& c : out)
        if (static_cast<unsigned char>(c) < ' ') c = ' ';
    if (!out.empty() && out[0] == '.') out.insert(out.begin(), ' ');
    return out;
}
}  // namespace

bool mail_kind_from_letter(char letter, MailKind* kind) {
    switch (letter) {
        case 'P':
        case 'p':
            *kind = MailKind::Personal;
            return true;
        case 'U':
        case 'u':
            *kind = MailKind::Public;
            return true;
        case 'C':
        case 'c':
            *kind = MailKind::Comments;
            return true;
        default:
            return false;
    }
}

std::string mail_base_name(const Host& h, MailKind kind, std::optional<int> account) {
    switch (kind) {
        case MailKind::Public:
            return kPublicName;
        case MailKind::Comments:
            return kCommentsName;
        case MailKind::Personal:
            break;
    }
    const UserAccount* a = account_at(h.cfg, account);
    return a != nullptr ? a->mail_name : std::string();
}

std::string mail_path(const Host& h, MailKind kind, std::optional<int> account) {
    std::string base = mail_base_name(h, kind, account);
    if (base.empty()) return {};
    return boot_file(h.cfg, base + kMailExtension);
}

bool mail_exists(Host& h, MailKind kind, std::optional<int> account) {
    std::string path = mail_path(h, kind, account);
    if (path.empty()) return false;
    // An empty file holds no message (a save that found no room leaves
    // none behind, but one may have been left by hand or an older run).
    DosFile f = h.os.fs.open(path, OpenMode::Read, true);
    return f.is_open() && f.size() > 0;
}

int mail_append(Host& h, MailKind kind, std::optional<int> account, const char* const* lines,
                int count) {
    std::string path = mail_path(h, kind, account);
    if (path.empty()) return kMailOpenFailed;

    // The whole message is built first so that it reaches the file in one
    // write; the file is text, so every "\n" is stored as CR LF.
    char when[kTimeTextSize];
    time_text_now(h, when);
    std::string text = "FROM: ";
    if (const UserAccount* me = session_account(h)) {
        text += me->first_name + " " + me->last_name;
    } else {
        text += " ";
    }
    text += " on ";
    text.append(when, kTimeTextSize - 2);  // without its line end
    text += "\n\n\n";
    for (int i = 0; i < count && i < kMailLinesMax; ++i) {
        text += stored_line(lines[i]);
        text += '\n';
    }
    text += ".\n";
    // What it takes on disk, each "\n" as CR LF.
    const auto stored = static_cast<int64_t>(
        text.size() + static_cast<size_t>(std::count(text.begin(), text.end(), '\n')));
    const int64_t cap = h.limits.mail_per_call;
    if (!h.session.local && cap > 0 && h.session.mail_saved + stored > cap) return kMailOverLimit;

    // A file that this save creates goes again when the save fails, even
    // when it was created by an open that failed after that.
    const bool existed = h.os.fs.exists(path);
    DosFile f = h.os.fs.open(path, OpenMode::Append, true);
    if (!f.is_open()) {
        if (!existed) (void)h.os.fs.remove(path);
        return kMailOpenFailed;
    }
    // Without its size, nothing a failed write leaves could be taken back.
    const int64_t before = f.size();
    if (!mail_room_allows(disk_space(f.fd()), h.limits.reserve, stored)) {
        (void)f.close();
        // A file the save created stays no empty file.
        if (!existed) (void)h.os.fs.remove(path);
        return kMailNoRoom;
    }
    bool ok = before >= 0 && f.puts(text) && f.commit();
    if (!ok && before >= 0) {
        // A write cut short (full disk) leaves no half message without its
        // end line, which would run into the next message saved.
        (void)f.truncate(before);
        (void)f.commit();
    }
    // A message committed to the disk is saved: what close reports after
    // that is nothing fsync had not (the descriptor goes either way).
    (void)f.close();
    // A first message that found no room leaves no empty file behind.
    if (!ok && !existed) (void)h.os.fs.remove(path);
    if (ok) h.session.mail_saved += stored;
    return ok ? kMailSaved : kMailOpenFailed;
}

}  // namespace fg

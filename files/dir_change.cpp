// Command C and the change itself. The access check is made on the directory
// actually reached, so relative paths, ".." chains, links and any spelling of
// a name are judged by where they lead.
#include "files/dir_change.h"

#include <cctype>
#include <string>

#include "comm/line_input.h"
#include "comm/output.h"
#include "core/prompts.h"
#include "files/dir_access.h"

namespace fg {
namespace {

constexpr long kPathTimeoutMs = 60000;
constexpr long kPauseMs = 120000;

// Why a change failed, with the numbers its messages are known by.
enum class DirError {
    None = 0,
    BadDrive = 1,  // not a letter before the colon
    NoDrive = 2,   // the drive is not mapped
    NoPath = 3,    // an absolute path on the named drive does not exist
    NotFound = 4,  // a path without a drive does not exist
    Security = 5,  // refused by a rule or the default level
};

const char* dir_error_text(DirError e) {
    switch (e) {
        case DirError::BadDrive:
            return "\t\t\tInvalid Drive specification!";
        case DirError::NoDrive:
            return "\t\t\t\tUnable to access drive!";
        case DirError::NoPath:
            return "\t\t\tUnable to access path!";
        case DirError::NotFound:
            return "\t\tDirectory change failed - path not found!";
        case DirError::Security:
            return "\tSorry - insufficient security to access new path";
        case DirError::None:
            break;
    }
    return "";
}

// Enters dos_path; false when it does not exist or when its DOS form would be
// longer than the current directory may be.
bool enter_dir(Host& h, std::string_view dos_path) {
    DosFs& fs = h.os.fs;
    const std::string before = fs.getcwd();
    if (!fs.chdir(dos_path)) return false;
    if (fs.getcwd().size() <= kDirMax) return true;
    (void)fs.chdir(before);
    return false;
}

// A path that names a drive: "D:" alone keeps drive D's own directory,
// "D:\..." is absolute on it; anything else after the colon is ignored.
DirError change_drive(Host& h, std::string_view path) {
    const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(path[0])));
    if (letter < 'A' || letter > 'Z') return DirError::BadDrive;
    if (!drive_allowed(h, letter)) return DirError::Security;
    if (!h.os.fs.set_drive(letter - 'A')) return DirError::NoDrive;
    if (path.size() >= 3 && path[2] == '\\' && !enter_dir(h, path)) return DirError::NoPath;
    if (h.os.fs.getcwd().size() > kDirMax) return DirError::NoPath;
    return path_allowed(h) ? DirError::None : DirError::Security;
}

DirError change_path(Host& h, std::string_view path) {
    if (path.empty() || !enter_dir(h, path)) return DirError::NotFound;
    return path_allowed(h) ? DirError::None : DirError::Security;
}

// Puts back the drive and directory of before a failed change: first the
// named drive's own directory, then the caller's. When the caller's has gone
// meanwhile the start-up directory is taken, so the caller never stays where
// the change was refused.
void restore_dirs(Host& h, const std::string& old_dir, const std::string& named_dir) {
    DosFs& fs = h.os.fs;
    if (!named_dir.empty()) (void)fs.chdir(named_dir);
    if (old_dir.empty() || fs.chdir(old_dir)) return;
    if (fs.set_drive(h.cfg.start_drive)) (void)fs.chdir(h.cfg.start_dir);
}

// The text up to the first space of what the caller gave.
std::string_view first_word(std::string_view text) { return text.substr(0, text.find(' ')); }

// The path of the C command, chained or asked for.
std::string path_text(Host& h, std::string_view arg) {
    if (!arg.empty()) return std::string(arg.substr(0, kChdirPathMax));
    put_newlines(h, 3, 0);
    put_both(h, " Enter new path : ");
    // What was typed counts even when the line ended by timeout or carrier loss.
    return session_input(h, static_cast<int>(kChdirPathMax), kEchoOn, kPathTimeoutMs).text;
}

}  // namespace

int try_change_dir(Host& h, std::string_view path) {
    DosFs& fs = h.os.fs;
    const std::string old_dir = fs.getcwd();
    const bool names_drive = path.size() >= 2 && path[1] == ':';
    std::string named_dir;
    if (names_drive) {
        const int letter = std::toupper(static_cast<unsigned char>(path[0]));
        if (letter >= 'A' && letter <= 'Z') named_dir = fs.getcwd(letter - 'A');
    }
    const DirError e = names_drive ? change_drive(h, path) : change_path(h, path);
    if (e == DirError::None) return 0;
    restore_dirs(h, old_dir, named_dir);
    put_newlines(h, 2, 1);
    put_both(h, dir_error_text(e));
    put_newlines(h, 2, 0);
    return -1;
}

void change_directory(Host& h, std::string_view arg) {
    const std::string text = path_text(h, arg);
    if (text.empty()) {
        put_newlines(h, 1, 0);
    } else if (try_change_dir(h, first_word(text)) == 0) {
        put_newlines(h, 3, 0);
        put_both(h, "\t\tDirectory change successful");
        put_newlines(h, 2, 0);
    }
    if (!h.session.expert) (void)press_enter(h, kPauseMs);
}

}  // namespace fg

// DosDir: the entries of one directory, reached through a descriptor of the
// directory with the *at calls, the last component never followed
// (O_NOFOLLOW, AT_SYMLINK_NOFOLLOW, renameat, unlinkat). What a name is and
// what is done to it are settled on the same entry, so a link swapped in
// between is at worst replaced or moved as a link.
#include "platform/dos_dir.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/dos_names.h"

namespace fg {

namespace {

constexpr mode_t kNewFileMode = 0666;  // the umask decides the rest

struct DirCloser {
    void operator()(DIR* d) const { ::closedir(d); }
};

// A name that stays inside the directory: one component, not "." or "..".
bool plain(std::string_view name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

// True when host path p is root itself or lies below it.
bool within(const std::string& root, const std::string& p) {
    if (root == "/") return !p.empty() && p[0] == '/';
    return p == root || (p.size() > root.size() && p.compare(0, root.size(), root) == 0 &&
                         p[root.size()] == '/');
}

int drive_of(const DosFs& fs, std::string_view dos_dir) {
    if (dos_dir.size() >= 2 && dos_dir[1] == ':') {
        const int c = std::toupper(static_cast<unsigned char>(dos_dir[0]));
        return c >= 'A' && c <= 'Z' ? c - 'A' : kNoDrive;
    }
    return fs.current_drive();
}

// Opens an entry with O_NOFOLLOW and keeps it only when it is a regular file
// (a FIFO or device would block or misbehave). An entry the open created
// (O_EXCL) is removed again when it cannot be used.
DosFile open_regular(FileOps& ops, int dir, const std::string& name, int flags) {
    const int fd = file_open(ops, dir, name.c_str(),
                             flags | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK, kNewFileMode);
    if (fd < 0) return DosFile::not_opened(std::strerror(errno));
    struct stat st {};
    if (ops.fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const std::string why = std::strerror(errno);
        (void)file_close(ops, fd);
        if ((flags & O_EXCL) != 0) {
            (void)ops.unlinkat(dir, name.c_str(), 0);
            return DosFile::not_opened(why);
        }
        return DosFile::not_opened("not a regular file");
    }
    ops.fcntl(fd, F_SETFL, ops.fcntl(fd, F_GETFL, 0) & ~O_NONBLOCK);
    return DosFile(ops, fd, false);
}

}  // namespace

DosDir::DosDir(DosDir&& o) noexcept
    : ops_(o.ops_), fd_(o.fd_), path_(std::move(o.path_)), root_(std::move(o.root_)) {
    o.fd_ = -1;
}

DosDir& DosDir::operator=(DosDir&& o) noexcept {
    if (this != &o) {
        close();
        ops_ = o.ops_;
        fd_ = o.fd_;
        path_ = std::move(o.path_);
        root_ = std::move(o.root_);
        o.fd_ = -1;
    }
    return *this;
}

DosDir::~DosDir() { close(); }

void DosDir::close() {
    if (fd_ >= 0) (void)file_close(*ops_, fd_);
    fd_ = -1;
}

DosDir DosDir::open(const DosFs& fs, std::string_view dos_dir) {
    const int drive = drive_of(fs, dos_dir);
    const std::optional<std::string> host = fs.to_host(dos_dir);
    if (!host || !fs.drive_mapped(drive)) return {};
    const int fd =
        file_open(fs.ops(), AT_FDCWD, host->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd < 0) return {};
    return DosDir(fs.ops(), fd, *host, fs.drive_root(drive));
}

std::string DosDir::entry_name(std::string_view name) const {
    std::string n(name);
    struct stat st {};
    if (!is_open() || !plain(name) || ::fstatat(fd_, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
        return n;
    const int dup = ::openat(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dup < 0) return n;
    std::unique_ptr<DIR, DirCloser> d(::fdopendir(dup));
    if (!d) {
        ::close(dup);
        return n;
    }
    return dos_entry_match(d.get(), name).value_or(n);
}

EntryKind DosDir::kind(std::string_view name) const {
    if (is_open() && (name == "." || name == "..")) return EntryKind::Other;  // directories
    if (!is_open() || !plain(name)) return EntryKind::None;
    const std::string n(name);
    struct stat st {};
    if (::fstatat(fd_, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return EntryKind::None;
    if (S_ISREG(st.st_mode)) return EntryKind::File;
    if (!S_ISLNK(st.st_mode)) return EntryKind::Other;
    // A link counts as a file only when it ends at a regular file on the drive.
    std::unique_ptr<char, decltype(&std::free)> real(::realpath((path_ + "/" + n).c_str(), nullptr),
                                                     &std::free);
    if (!real || !within(root_, real.get())) return EntryKind::Other;
    if (::stat(real.get(), &st) != 0 || !S_ISREG(st.st_mode)) return EntryKind::Other;
    return EntryKind::LinkToFile;
}

DosFile DosDir::create(std::string_view name) const {
    if (!is_open() || !plain(name)) return DosFile::not_opened("no such drive or path");
    return open_regular(*ops_, fd_, std::string(name), O_WRONLY | O_CREAT | O_EXCL);
}

DosFile DosDir::open_existing(std::string_view name) const {
    if (!is_open() || !plain(name)) return DosFile::not_opened("no such drive or path");
    return open_regular(*ops_, fd_, std::string(name), O_RDWR);
}

bool DosDir::rename(std::string_view from, std::string_view to, RenameMode mode) const {
    if (!is_open() || !plain(from) || !plain(to)) return false;
    const std::string a(from), b(to);
    struct stat st {};
    if (::fstatat(fd_, a.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(st.st_mode))
        return false;
    if (mode == RenameMode::Replace) return ops_->renameat2(fd_, a.c_str(), fd_, b.c_str(), 0) == 0;
    if (ops_->renameat2(fd_, a.c_str(), fd_, b.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system without RENAME_NOREPLACE.
    if (::fstatat(fd_, b.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return false;
    return ops_->renameat2(fd_, a.c_str(), fd_, b.c_str(), 0) == 0;
}

bool DosDir::link(std::string_view from, std::string_view to) const {
    if (!is_open() || !plain(from) || !plain(to)) return false;
    return ops_->linkat(fd_, std::string(from).c_str(), fd_, std::string(to).c_str(), 0) == 0;
}

bool DosDir::remove(std::string_view name) const {
    if (!is_open() || !plain(name)) return false;
    return ops_->unlinkat(fd_, std::string(name).c_str(), 0) == 0;
}

}  // namespace fg

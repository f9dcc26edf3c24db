// DosFs: DOS drives, paths, current directories and directory searches over
// host directories. A DOS path is resolved one component at a time against
// the directory entries on disk, so the resolved form always carries the
// names as spelled on disk; links are replaced by their targets as they are
// met, which keeps "..", the current directory and the drive check exact.
#include "platform/dosfs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/dos_names.h"
#include "platform/options.h"

namespace fg {

namespace {

constexpr mode_t kNewFileMode = 0666;  // the umask decides the rest
constexpr mode_t kAnyWriteBit = S_IWUSR | S_IWGRP | S_IWOTH;

// Why an entry that is not a regular file cannot be opened as one.
std::string not_regular_reason(mode_t mode) {
    if (S_ISDIR(mode)) return std::strerror(EISDIR);
    if (S_ISFIFO(mode)) return "not a regular file (a FIFO)";
    if (S_ISSOCK(mode)) return "not a regular file (a socket)";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "not a regular file (a device)";
    return "not a regular file";
}

char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// Case-insensitive order, byte order between names that differ only in case.
bool iless(const std::string& a, const std::string& b) {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        char x = lower(a[i]), y = lower(b[i]);
        if (x != y) return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
    }
    if (a.size() != b.size()) return a.size() < b.size();
    return a < b;
}

bool is_sep(char c) { return c == '\\' || c == '/'; }

std::vector<std::string> split_dos(std::string_view s) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i <= s.size()) {
        size_t j = i;
        while (j < s.size() && !is_sep(s[j])) ++j;
        if (j > i) out.emplace_back(s.substr(i, j - i));
        i = j + 1;
    }
    return out;
}

std::string join(const std::vector<std::string>& comps, char sep) {
    std::string out;
    for (size_t i = 0; i < comps.size(); ++i) {
        if (i > 0) out += sep;
        out += comps[i];
    }
    return out;
}

std::string child_path(const std::string& dir, const std::string& name) {
    return dir == "/" ? "/" + name : dir + "/" + name;
}

// True when host path p is root itself or lies below it.
bool within(const std::string& root, const std::string& p) {
    if (root == "/") return !p.empty() && p[0] == '/';
    return p == root || (p.size() > root.size() && p.compare(0, root.size(), root) == 0 &&
                         p[root.size()] == '/');
}

// The components of p below root (p must be within root).
std::vector<std::string> below(const std::string& root, const std::string& p) {
    if (root == "/") return split_dos(p);
    return split_dos(std::string_view(p).substr(root.size()));
}

std::optional<std::string> real_path(const std::string& p) {
    std::unique_ptr<char, decltype(&std::free)> r(::realpath(p.c_str(), nullptr), &std::free);
    if (!r) return std::nullopt;
    return std::string(r.get());
}

struct DirCloser {
    void operator()(DIR* d) const { ::closedir(d); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

// The entry of dir that name refers to: the exact name when it exists, else the
// first (in byte order) that equals it regardless of case, else the entry of
// that short name, else name itself.
std::string match_name(const std::string& dir, const std::string& name) {
    struct stat st {};
    if (::lstat(child_path(dir, name).c_str(), &st) == 0) return name;
    DirHandle d(::opendir(dir.c_str()));
    if (!d) return name;
    return dos_entry_match(d.get(), name).value_or(name);
}

bool allowed_by_mask(uint8_t attr, uint8_t mask) {
    constexpr uint8_t kSearchBits = kAttrHidden | kAttrSystem | kAttrDirectory;
    return (attr & kSearchBits & ~mask) == 0;
}

// One part of a pattern against one part of a name: "*" takes any run, "?"
// one character, or none at the end of a part ("A?" finds "A"), other
// characters themselves, case-insensitively. Settled over a table of
// positions, so that a pattern of many stars costs its length times the
// name's, never a search through every way of splitting the name.
bool match_part(std::string_view p, std::string_view n) {
    // next[j]: the rest of the pattern after position i matches n from j.
    std::vector<char> next(n.size() + 1, 0), here(n.size() + 1, 0);
    next[n.size()] = 1;
    bool only_wild = true;  // the pattern from i on is only "?" and "*"
    for (size_t i = p.size(); i-- > 0;) {
        only_wild = only_wild && (p[i] == '?' || p[i] == '*');
        char any_later = 0;
        for (size_t j = n.size() + 1; j-- > 0;) {
            if (p[i] == '*') {
                any_later = static_cast<char>(any_later | next[j]);
                here[j] = any_later;
            } else if (j == n.size()) {
                here[j] = p[i] == '?' && only_wild;
            } else {
                here[j] = (p[i] == '?' || lower(p[i]) == lower(n[j])) && next[j + 1];
            }
        }
        next.swap(here);
    }
    return next[0] != 0;
}

// Splits a name into its base and its extension (after the last dot).
std::pair<std::string_view, std::string_view> split_ext(std::string_view s) {
    if (s == "." || s == "..") return {s, {}};
    size_t dot = s.rfind('.');
    if (dot == std::string_view::npos) return {s, {}};
    return {s.substr(0, dot), s.substr(dot + 1)};
}

}  // namespace

bool dos_match(std::string_view pattern, std::string_view name) {
    if (pattern == "*" || pattern == "*.*") return true;
    auto [pb, pe] = split_ext(pattern);
    auto [nb, ne] = split_ext(name);
    return match_part(pb, nb) && match_part(pe, ne);
}

DosFs::DosFs(FileOps& ops) : ops_(&ops), roots_(kDriveCount), cwd_(kDriveCount) {}

bool DosFs::map_drive(int drive, const std::string& dir) {
    if (drive < 0 || drive >= kDriveCount) return false;
    auto real = real_path(dir);
    struct stat st {};
    if (!real || ::stat(real->c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    roots_[drive] = *real;
    cwd_[drive].clear();
    if (drive == drive_ && !enter(drive, {})) drive_ = kNoDrive;
    return true;
}

bool DosFs::drive_mapped(int drive) const {
    return drive >= 0 && drive < kDriveCount && !roots_[drive].empty();
}

std::string DosFs::drive_root(int drive) const {
    return drive_mapped(drive) ? roots_[drive] : std::string();
}

bool DosFs::adopt_process_cwd() {
    drive_ = kNoDrive;
    std::unique_ptr<char, decltype(&std::free)> here(::getcwd(nullptr, 0), &std::free);
    if (!here) return false;
    std::string cwd = here.get();
    int best = kNoDrive;
    for (int d = 0; d < kDriveCount; ++d) {
        if (!drive_mapped(d) || !within(roots_[d], cwd)) continue;
        if (best == kNoDrive || roots_[d].size() > roots_[best].size()) best = d;
    }
    if (best == kNoDrive) return false;
    drive_ = best;
    cwd_[best] = below(roots_[best], cwd);
    return true;
}

std::string DosFs::host_path(const Resolved& r) const {
    std::string p = roots_[r.drive];
    for (const std::string& c : r.comps) p = child_path(p, c);
    return p;
}

// Adds one name to a resolved path, spelled as on disk; a link is replaced by
// its target, and fails the resolution when that target is not on the drive.
bool DosFs::step_into(Resolved& r, const std::string& name) const {
    r.comps.push_back(match_name(host_path(r), name));
    std::string p = host_path(r);
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
    auto real = real_path(p);
    const std::string& root = roots_[r.drive];
    if (!real || !within(root, *real)) return false;
    r.comps = below(root, *real);
    return true;
}

std::optional<DosFs::Resolved> DosFs::resolve(std::string_view dos_path) const {
    if (dos_path.find('\0') != std::string_view::npos) return std::nullopt;
    Resolved r;
    r.drive = drive_;
    std::string_view rest = dos_path;
    if (rest.size() >= 2 && rest[1] == ':') {
        char c = static_cast<char>(std::toupper(static_cast<unsigned char>(rest[0])));
        if (c < 'A' || c > 'Z') return std::nullopt;
        r.drive = c - 'A';
        rest.remove_prefix(2);
    }
    if (!drive_mapped(r.drive)) return std::nullopt;
    if (rest.empty() || !is_sep(rest[0])) r.comps = cwd_[r.drive];
    for (const std::string& c : split_dos(rest)) {
        if (c == ".") continue;
        if (c == "..") {
            if (!r.comps.empty()) r.comps.pop_back();  // the root's parent is the root
            continue;
        }
        if (!step_into(r, c)) return std::nullopt;
    }
    return r;
}

std::optional<std::string> DosFs::to_host(std::string_view dos_path) const {
    auto r = resolve(dos_path);
    if (!r) return std::nullopt;
    return host_path(*r);
}

// Makes drive current with the given directory; the process follows.
bool DosFs::enter(int drive, const std::vector<std::string>& comps) {
    Resolved r{drive, comps};
    if (::chdir(host_path(r).c_str()) != 0) return false;
    cwd_[drive] = comps;
    drive_ = drive;
    return true;
}

bool DosFs::set_drive(int drive) {
    if (!drive_mapped(drive)) return false;
    // A drive whose current directory has gone since is entered at its root.
    return enter(drive, cwd_[drive]) || enter(drive, {});
}

bool DosFs::chdir(std::string_view dos_path) {
    auto r = resolve(dos_path);
    if (!r) return false;
    struct stat st {};
    if (::stat(host_path(*r).c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    return enter(r->drive, r->comps);
}

std::string DosFs::chdir_failure(std::string_view dos_path) const {
    if (dos_path.find('\0') != std::string_view::npos) return "not a path (a NUL byte in it)";
    if (dos_path.size() >= 2 && dos_path[1] == ':') {
        const char letter =
            static_cast<char>(std::toupper(static_cast<unsigned char>(dos_path[0])));
        if (letter < 'A' || letter > 'Z')
            return std::string(dos_path.substr(0, 2)) + " is not a drive letter";
        if (!drive_mapped(letter - 'A'))
            return std::string("drive ") + letter + ": is not mapped (no --drive " + letter +
                   "=DIR)";
    } else if (!drive_mapped(drive_)) {
        return "no current drive";
    }
    auto r = resolve(dos_path);
    if (!r) return "a symbolic link on the way leads off its drive";
    const std::string host = host_path(*r);
    struct stat st {};
    if (::stat(host.c_str(), &st) != 0) return host + ": " + std::strerror(errno);
    if (!S_ISDIR(st.st_mode)) return host + ": " + std::strerror(ENOTDIR);
    if (::access(host.c_str(), X_OK) != 0) return host + ": " + std::strerror(errno);
    return {};
}

std::string DosFs::getcwd() const { return drive_ == kNoDrive ? std::string() : getcwd(drive_); }

std::string DosFs::getcwd(int drive) const {
    if (!drive_mapped(drive)) return {};
    std::string out(1, static_cast<char>('A' + drive));
    out += ":\\";
    out += join(cwd_[drive], '\\');
    return out;
}

std::string DosFs::getcwd_short() const {
    if (!drive_mapped(drive_)) return {};
    Resolved parent{drive_, {}};
    std::vector<std::string> comps;
    for (const std::string& c : cwd_[drive_]) {
        std::string dos = c;
        if (!dos_name_valid(c)) {
            DirHandle d(::opendir(host_path(parent).c_str()));
            if (d) dos = dos_name_in(d.get(), c).value_or(c);
        }
        comps.push_back(std::move(dos));
        parent.comps.push_back(c);
    }
    return std::string(1, static_cast<char>('A' + drive_)) + ":\\" + join(comps, '\\');
}

DosFile DosFs::open(std::string_view dos_path, OpenMode mode, bool text) const {
    auto host = to_host(dos_path);
    if (!host) return DosFile::not_opened("no such drive or path");
    int flags = O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK;
    switch (mode) {
        case OpenMode::Read:
            flags |= O_RDONLY;
            break;
        case OpenMode::Write:
            flags |= O_WRONLY | O_CREAT | O_TRUNC;
            break;
        case OpenMode::Append:
            flags |= O_WRONLY | O_CREAT | O_APPEND;
            break;
        case OpenMode::ReadWrite:
            flags |= O_RDWR;
            break;
    }
    // Only regular files: a FIFO or device would block or misbehave. The check
    // before opening keeps O_TRUNC off them; the one after closes the race.
    struct stat st {};
    if (::stat(host->c_str(), &st) == 0 && !S_ISREG(st.st_mode))
        return DosFile::not_opened(not_regular_reason(st.st_mode));
    int fd = file_open(*ops_, AT_FDCWD, host->c_str(), flags, kNewFileMode);
    if (fd < 0) return DosFile::not_opened(std::strerror(errno));
    if (ops_->fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        std::string reason = not_regular_reason(st.st_mode);
        (void)file_close(*ops_, fd);
        return DosFile::not_opened(reason);
    }
    ops_->fcntl(fd, F_SETFL, ops_->fcntl(fd, F_GETFL, 0) & ~O_NONBLOCK);
    return DosFile(*ops_, fd, text);
}

bool DosFs::exists(std::string_view dos_path) const {
    auto host = to_host(dos_path);
    struct stat st {};
    return host && ::stat(host->c_str(), &st) == 0;
}

std::optional<FileId> DosFs::identity(std::string_view dos_path) const {
    auto host = to_host(dos_path);
    struct stat st {};
    if (!host || ::stat(host->c_str(), &st) != 0) return std::nullopt;
    return FileId{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

bool DosFs::is_dir(std::string_view dos_path) const {
    auto host = to_host(dos_path);
    struct stat st {};
    return host && ::stat(host->c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool DosFs::rename(std::string_view from, std::string_view to) const {
    auto a = resolve(from);
    auto b = resolve(to);
    if (!a || !b || a->drive != b->drive || a->comps.empty() || b->comps.empty()) return false;
    std::string src = host_path(*a), dst = host_path(*b);
    struct stat st {};
    if (::lstat(src.c_str(), &st) != 0) return false;
    // DOS never replaces an existing file by renaming onto it.
    if (ops_->renameat2(AT_FDCWD, src.c_str(), AT_FDCWD, dst.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    if (::lstat(dst.c_str(), &st) == 0) return false;  // file system without NOREPLACE
    return ops_->renameat2(AT_FDCWD, src.c_str(), AT_FDCWD, dst.c_str(), 0) == 0;
}

bool DosFs::replace(std::string_view from, std::string_view to) const {
    auto a = resolve(from);
    auto b = resolve(to);
    if (!a || !b || a->drive != b->drive || a->comps.empty() || b->comps.empty()) return false;
    const std::string src = host_path(*a), dst = host_path(*b);
    struct stat st {};
    if (::lstat(src.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    if (::lstat(dst.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return false;
    return ops_->renameat2(AT_FDCWD, src.c_str(), AT_FDCWD, dst.c_str(), 0) == 0;
}

bool DosFs::remove(std::string_view dos_path) const {
    auto host = to_host(dos_path);
    struct stat st {};
    if (!host || ::lstat(host->c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
    return ops_->unlinkat(AT_FDCWD, host->c_str(), 0) == 0;
}

// The directory entry for name in dir (a host path on drive), or nothing for
// entries that DOS would not show: sockets, devices, dangling links and links
// that leave the drive.
std::optional<DirEntry> DosFs::entry_of(int drive, const std::string& dir,
                                        const std::string& name) const {
    std::string p = child_path(dir, name);
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) return std::nullopt;
    if (S_ISLNK(st.st_mode)) {
        auto real = real_path(p);
        if (!real || !within(roots_[drive], *real) || ::stat(real->c_str(), &st) != 0)
            return std::nullopt;
    }
    DirEntry e;
    e.name = name;
    e.mtime = static_cast<int64_t>(st.st_mtime);
    if (S_ISDIR(st.st_mode)) {
        e.attr = kAttrDirectory;
    } else if (S_ISREG(st.st_mode)) {
        e.size = static_cast<int64_t>(st.st_size);
        bool writable = (st.st_mode & kAnyWriteBit) != 0 &&
                        ::faccessat(AT_FDCWD, p.c_str(), W_OK, AT_EACCESS) == 0;
        if (!writable) e.attr |= kAttrReadOnly;
    } else {
        return std::nullopt;
    }
    if (name[0] == '.') e.attr |= kAttrHidden;
    return e;
}

std::vector<DirEntry> DosFs::find(std::string_view dos_dir_pattern, uint8_t attr_mask) const {
    std::string_view dir_part, pattern = dos_dir_pattern;
    size_t sep = dos_dir_pattern.find_last_of("\\/");
    if (sep != std::string_view::npos) {
        dir_part = dos_dir_pattern.substr(0, sep + 1);
        pattern = dos_dir_pattern.substr(sep + 1);
    } else if (dos_dir_pattern.size() >= 2 && dos_dir_pattern[1] == ':') {
        dir_part = dos_dir_pattern.substr(0, 2);
        pattern = dos_dir_pattern.substr(2);
    }
    std::vector<DirEntry> out;
    auto r = resolve(dir_part);
    if (!r || pattern.empty()) return out;
    std::string dir = host_path(*r);
    DirHandle d(::opendir(dir.c_str()));
    if (!d) return out;
    if (!r->comps.empty()) {
        // "." and ".." are plain directories, whatever the host's permissions.
        for (const char* dot : {".", ".."}) {
            DirEntry e;
            e.name = dot;
            e.attr = kAttrDirectory;
            if (dos_match(pattern, dot) && allowed_by_mask(e.attr, attr_mask)) out.push_back(e);
        }
    }
    std::vector<DirEntry> rest;
    const DosNames names = dos_names_read(d.get());
    for (size_t i = 0; i < names.disk.size(); ++i) {
        const std::string& name = names.disk[i];
        const std::string& dos = names.dos[i];
        if (dos.empty() || (!dos_match(pattern, dos) && !dos_match(pattern, name))) continue;
        auto e = entry_of(r->drive, dir, name);
        if (!e || !allowed_by_mask(e->attr, attr_mask)) continue;
        if (dos != name) e->short_name = dos;
        rest.push_back(std::move(*e));
    }
    std::sort(rest.begin(), rest.end(), [](const DirEntry& a, const DirEntry& b) {
        return iless(a.dos_name(), b.dos_name());
    });
    out.insert(out.end(), rest.begin(), rest.end());
    return out;
}

bool dosfs_from_options(const Options& opts, DosFs& fs, std::string& error) {
    constexpr int kDriveC = 2;
    if (opts.drives.empty()) {
        if (!fs.map_drive(kDriveC, "/")) {
            error = "cannot use / as drive C:";
            return false;
        }
    }
    for (const auto& [letter, dir] : opts.drives) {
        if (!fs.map_drive(letter - 'A', dir)) {
            error = std::string("cannot use ") + dir + " as drive " + letter + ":";
            return false;
        }
    }
    fs.adopt_process_cwd();
    return true;
}

}  // namespace fg

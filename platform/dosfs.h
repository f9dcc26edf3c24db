// DOS file services over the drive map: drive letters are host directories,
// DOS paths are mapped component by component with case-insensitive lookup
// (an exact match first) that also knows entries by their short names
// (dos_names.h), and "." and ".." never leave a drive. A symbolic
// link is followed only when its target lies on the same drive; a path through
// a link that leaves the drive does not resolve at all.
//
// Each drive keeps its own current directory, as DOS does; the process's own
// current directory (chdir) is always the current drive's. The DOS form of a
// current directory is "C:\" plus the components as spelled on disk.
#pragma once

#include <dirent.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_ops.h"

namespace fg {

struct Options;

constexpr uint8_t kAttrReadOnly = 0x01;
constexpr uint8_t kAttrHidden = 0x02;
constexpr uint8_t kAttrSystem = 0x04;
constexpr uint8_t kAttrDirectory = 0x10;
constexpr uint8_t kAttrArchive = 0x20;

constexpr int kDriveCount = 26;
constexpr int kNoDrive = -1;

struct DirEntry {
    std::string name;  // as spelled on disk
    uint8_t attr = 0;
    int64_t size = 0;
    int64_t mtime = 0;  // seconds since 1970
    // The short name (dos_names.h) when name is not a DOS name; else empty.
    std::string short_name;
    // The name a DOS program sees and types.
    const std::string& dos_name() const { return short_name.empty() ? name : short_name; }
    bool operator==(const DirEntry&) const = default;
};

// What a file is, whatever name reached it: its device and inode. Two names
// (a hard link, a symbolic link and its target) reach the same file exactly
// when their identities are equal.
struct FileId {
    uint64_t dev = 0;
    uint64_t ino = 0;
    bool operator==(const FileId&) const = default;
};

// Writes all n bytes to fd, riding out interrupted and partial writes; false
// when a write fails.
[[nodiscard]] bool fd_write_all(FileOps& ops, int fd, const char* p, size_t n);

// A file opened in DOS text or binary mode. Text mode: reading drops CR before
// LF and stops at Ctrl-Z; writing turns "\n" into "\r\n". Reads are buffered;
// writes go straight to the file, so a failed write (disk full) is reported
// by the call that made it. A failed write is also remembered: commit() and
// close() then report false as well.
class DosFile {
public:
    DosFile() = default;
    DosFile(FileOps& ops, int fd, bool text) : ops_(&ops), fd_(fd), text_(text) {}
    // A file that could not be opened, and the system's reason why.
    static DosFile not_opened(std::string reason);
    DosFile(DosFile&& o) noexcept;
    DosFile& operator=(DosFile&& o) noexcept;
    DosFile(const DosFile&) = delete;
    DosFile& operator=(const DosFile&) = delete;
    ~DosFile();

    bool is_open() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    // Reads up to n bytes; 0 at the end, -1 on error.
    [[nodiscard]] int read(void* buf, int n);
    // Reads one line of at most max-1 characters into buf (fgets rules: the
    // newline is kept when it fits; max is at least 2). Returns false at the
    // end of the file.
    [[nodiscard]] bool gets(char* buf, int max);
    // Reads one byte, or -1 at the end.
    [[nodiscard]] int getc();
    // Writes all n bytes; false on error (disk full).
    [[nodiscard]] bool write(const void* buf, int n);
    [[nodiscard]] bool puts(std::string_view s) {
        return write(s.data(), static_cast<int>(s.size()));
    }
    // Appends the rest of src (from its current position to its end) to this
    // file, in large blocks and inside the kernel where the file system
    // allows; false on any read or write error. Text mode translates as
    // read() and write() do.
    [[nodiscard]] bool append_from(DosFile& src);
    // Forces what was written to the disk; false when that (or an earlier write) failed.
    [[nodiscard]] bool commit();
    // Moves to byte pos from the start (raw position, no text translation).
    [[nodiscard]] bool seek(int64_t pos);
    // Cuts the file to size bytes (what a failed write left is taken back).
    [[nodiscard]] bool truncate(int64_t size);
    // The file's size in bytes, or -1.
    int64_t size() const;
    // The open file's identity; nothing when the file is not open.
    std::optional<FileId> identity() const;
    // True once a write has failed.
    bool failed() const { return failed_; }
    // Why DosFs::open could not open the file ("Permission denied", "Is a
    // directory", "not a regular file (a FIFO)"); empty for an open file.
    const std::string& open_failure() const { return open_failure_; }
    // The file operations the file goes through (the system's for a file
    // that is not open).
    FileOps& ops() const { return *ops_; }
    // Closes the file; false when closing (or an earlier write) failed.
    bool close();

private:
    bool fill();
    int peek_raw();
    int get_raw();
    void drop_read_ahead();
    FileOps* ops_ = &system_file_ops();
    int fd_ = -1;
    bool text_ = false;
    bool eof_ = false;  // a Ctrl-Z ended a text file
    bool failed_ = false;
    std::string rbuf_;
    size_t rpos_ = 0;
    std::string open_failure_;
};

enum class OpenMode { Read, Write, Append, ReadWrite };

class DosFs {
public:
    // No drive is mapped and no drive is current. Every file is opened,
    // written, renamed and deleted through ops, which must outlive the DosFs.
    explicit DosFs(FileOps& ops = system_file_ops());
    FileOps& ops() const { return *ops_; }
    // Maps drive (0 = A) to a host directory, whose current directory becomes
    // its root; false when dir is not a directory.
    [[nodiscard]] bool map_drive(int drive, const std::string& dir);
    bool drive_mapped(int drive) const;
    // The host directory of a drive ("" when unmapped), symbolic links resolved.
    std::string drive_root(int drive) const;
    // Takes the process's current directory as the current drive and directory:
    // the drive whose root holds it (the deepest root when several do). False,
    // with no current drive, when it lies on no mapped drive.
    bool adopt_process_cwd();

    // A DOS path (absolute, drive-relative or relative) as a host path, or
    // nothing when its drive is not mapped or it runs through a link that
    // leaves the drive.
    std::optional<std::string> to_host(std::string_view dos_path) const;

    // Current drive (0 = A), or kNoDrive when the current directory is on no drive.
    int current_drive() const { return drive_; }
    // Makes a mapped drive current (and the process enters its current
    // directory); false, changing nothing, when the drive is not mapped.
    [[nodiscard]] bool set_drive(int drive);
    // Changes the current directory to an existing directory (a drive letter
    // in the path also makes that drive current). False, changing nothing,
    // when it fails.
    [[nodiscard]] bool chdir(std::string_view dos_path);
    // Why chdir would fail for dos_path (its drive letter, an unmapped drive,
    // a link that leaves the drive, a directory that is missing, not a
    // directory or not searchable), with the host path where there is one;
    // empty when it would succeed. Changes nothing.
    std::string chdir_failure(std::string_view dos_path) const;
    // The current directory in DOS form ("C:\srv\bbs"), empty when on no drive.
    std::string getcwd() const;
    // The current directory of a drive in DOS form, empty when unmapped.
    std::string getcwd(int drive) const;
    // The current directory with each component by its DOS name, as
    // listings show it ("C:\FILES\RETROG~1" for "C:\FILES\Retro Games");
    // empty when on no drive.
    std::string getcwd_short() const;

    // Opens a regular file; a closed DosFile when that fails. Write creates or
    // truncates, Append creates or appends, ReadWrite needs an existing file.
    DosFile open(std::string_view dos_path, OpenMode mode, bool text) const;
    bool exists(std::string_view dos_path) const;
    // The identity of the file a path reaches (links followed within the
    // drive); nothing when it reaches none.
    std::optional<FileId> identity(std::string_view dos_path) const;
    bool is_dir(std::string_view dos_path) const;
    // Renames a file or directory; fails when the new name already exists.
    [[nodiscard]] bool rename(std::string_view from, std::string_view to) const;
    // Renames a file onto another name, replacing a file there in one step,
    // so that whoever reads the name finds the old file whole or the new one.
    [[nodiscard]] bool replace(std::string_view from, std::string_view to) const;
    // Deletes a file (never a directory).
    [[nodiscard]] bool remove(std::string_view dos_path) const;

    // find-first/find-next over a directory with a pattern ("*.*", "A?C.TXT",
    // "C:\FILES\*.*"): "." and ".." first (not at a drive's root), then the
    // rest by DOS name, case-insensitively; the pattern matches an entry by
    // its DOS name or its name on disk. Ordinary files are always found;
    // entries that are hidden, system or directories only when attr_mask has
    // those bits, as DOS does. Sockets, devices and links that leave the
    // drive are never listed.
    std::vector<DirEntry> find(std::string_view dos_dir_pattern, uint8_t attr_mask) const;

private:
    struct Resolved {
        int drive = kNoDrive;
        std::vector<std::string> comps;  // below the drive's root
    };
    std::optional<Resolved> resolve(std::string_view dos_path) const;
    bool step_into(Resolved& r, const std::string& name) const;
    std::string host_path(const Resolved& r) const;
    bool enter(int drive, const std::vector<std::string>& comps);
    std::optional<DirEntry> entry_of(int drive, const std::string& dir,
                                     const std::string& name) const;

    FileOps* ops_;
    std::vector<std::string> roots_;             // per drive, "" when unmapped
    std::vector<std::vector<std::string>> cwd_;  // per drive: components below the root
    int drive_ = kNoDrive;
};

// Maps the drives of the command line (C=/ when none is given) and takes the
// process's current directory. False with a one-line message when a drive's
// directory cannot be used; a current directory on no drive is not an error
// here (current_drive() then reports kNoDrive).
[[nodiscard]] bool dosfs_from_options(const Options& opts, DosFs& fs, std::string& error);

// True when name matches a DOS wildcard pattern, case-insensitively: the name
// and the extension (after the last dot) are matched separately, "*" takes the
// rest of its part and "?" one character (or none at the end of a part).
// "*" and "*.*" match every name.
bool dos_match(std::string_view pattern, std::string_view name);

}  // namespace fg

// A directory of a DOS drive held open, whose entries are acted on by name
// relative to it: opening, creating, renaming and deleting an entry never go
// through a symbolic link in the entry itself. A link is an entry like any
// other: renaming a file onto it replaces the link and leaves what it points
// at alone, and deleting it deletes the link. Commands that replace a file a
// caller named (uploads, a call event's received file) use it, so that no
// link planted in a directory turns such a command on another file.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/dosfs.h"

namespace fg {

// What a directory entry is, the entry itself looked at (a link not followed).
enum class EntryKind {
    None,        // no entry of that name
    File,        // a regular file
    LinkToFile,  // a symbolic link to a regular file on the same drive
    Other,       // a directory, a device, a FIFO or socket, or a link to one of
                 // them, to a place off the drive, or to nothing
};

enum class RenameMode { NoReplace, Replace };

class DosDir {
public:
    DosDir() = default;
    DosDir(DosDir&& o) noexcept;
    DosDir& operator=(DosDir&& o) noexcept;
    DosDir(const DosDir&) = delete;
    DosDir& operator=(const DosDir&) = delete;
    ~DosDir();

    // The directory named by a DOS path ("" or "C:" for a current directory),
    // reached as DosFs reaches it; a closed DosDir when it is none.
    static DosDir open(const DosFs& fs, std::string_view dos_dir);

    bool is_open() const { return fd_ >= 0; }
    // The directory's descriptor (for the room on its file system); -1 when
    // it is not open.
    int fd() const { return fd_; }
    // The entry that name refers to, spelled as on disk: the exact name when
    // it exists, else the first (in byte order) equal to it regardless of
    // case, else the entry whose short name it is (dos_names.h), else name
    // itself.
    std::string entry_name(std::string_view name) const;
    // What the entry name (exactly as spelled) is; "." and ".." are
    // directories, a name with a "/" is none.
    EntryKind kind(std::string_view name) const;
    // A new regular file of that name, opened for writing; fails when any
    // entry of the name exists, a link included. A file it made but could
    // not open for use goes again.
    DosFile create(std::string_view name) const;
    // An existing regular file opened for reading and writing; fails when
    // the entry is a link or not a regular file.
    DosFile open_existing(std::string_view name) const;
    // Renames entry from to to. NoReplace fails when to exists; Replace puts
    // from in place of the entry to in one step (a link there is replaced, its
    // target untouched), and fails when from is a directory or to is one.
    [[nodiscard]] bool rename(std::string_view from, std::string_view to, RenameMode mode) const;
    // A second name, to, for the entry from (a link as a link); fails when to
    // exists or the file system has no hard links.
    [[nodiscard]] bool link(std::string_view from, std::string_view to) const;
    // Deletes the entry (a link itself, never what it points at); never a
    // directory.
    [[nodiscard]] bool remove(std::string_view name) const;

private:
    DosDir(FileOps& ops, int fd, std::string path, std::string root)
        : ops_(&ops), fd_(fd), path_(std::move(path)), root_(std::move(root)) {}
    void close();
    FileOps* ops_ = &system_file_ops();
    int fd_ = -1;
    std::string path_;  // the directory's host path, links resolved
    std::string root_;  // its drive's root
};

}  // namespace fg

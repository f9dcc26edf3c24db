// DOS file services over the drive map: drive letters are host directories,
// DOS paths are mapped component by component with case-insensitive lookup
// (an exact match first), and "." and ".." never leave a drive.
//
// The current drive and directory are the process's own (chdir); the DOS form
// of the current directory is "C:\" plus the components as spelled on disk.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fg {

constexpr uint8_t kAttrReadOnly = 0x01;
constexpr uint8_t kAttrHidden = 0x02;
constexpr uint8_t kAttrDirectory = 0x10;

struct DirEntry {
    std::string name;  // as spelled on disk
    uint8_t attr = 0;
    int64_t size = 0;
    int64_t mtime = 0;  // seconds since 1970
};

// A file opened in DOS text or binary mode. Text mode: reading drops CR before
// LF and stops at Ctrl-Z; writing turns "\n" into "\r\n".
class DosFile {
public:
    DosFile() = default;
    DosFile(int fd, bool text) : fd_(fd), text_(text) {}
    DosFile(DosFile&& o) noexcept;
    DosFile& operator=(DosFile&& o) noexcept;
    DosFile(const DosFile&) = delete;
    DosFile& operator=(const DosFile&) = delete;
    ~DosFile();

    bool is_open() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    // Reads up to n bytes; 0 at the end, -1 on error.
    int read(void* buf, int n);
    // Reads one line of at most max-1 characters into buf (fgets rules: the
    // newline is kept when it fits). Returns false at the end of the file.
    bool gets(char* buf, int max);
    // Reads one byte, or -1 at the end.
    int getc();
    // Writes all n bytes; false on error (disk full).
    bool write(const void* buf, int n);
    bool puts(std::string_view s) { return write(s.data(), static_cast<int>(s.size())); }
    // Flushes what is buffered and forces it to the disk.
    bool commit();
    bool seek(int64_t pos);
    int64_t size() const;
    bool close();

private:
    bool fill();
    bool flush();
    int fd_ = -1;
    bool text_ = false;
    bool eof_ = false;
    std::string rbuf_;
    size_t rpos_ = 0;
    std::string wbuf_;
};

enum class OpenMode { Read, Write, Append, ReadWrite };

class DosFs {
public:
    // Each entry is "L=DIR"; with none, drive C is "/".
    DosFs();
    // Maps drive L (0 = A) to a host directory; false when it does not exist.
    bool map_drive(int drive, const std::string& dir);
    bool drive_mapped(int drive) const;

    // A DOS path (absolute, drive-relative or relative) as a host path, or
    // nothing when its drive is not mapped.
    std::optional<std::string> to_host(std::string_view dos_path) const;

    // Current drive (0 = A), or -1 when the current directory is on no drive.
    int current_drive() const;
    bool set_drive(int drive);
    // Changes the current directory (a drive letter in the path also changes
    // the drive, as a "cd" followed by a drive change). False when it fails.
    bool chdir(std::string_view dos_path);
    // The current directory in DOS form ("C:\srv\bbs"), empty when on no drive.
    std::string getcwd() const;
    // The current directory of a drive in DOS form.
    std::string getcwd(int drive) const;

    DosFile open(std::string_view dos_path, OpenMode mode, bool text) const;
    bool exists(std::string_view dos_path) const;
    bool is_dir(std::string_view dos_path) const;
    bool rename(std::string_view from, std::string_view to) const;
    bool remove(std::string_view dos_path) const;

    // find-first/find-next over a directory with a pattern ("*.*", "A?C.TXT"):
    // "." and ".." first (not at a drive's root), then the rest by name, case-
    // insensitively. Entries whose attributes have bits outside attr_mask
    // (besides read-only) are left out, as DOS does.
    std::vector<DirEntry> find(std::string_view dos_dir_pattern, uint8_t attr_mask) const;

private:
    std::vector<std::string> roots_;  // 26 entries, "" when unmapped
    std::vector<std::string> cwd_;    // per drive: components below the root
    int drive_ = 2;
};

// True when name matches a DOS wildcard pattern (8.3 rules, case-insensitive).
bool dos_match(std::string_view pattern, std::string_view name);

}  // namespace fg

// Room on the file system of an open file, and the reserve that the host
// keeps free there so that its log and mail files can always be written
// while a file is being received. Part of the reserve, the log's share, is
// the log's alone: mail may be written into the reserve down to that share,
// the log into all of it, so that a call's entry in the log always has room.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace fg {

// A file system's size and the bytes an unprivileged writer may still use.
struct DiskSpace {
    int64_t total = 0;
    int64_t available = 0;
    int64_t block = 1;  // the unit the file system allocates in
};

// The file system under an open descriptor (fstatvfs); nothing when the
// system cannot tell.
[[nodiscard]] std::optional<DiskSpace> disk_space(int fd);

// 64 MiB: the reserve's cap on a large disk, room for years of log and mail.
constexpr int64_t kReserveCapBytes = int64_t{64} << 20;
// 5 %: the reserve's share of a small disk.
constexpr int kReserveDefaultPercent = 5;
// 50 %: the log's share of the reserve, which mail leaves free.
constexpr int kLogSharePercent = 50;

// The reserve as the SysOp set it: a size in bytes, a share of the file
// system, or (neither) the default, the smaller of 5 % and 64 MiB.
struct DiskReserve {
    std::optional<int64_t> bytes;
    std::optional<int> percent;
    bool operator==(const DiskReserve&) const = default;
};

// The bytes to keep free on a file system of total bytes.
[[nodiscard]] int64_t reserve_bytes(const DiskReserve& r, int64_t total);
// The part of those that only the log may use.
[[nodiscard]] int64_t log_share_bytes(const DiskReserve& r, int64_t total);
// What may be written on space before free space falls below keep: whole
// allocation units, 0 when it is there already.
[[nodiscard]] int64_t room_above(const DiskSpace& space, int64_t keep);
// True when n more bytes may be written where space was measured: what
// would be left is at least the reserve. Unknown space allows the write
// (a full disk still fails it).
[[nodiscard]] bool reserve_allows(const std::optional<DiskSpace>& space, const DiskReserve& r,
                                  int64_t n);
// The same for mail, which keeps only the log's share free.
[[nodiscard]] bool mail_room_allows(const std::optional<DiskSpace>& space, const DiskReserve& r,
                                    int64_t n);
// Reads a number of bytes with an optional K, M or G (binary units): "64M",
// "500K", "1048576"; false for anything else.
[[nodiscard]] bool parse_byte_size(std::string_view text, int64_t& bytes);
// Reads a reserve: a number of bytes with an optional K, M or G (binary
// units), or a percentage from 0 to 50 ("5%"). False with a one-line reason
// in error.
[[nodiscard]] bool parse_disk_reserve(std::string_view text, DiskReserve& r, std::string& error);

}  // namespace fg

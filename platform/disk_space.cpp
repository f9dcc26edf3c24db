// The file system's room (fstatvfs) and the receive reserve.
#include "platform/disk_space.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <cctype>

namespace fg {

namespace {

constexpr int kPercentMax = 50;  // more would leave a receive almost no room
constexpr int64_t kBytesMax = int64_t{1} << 50;

// percent of total, without overflow for any disk.
int64_t share(int64_t total, int percent) {
    // Whole hundreds and the remainder are scaled separately, since total * percent could overflow
    // on its own. The result rounds down: 5 % of 250 is 2 * 5 + 50 * 5 / 100 = 12.
    return total / 100 * percent + total % 100 * percent / 100;
}

}  // namespace

std::optional<DiskSpace> disk_space(int fd) {
    struct statvfs st {};
    if (fd < 0 || ::fstatvfs(fd, &st) != 0) return std::nullopt;
    // statvfs counts blocks in f_frsize units; f_bsize stands in only when that is zero.
    const auto unit = static_cast<int64_t>(st.f_frsize != 0 ? st.f_frsize : st.f_bsize);
    return DiskSpace{static_cast<int64_t>(st.f_blocks) * unit,
                     static_cast<int64_t>(st.f_bavail) * unit, std::max<int64_t>(unit, 1)};
}

int64_t reserve_bytes(const DiskReserve& r, int64_t total) {
    // A size in bytes wins over a percentage and is used as it is, even when larger than total.
    if (r.bytes) return *r.bytes;
    if (r.percent) return share(total, *r.percent);
    // The cap takes over at 1280 MiB, where 5 % is exactly 64 MiB.
    return std::min(share(total, kReserveDefaultPercent), kReserveCapBytes);
}

int64_t log_share_bytes(const DiskReserve& r, int64_t total) {
    return share(reserve_bytes(r, total), kLogSharePercent);
}

int64_t room_above(const DiskSpace& space, int64_t keep) {
    // Clamped first, so space already below keep gives 0 and not a negative count. With 10000
    // bytes of room and 4096-byte blocks the result is 8192.
    const int64_t room = std::max<int64_t>(space.available - keep, 0);
    const int64_t block = std::max<int64_t>(space.block, 1);
    return room / block * block;
}

bool reserve_allows(const std::optional<DiskSpace>& space, const DiskReserve& r, int64_t n) {
    if (!space) return true;
    return space->available - n >= reserve_bytes(r, space->total);
}

bool mail_room_allows(const std::optional<DiskSpace>& space, const DiskReserve& r, int64_t n) {
    if (!space) return true;
    // With the default reserve at its 64 MiB cap, mail stops at 32 MiB free.
    return space->available - n >= log_share_bytes(r, space->total);
}

namespace {

// The leading digits of text as a number (at most kBytesMax) and what
// follows them; false without digits or past the maximum.
bool leading_number(std::string_view text, int64_t& value, std::string_view& rest) {
    size_t i = 0;
    value = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        value = value * 10 + (text[i] - '0');
        // Checked after each digit, so value is at most 2^50 before the next multiplication and
        // cannot overflow.
        if (value > kBytesMax) return false;
    }
    rest = text.substr(i);
    return i > 0;
}

}  // namespace

bool parse_byte_size(std::string_view text, int64_t& bytes) {
    int64_t value = 0;
    std::string_view unit;
    if (!leading_number(text, value, unit)) return false;
    int shift = 0;
    if (unit == "K" || unit == "k")
        shift = 10;
    else if (unit == "M" || unit == "m")
        shift = 20;
    else if (unit == "G" || unit == "g")
        shift = 30;
    else if (!unit.empty())
        return false;
    // The limit is shifted down instead of value up, so the test itself cannot overflow: with G,
    // at most 1048576 passes.
    if (value > (kBytesMax >> shift)) return false;
    bytes = value << shift;
    return true;
}

bool parse_disk_reserve(std::string_view text, DiskReserve& r, std::string& error) {
    int64_t value = 0;
    std::string_view unit;
    if (leading_number(text, value, unit) && unit == "%" && value <= kPercentMax) {
        r = DiskReserve{std::nullopt, static_cast<int>(value)};
        return true;
    }
    // A percentage above 50 also gets here and fails, because "%" is no byte unit.
    if (parse_byte_size(text, value)) {
        r = DiskReserve{value, std::nullopt};
        return true;
    }
    error = "--disk-reserve: expected a size (64M, 500K, 1048576) or a share (5%), got '" +
            std::string(text) + "'";
    return false;
}

}  // namespace fg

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
    // Whole hundreds and remainder are scaled apart, so total * percent is never formed: 250 at 5
    // % gives 2 * 5 + 50 * 5 / 100 = 12.
    return total / 100 * percent + total % 100 * percent / 100;
}

}  // namespace

std::optional<DiskSpace> disk_space(int fd) {
    struct statvfs st {};
    if (fd < 0 || ::fstatvfs(fd, &st) != 0) return std::nullopt;
    // statvfs counts blocks in f_frsize units; f_bsize stands in only when that is zero.
    const auto unit = static_cast<int64_t>(st.f_frsize != 0 ? st.f_frsize : st.f_bsize);
    return DiskSpace{static_cast<int64_t>(st.f_blocks) * unit,
                     static_cast<int64_t>(st.f_bavail) * unit};
}

int64_t reserve_bytes(const DiskReserve& r, int64_t total) {
    if (r.bytes) return *r.bytes;
    if (r.percent) return share(total, *r.percent);
    // The cap takes over above 1280 MiB, where 5 % reaches 64 MiB.
    return std::min(share(total, kReserveDefaultPercent), kReserveCapBytes);
}

bool reserve_allows(const std::optional<DiskSpace>& space, const DiskReserve& r, int64_t n) {
    if (!space) return true;
    // When n exceeds the available room the difference is negative, which refuses the write even
    // with a reserve of 0.
    return space->available - n >= reserve_bytes(r, space->total);
}

bool parse_disk_reserve(std::string_view text, DiskReserve& r, std::string& error) {
    auto bad = [&] {
        error = "--disk-reserve: expected a size (64M, 500K, 1048576) or a share (5%), got '" +
                std::string(text) + "'";
        return false;
    };
    size_t i = 0;
    int64_t value = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        value = value * 10 + (text[i] - '0');
        // Checked after each digit, so a long number is refused before value can overflow.
        if (value > kBytesMax) return bad();
    }
    if (i == 0) return bad();
    const std::string_view unit = text.substr(i);
    if (unit == "%") {
        if (value > kPercentMax) return bad();
        // Assigning the whole struct clears the other field; on failure r keeps its old setting.
        r = DiskReserve{std::nullopt, static_cast<int>(value)};
        return true;
    }
    int shift = 0;
    if (unit == "K" || unit == "k")
        shift = 10;
    else if (unit == "M" || unit == "m")
        shift = 20;
    else if (unit == "G" || unit == "g")
        shift = 30;
    else if (!unit.empty())
        return bad();
    // Compared before shifting, so the shift cannot overflow: with G the limit is 2^50 >> 30, so
    // 1048576G passes and 1048577G fails.
    if (value > (kBytesMax >> shift)) return bad();
    r = DiskReserve{value << shift, std::nullopt};
    return true;
}

}  // namespace fg

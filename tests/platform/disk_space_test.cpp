// The receive reserve: its size on small and large disks, the check of a
// write against it, and the real file system's room under an open file.
#include "platform/disk_space.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace fg {
namespace {

// The 64-bit type keeps products such as 1000 * 1024 * kMiB from overflowing int.
constexpr int64_t kMiB = int64_t{1} << 20;

TEST(DiskReserve, SizeOnSmallAndLargeDisks) {
    struct Case {
        const char* name;
        DiskReserve r;
        int64_t total;
        int64_t reserve;
    };
    // A DiskReserve holds bytes first and a percentage second; with neither, the reserve is the
    // smaller of 5 % and 64 MiB. Both agree at 1280 MiB, since 5 % of that is 64 MiB. Shares round
    // down: 50 % of 101 bytes is 50.
    const Case cases[] = {
        {"default on a small disk: 5 %", {}, 100 * kMiB, 5 * kMiB},
        {"default on a large disk: 64 MiB", {}, 1000 * 1024 * kMiB, 64 * kMiB},
        {"default at the turn", {}, 1280 * kMiB, 64 * kMiB},
        {"bytes, whatever the disk", {int64_t{3} * kMiB, std::nullopt}, 1000 * kMiB, 3 * kMiB},
        {"no reserve", {int64_t{0}, std::nullopt}, 1000 * kMiB, 0},
        {"a share", {std::nullopt, 10}, 1000 * kMiB, 100 * kMiB},
        {"a share of an odd size", {std::nullopt, 50}, 101, 50},
    };
    for (const Case& c : cases) EXPECT_EQ(reserve_bytes(c.r, c.total), c.reserve) << c.name;
}

TEST(DiskReserve, WriteMustLeaveTheReserve) {
    // Total comes first, then what is available. Writing 1 MiB of the 6 leaves 5, which equals the
    // reserve and is allowed; one byte more is refused.
    const DiskSpace space{100 * kMiB, 6 * kMiB};  // the reserve is 5 MiB
    EXPECT_TRUE(reserve_allows(space, {}, kMiB)) << "leaves exactly the reserve";
    EXPECT_FALSE(reserve_allows(space, {}, kMiB + 1));
    EXPECT_TRUE(reserve_allows(std::nullopt, {}, 1000 * kMiB)) << "unknown room: the disk decides";
}

// Mail may use the reserve down to the log's share (half of it); what may
// still be written is counted in whole allocation units.
TEST(DiskReserve, TheLogsShareIsLeftToTheLog) {
    const DiskSpace space{100 * kMiB, 6 * kMiB, 4096};  // reserve 5 MiB, log's share 2.5 MiB
    EXPECT_EQ(log_share_bytes({}, space.total), 5 * kMiB / 2);
    EXPECT_EQ(log_share_bytes({int64_t{3}, std::nullopt}, space.total), 1);
    EXPECT_FALSE(reserve_allows(space, {}, 2 * kMiB)) << "an upload stops at the reserve";
    EXPECT_TRUE(mail_room_allows(space, {}, 2 * kMiB)) << "mail goes on into it";
    EXPECT_TRUE(mail_room_allows(space, {}, 6 * kMiB - 5 * kMiB / 2));
    EXPECT_FALSE(mail_room_allows(space, {}, 6 * kMiB - 5 * kMiB / 2 + 1));
    EXPECT_TRUE(mail_room_allows(std::nullopt, {}, 1000 * kMiB));
    EXPECT_EQ(room_above(space, 5 * kMiB), kMiB);
    EXPECT_EQ(room_above(space, 5 * kMiB + 1), kMiB - 4096) << "whole units only";
    EXPECT_EQ(room_above(space, 7 * kMiB), 0);
}

TEST(DiskReserve, ParsedFromTheCommandLine) {
    struct Case {
        const char* text;
        bool ok;
        DiskReserve r;
    };
    const Case cases[] = {
        {"1048576", true, {kMiB, std::nullopt}},
        {"512K", true, {512 * 1024, std::nullopt}},
        {"64m", true, {64 * kMiB, std::nullopt}},
        {"1G", true, {1024 * kMiB, std::nullopt}},
        {"0", true, {0, std::nullopt}},
        {"5%", true, {std::nullopt, 5}},
        {"50%", true, {std::nullopt, 50}},
        {"51%", false, {}},
        {"", false, {}},
        {"-1", false, {}},
        {"1.5M", false, {}},
        {"12KB", false, {}},
        {"5%M", false, {}},
    };
    for (const Case& c : cases) {
        DiskReserve r;
        std::string error;
        EXPECT_EQ(parse_disk_reserve(c.text, r, error), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(r, c.r) << c.text;
        } else {
            EXPECT_NE(error.find(c.text), std::string::npos) << error;
        }
        // A size alone (what --mail-limit takes) is the same without the share.
        int64_t bytes = -1;
        const bool size = c.ok && c.r.bytes.has_value();
        EXPECT_EQ(parse_byte_size(c.text, bytes), size) << c.text;
        if (size) {
            EXPECT_EQ(bytes, *c.r.bytes) << c.text;
        }
    }
}

TEST(DiskSpace, RoomUnderAnOpenFile) {
    char name[] = "/tmp/fg-space-XXXXXX";
    const int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    const auto space = disk_space(fd);
    ASSERT_TRUE(space.has_value());
    EXPECT_GT(space->total, 0);
    EXPECT_GE(space->available, 0);
    // The real disk's figures vary from machine to machine, so only their relation can be checked.
    EXPECT_LE(space->available, space->total);
    ::close(fd);
    ::unlink(name);
    // A bad descriptor gives no value, the same unknown room that reserve_allows lets through.
    EXPECT_FALSE(disk_space(-1).has_value());
}

}  // namespace
}  // namespace fg

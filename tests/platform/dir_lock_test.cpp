// The directory lock: one holder at a time, the holder's process id for the
// one that is kept out, the lock file gone with the lock, and a directory
// where no lock file can be made.
#include "platform/dir_lock.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fg {
namespace {

namespace fs = std::filesystem;

class DirLockTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "fg_lock_XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
        path_ = (dir_ / "FERNGATE.LCK").string();
    }
    void TearDown() override {
        std::error_code ec;
        fs::permissions(dir_, fs::perms::owner_all, ec);
        fs::remove_all(dir_, ec);
    }
    std::string file_text() {
        std::ifstream in(path_);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    fs::path dir_;
    std::string path_;
};

TEST_F(DirLockTest, OneHolderAtATimeAndTheOthersLearnItsPid) {
    DirLock first;
    ASSERT_EQ(first.acquire(system_file_ops(), path_), DirLockResult::Locked);
    EXPECT_TRUE(first.locked());
    EXPECT_EQ(file_text(), std::to_string(::getpid()) + "\n");

    // flock is per open file: a second lock in this process is kept out as
    // another process would be.
    DirLock second;
    EXPECT_EQ(second.acquire(system_file_ops(), path_), DirLockResult::Held);
    EXPECT_FALSE(second.locked());
    EXPECT_EQ(second.holder(), ::getpid());
    EXPECT_EQ(file_text(), std::to_string(::getpid()) + "\n");  // the loser wrote nothing

    first.release();
    EXPECT_FALSE(fs::exists(path_));
    EXPECT_EQ(second.acquire(system_file_ops(), path_), DirLockResult::Locked);
    DirLock moved = std::move(second);
    EXPECT_TRUE(moved.locked());
    EXPECT_FALSE(second.locked());
}

TEST_F(DirLockTest, StaleFileOfACrashedHostIsTakenOver) {
    std::ofstream(path_) << "999999\n";  // no flock on it any more
    DirLock lock;
    EXPECT_EQ(lock.acquire(system_file_ops(), path_), DirLockResult::Locked);
    EXPECT_EQ(file_text(), std::to_string(::getpid()) + "\n");
}

TEST_F(DirLockTest, LockFileThatCannotBeMadeLeavesTheRunUnlocked) {
    struct Case {
        const char* name;
        std::string path;
        const char* reason;
    };
    std::vector<Case> cases = {
        {"no such directory", (dir_ / "gone" / "FERNGATE.LCK").string(),
         "No such file or directory"},
    };
    if (::geteuid() != 0) {  // permissions do not hold for root
        fs::create_directory(dir_ / "ro");
        fs::permissions(dir_ / "ro", fs::perms::owner_read | fs::perms::owner_exec);
        cases.push_back(
            {"read-only directory", (dir_ / "ro" / "FERNGATE.LCK").string(), "Permission denied"});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DirLock lock;
        EXPECT_EQ(lock.acquire(system_file_ops(), c.path), DirLockResult::Unlocked);
        EXPECT_FALSE(lock.locked());
        EXPECT_EQ(lock.error(), c.path + ": " + c.reason);
    }
}

}  // namespace
}  // namespace fg
